// The keyboard page's file commands in the whole window, offscreen: the
// MIDI conversion of the typed text, the WAV generator opened from its
// button (with spoken letters), and the recording tab around the decoder's
// "test.mid".
#include "NoAudio.h"
#include "engine/EngineMessages.h"
#include "filegen/FileGenSupport.h"
#include "mainwin/Frmmanip.h"
#include "mainwin/KeyboardPage.h"
#include "platform/QtBridge.h"
#include "platform/ReplaceFile.h"
#include "platform/VirtualClock.h"
#include "support/TempDir.h"
#include "training/Fgenwav.h"
#include "training/MidiRecorder.h"
#include "training/Midifile.h"
#include "training/Priority.h"
#include "waitwin/Fmsg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>

namespace {

const std::string kBinDir = std::string(VYR_TEST_BIN_DIR) + "/";

using filegentest::RunCommand;

class FileCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        docs = tmp.file("Docs");
        std::filesystem::create_directories(docs + "/VyrTest");
        setenv("XDG_DOCUMENTS_DIR", docs.c_str(), 1);
        vyrtest::writeFile(docs + "/VyrTest/vyrCw.ini", "[ManipParam]\r\nKbdSpeed=20\r\nSpeed=20\r\nManip_Com_Port=0\r\n");
    }
    void TearDown() override { unsetenv("XDG_DOCUMENTS_DIR"); }

    TfrmAutoManip::Options options()
    {
        TfrmAutoManip::Options o;
        o.clock = &clock;
        o.messageBox = [this](const QString &t) { boxes.push_back(t.toStdString()); };
        o.askYesNo = [](const QString &) { return true; };
        o.soundLibrary = &noAudio;
        o.captureStream = &noCapture;
        return o;
    }
    // The window with its dialogs answered into the temporary folder.
    void Prepare(TfrmAutoManip &w)
    {
        w.chooseSaveFile = [this](const std::string &, const std::string &, std::string &path) {
            proposed = path;
            path = tmp.file(path);
            return true;
        };
        w.openFolder = [this](const std::string &folder) { opened.push_back(folder); };
    }

    vyrtest::TempDir tmp;
    std::string docs, proposed;
    vyr::VirtualClock clock;
    vyrtest::NoAudioLibrary noAudio;
    vyrtest::SilentCaptureInput noCapture;
    std::vector<std::string> boxes, opened;
};

TEST_F(FileCommandsTest, VersMidWritesTheTextAsAStandardMidiFile)
{
    TfrmAutoManip w("VyrTest", kBinDir, options());
    w.show();
    ASSERT_FALSE(w.InitFailed()) << w.FailedStep();
    Prepare(w);
    // The notes are written on a thread of their own at the lowest priority,
    // which any user may take.
    const int guiNice = getpriority(PRIO_PROCESS, 0);
    const pid_t gui = gettid();
    std::set<std::pair<pid_t, int>> writers; // thread, nice value
    w.midiEventWritten = [&] { writers.insert({gettid(), getpriority(PRIO_PROCESS, 0)}); };
    w.memoClavier->setPlainText("PARIS");
    QTest::mouseClick(w.keyboardPage->cmdConvMidi, Qt::LeftButton);
    ASSERT_EQ(writers.size(), 1u);
    EXPECT_NE(writers.begin()->first, gui);
    EXPECT_EQ(writers.begin()->second, kNiceIdle);
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), guiNice);
    EXPECT_EQ(proposed, "VyrCW001.mid");
    EXPECT_EQ(TfrmMsg::ProgramLanguage(), w.config.languageIndex);
    EXPECT_EQ(w.keyboardPage->openTextName, "VyrCW001");
    const std::string mid = tmp.file("VyrCW001.mid");
    ASSERT_TRUE(std::filesystem::exists(mid));
    EXPECT_EQ(opened, std::vector<std::string>{tmp.path().string()});
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    // A text opened on the keyboard page names the next conversion; the
    // counter moves only for numbered names.
    vyrtest::writeFile(tmp.file("qso.txt"), "K");
    w.keyboardPage->hooks.chooseOpenFile = [&](const QString &) {
        return QString::fromStdString(tmp.file("qso.txt"));
    };
    w.keyboardPage->cmdLoadClavierClick();
    QTest::mouseClick(w.keyboardPage->cmdConvMidi, Qt::LeftButton);
    EXPECT_EQ(proposed, tmp.file("qso.mid"));
    EXPECT_EQ(w.fileCounter, 2);
    if (std::system("command -v midicsv >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "midicsv is not installed";
    std::istringstream csv(RunCommand("midicsv '" + mid + "'"));
    std::vector<std::string> rows;
    for (std::string l; std::getline(csv, l);)
        rows.push_back(l);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0], "0, 0, Header, 1, 1, 96");
    auto has = [&](const std::string &row) { return std::find(rows.begin(), rows.end(), row) != rows.end(); };
    EXPECT_TRUE(has("1, 0, Tempo, 97560"));
    EXPECT_TRUE(has("1, 0, Program_c, 0, 79"));
    EXPECT_TRUE(has("1, 0, Title_t, \"CW song\""));
    // P at 20 wpm after the letter gap: dit at 180, dah at 300, dah at 540, dit at 780.
    std::vector<std::string> notes;
    for (const std::string &r : rows)
        if (r.find("Note_on_c") != std::string::npos || r.find("Note_off_c") != std::string::npos)
            notes.push_back(r);
    ASSERT_EQ(notes.size(), 28u); // 14 elements in PARIS
    EXPECT_EQ(notes[0], "1, 180, Note_on_c, 0, 80, 127");
    EXPECT_EQ(notes[1], "1, 240, Note_off_c, 0, 80, 127");
    EXPECT_EQ(notes[2], "1, 300, Note_on_c, 0, 80, 127");
    EXPECT_EQ(notes[3], "1, 480, Note_off_c, 0, 80, 127");
    EXPECT_EQ(notes.back(), "1, 2760, Note_off_c, 0, 80, 127");
}

TEST_F(FileCommandsTest, VersWavOpensTheGeneratorOverTheWindow)
{
    TfrmAutoManip w("VyrTest", kBinDir, options());
    w.show();
    Prepare(w);
    w.memoClavier->setPlainText("PARIS PARIS");
    bool seen = false;
    QTimer::singleShot(0, &w, [&] {
        ASSERT_NE(frmGenWav, nullptr);
        seen = frmGenWav->isVisible() && frmGenWav->parent() == &w;
        EXPECT_EQ(frmGenWav->SourceText(), "PARIS PARIS");
        frmGenWav->close();
    });
    QTest::mouseClick(w.keyboardPage->cmdConvWav, Qt::LeftButton);
    EXPECT_TRUE(seen);
    EXPECT_EQ(frmGenWav, nullptr);
}

TEST_F(FileCommandsTest, RecordingTabRecordsTheSoundInputAndPlaysItBack)
{
    TfrmAutoManip w("VyrTest", kBinDir, options());
    w.show();
    ASSERT_NE(w.decodeThread, nullptr);
    ASSERT_NE(w.midiRecorder, nullptr);
    QTest::mouseClick(w.keyboardPage->cmdRecord, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.midiRecorder->Recording(); }, 20000));
    // "a" as the capture path reports it: silence, dot, gap, dash, gap.
    const int runs[][2] = {{0, 500}, {1, 150}, {0, 150}, {1, 450}, {0, 300}};
    for (const auto &r : runs)
        vyr::postThreadMessage(w.decodeThread->ThreadID(), UM_DEC_MARKSPACE, static_cast<uintptr_t>(r[0]),
                               r[1]);
    QTest::mouseClick(w.keyboardPage->cmdStopRecord, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.midiRecorder->Recording(); }, 20000));
    EXPECT_TRUE(std::filesystem::exists(w.dataDir + "test.mid"));

    // Played back in virtual time: 500 silence, 150 tone, 150 silence, 450 tone.
    std::int64_t waited = 0;
    w.midiWait = [&](int ms) { waited += ms; };
    QTest::mouseClick(w.keyboardPage->cmdPlayMidi, Qt::LeftButton);
    EXPECT_EQ(waited, 500 + 150 + 150 + 450);
    EXPECT_TRUE(w.keyboardPage->cmdPlayMidi->isEnabled());
    EXPECT_FALSE(w.midiPlayback.playing);

    // Closing the window during a playback ends the playback first.
    waited = 0;
    w.midiWait = [&](int ms) {
        waited += ms;
        if (waited == 100)
            w.close();
    };
    QTest::mouseClick(w.keyboardPage->cmdPlayMidi, Qt::LeftButton);
    EXPECT_LT(waited, 500);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.isVisible(); }, 20000));
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

} // namespace

namespace {

// The 16-bit mono samples of a WAV file's data chunk.
std::vector<std::int16_t> WavSamples(const std::string &bytes, int &rate)
{
    std::vector<std::int16_t> samples;
    rate = 0;
    auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
               static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
    };
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id = bytes.substr(at, 4);
        const std::size_t size = u32(at + 4);
        if (id == "fmt " && at + 16 <= bytes.size())
            rate = static_cast<int>(u32(at + 12));
        if (id == "data") {
            const std::size_t n = std::min(size, bytes.size() - at - 8) / 2;
            samples.resize(n);
            std::memcpy(samples.data(), bytes.data() + at + 8, n * 2);
            break;
        }
        at += 8 + size + (size & 1);
    }
    return samples;
}

} // namespace

TEST_F(FileCommandsTest, WavWithSpellingHoldsTheSpokenLettersAndLastsTheEstimate)
{
    if (!std::filesystem::exists(kBinDir + "Vocals/MaddoVocals.ini"))
        GTEST_SKIP() << "no voice sets built (espeak-ng or sox missing)";
    // A small rate keeps the file small; over 100 s, whole seconds of the
    // estimate are within 1 %.
    vyrtest::writeFile(docs + "/VyrTest/vyrCw.ini", "[ManipParam]\r\nKbdSpeed=20\r\nSpeed=20\r\nManip_Com_Port=0\r\n"
                                                  "[Sound]\r\nOutSampleRate=8000\r\n");
    struct RateBack {
        ~RateBack() { OutputSampleRate = 48000; }
    } rateBack;
    TfrmAutoManip w("VyrTest", kBinDir, options());
    w.show();
    ASSERT_FALSE(w.InitFailed()) << w.FailedStep();
    ASSERT_GT(w.Vocal()->VoiceDurationMs('K'), 100);
    Prepare(w);
    std::string text;
    for (int i = 0; i < 16; ++i)
        text += "\\sayl(K) \\saystart PARIS\\saystop PARIS ";
    w.memoClavier->setPlainText(vyr::toQ(text));
    unsigned estimateSeconds = 0;
    QTimer::singleShot(0, &w, [&] {
        ASSERT_NE(frmGenWav, nullptr);
        frmGenWav->ckMp3Conv->setChecked(false);
        frmGenWav->ckSilenceGen->setChecked(false);
        estimateSeconds = frmGenWav->Estimate().totalSeconds;
        ASSERT_EQ(frmGenWav->Estimate().fileCount, 1u);
        QTest::mouseClick(frmGenWav->cmdGenereWav, Qt::LeftButton);
        frmGenWav->close();
    });
    QTest::mouseClick(w.keyboardPage->cmdConvWav, Qt::LeftButton);
    ASSERT_GE(estimateSeconds, 100u);
    int rate = 0;
    const std::vector<std::int16_t> samples = WavSamples(vyrtest::readFile(tmp.file("VyrCW001_001.wav")), rate);
    ASSERT_EQ(rate, 8000);
    const double seconds = static_cast<double>(samples.size()) / rate;
    EXPECT_NEAR(seconds, estimateSeconds, 0.01 * estimateSeconds);

    // Where the keyer puts each spoken letter, the file speaks.
    TCWContext context;
    const std::string source = vyr::fromQ(w.memoClavier->toPlainText());
    context.text = source.c_str();
    context.length = static_cast<int>(source.size());
    context.wpm = w.tbSpeed->value();
    context.charGap = w.tbEspInterCar->value();
    context.wordGap = w.tbEspInterMots->value();
    context.vocal = w.Vocal();
    TCWKeyer keyer(&context);
    int spoken = 0;
    std::vector<std::int64_t> silentLetters; // [ms] where a letter should be heard
    for (const TCWEvent *e = keyer.GetEvents(); e; e = e->next) {
        if (e->kind != ceSayLetter && e->kind != ceSayIntlLetter)
            continue;
        const auto ch = static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(e->value)));
        const int ms = w.Vocal()->VoiceDurationMs(ch);
        if (ms == 0)
            continue; // "\saystart" says its '\', which has no recording
        const std::size_t from = static_cast<std::size_t>(e->startMs) * rate / 1000;
        const std::size_t to = std::min(samples.size(), from + static_cast<std::size_t>(ms) * rate / 1000);
        int peak = 0;
        for (std::size_t i = from; i < to; ++i)
            peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
        if (peak <= 1000)
            silentLetters.push_back(e->startMs);
        ++spoken;
    }
    EXPECT_EQ(spoken, 16 * 6);
    EXPECT_TRUE(silentLetters.empty()) << silentLetters.size() << " silent, the first at " << silentLetters.front()
                                       << " ms";
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

namespace {

// Answers the real boxes as a user would (Yes where asked, else OK), noting
// each with the window it belongs to and the wait window of that moment.
class BoxWatch {
public:
    struct Seen {
        QString text;
        QWidget *parent;
        QWidget *wait; // the wait window while it was shown, else null
    };

    BoxWatch()
    {
        QObject::connect(&timer, &QTimer::timeout, [this] { Look(); });
        timer.start(0);
    }
    std::vector<Seen> seen;

private:
    void Look()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible())
            return;
        seen.push_back({box->text(), box->parentWidget(), frmMsg && frmMsg->isVisible() ? frmMsg : nullptr});
        QAbstractButton *answer = box->button(QMessageBox::Yes);
        if (answer == nullptr)
            answer = box->button(QMessageBox::Ok);
        ASSERT_NE(answer, nullptr);
        answer->click();
    }
    QTimer timer;
};

// Files of this process refused beyond a few bytes, as a full disk refuses
// them, until the end of the scope.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit small = old;
        small.rlim_cur = bytes;
        oldSignal = std::signal(SIGXFSZ, SIG_IGN);
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldSignal);
    }

private:
    rlimit old{};
    void (*oldSignal)(int) = nullptr;
};

bool HasScratchOf(const std::filesystem::path &folder, const std::string &name)
{
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        if (vyr::TReplaceFile::IsScratchNameOf(entry.path().filename().string(), name))
            return true;
    return false;
}

} // namespace

// A conversion the disk refuses says so in the user's language in front of
// the wait window kept on top, where it can be seen and answered, and the
// MIDI file the user agreed to replace stays as it was.
TEST_F(FileCommandsTest, AMidiFileTheDiskRefusesIsSaidInFrontOfTheWaitWindowAndTheOldFileStays)
{
    vyrtest::writeFile(
        docs + "/VyrTest/vyrCw.ini",
        "[General]\r\nLang=FR\r\n[ManipParam]\r\nKbdSpeed=20\r\nSpeed=20\r\nManip_Com_Port=0\r\n");
    bool replace = true;
    std::vector<std::string> asked;
    TfrmAutoManip::Options o = options();
    o.messageBox = nullptr; // real boxes
    o.askYesNo = [&](const QString &t) {
        asked.push_back(t.toStdString());
        return replace;
    };
    TfrmAutoManip w("VyrTest", kBinDir, o);
    w.show();
    ASSERT_FALSE(w.InitFailed()) << w.FailedStep();
    Prepare(w);
    const std::string mid = tmp.file("lesson.mid");
    w.chooseSaveFile = [&](const std::string &, const std::string &, std::string &path) {
        path = mid;
        return true;
    };
    const std::string old = MidiFileStart(3) + std::string("\x83\x24\x90\x50\x7F\x3C\x80\x50\x7F", 9);
    vyrtest::writeFile(mid, old);
    w.memoClavier->setPlainText("PARIS PARIS");

    BoxWatch watch;
    {
        FileSizeLimit full(32);
        QTest::mouseClick(w.keyboardPage->cmdConvMidi, Qt::LeftButton);
    }
    ASSERT_EQ(watch.seen.size(), 1u);
    ASSERT_NE(watch.seen[0].wait, nullptr) << "the box came after the wait window";
    EXPECT_EQ(watch.seen[0].parent, watch.seen[0].wait);
    EXPECT_TRUE(watch.seen[0].text.startsWith(QString::fromUtf8("La conversion MIDI a échoué.")))
        << watch.seen[0].text.toStdString();
    EXPECT_TRUE(watch.seen[0].text.endsWith("lesson.mid : File too large")) << watch.seen[0].text.toStdString();
    EXPECT_EQ(vyrtest::readFile(mid), old);
    EXPECT_FALSE(HasScratchOf(tmp.path(), "lesson.mid"));
    EXPECT_TRUE(opened.empty());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "Ce fichier existe déjà. Le remplacer ? : " + mid);

    // Answered No, the file is not touched and nothing is converted.
    replace = false;
    QTest::mouseClick(w.keyboardPage->cmdConvMidi, Qt::LeftButton);
    EXPECT_EQ(watch.seen.size(), 1u);
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(vyrtest::readFile(mid), old);

    // With room on the disk and Yes, the new file replaces it.
    replace = true;
    QTest::mouseClick(w.keyboardPage->cmdConvMidi, Qt::LeftButton);
    EXPECT_EQ(watch.seen.size(), 1u);
    const std::string now = vyrtest::readFile(mid);
    TMidiReader reader(now);
    int tones = 0;
    for (TMidiStep step{}; reader.Next(step);)
        tones += step.flag;
    EXPECT_EQ(tones, 28); // PARIS PARIS
    EXPECT_EQ(opened, std::vector<std::string>{tmp.path().string()});
}

// The sound generator's boxes while it renders (here the question before a
// part replaces a file) stand in front of its wait window too.
TEST_F(FileCommandsTest, TheSoundGeneratorsBoxesStandInFrontOfItsWaitWindow)
{
    TfrmAutoManip::Options o = options();
    o.messageBox = nullptr;
    o.askYesNo = nullptr;
    TfrmAutoManip w("VyrTest", kBinDir, o);
    w.show();
    ASSERT_FALSE(w.InitFailed()) << w.FailedStep();
    Prepare(w);
    vyrtest::writeFile(tmp.file("VyrCW001_001.wav"), "old");
    w.memoClavier->setPlainText("PARIS PARIS");
    BoxWatch watch;
    QWidget *generator = nullptr;
    QTimer::singleShot(0, &w, [&] {
        ASSERT_NE(frmGenWav, nullptr);
        generator = frmGenWav;
        frmGenWav->ckMp3Conv->setChecked(false);
        frmGenWav->cmdGenereWav->click();
        frmGenWav->close();
    });
    QTest::mouseClick(w.keyboardPage->cmdConvWav, Qt::LeftButton);
    ASSERT_EQ(watch.seen.size(), 2u);
    // The confirmation comes before the wait window, the question after.
    EXPECT_EQ(watch.seen[0].wait, nullptr);
    EXPECT_EQ(watch.seen[0].parent, generator);
    ASSERT_NE(watch.seen[1].wait, nullptr);
    EXPECT_EQ(watch.seen[1].parent, watch.seen[1].wait);
    EXPECT_NE(vyrtest::readFile(tmp.file("VyrCW001_001.wav")), "old");
}
