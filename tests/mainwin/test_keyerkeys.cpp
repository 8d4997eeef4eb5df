// The keyer panel's actions, the function keys, voice spelling and the
// settings written at close, on the whole window offscreen with the test
// plug-in as the probe of what is keyed.
#include "WindowFixture.h"
#include "core/Morseutl.h"
#include "engine/Tcwkeyer.h"
#include "engine/Thrdplugins.h"
#include "engine/Tmanipthread.h"
#include "logdb/Prompt.h"
#include "mainwin/Frmmanip.h"
#include "mainwin/KeyerPanel.h"
#include "platform/IniFile.h"
#include "platform/VirtualClock.h"
#include "plugins/PluginLog.h"
#include "support/ReplaceCheck.h"
#include "support/TempDir.h"
#include "support/WithoutWriteRights.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Answers the questions from a list and keeps what was asked.
class AnswerPrompt : public TVyrPrompt {
public:
    void ShowMessage(const std::string &text) override { asked.push_back(text); }
    bool AskYesNo(const std::string &text) override { return AskOkCancel(text); }
    bool AskOkCancel(const std::string &text) override
    {
        asked.push_back(text);
        return okAnswer;
    }
    bool okAnswer = true;
    std::vector<std::string> asked;
};

// The [section] of an ini file as its bytes.
// What `run` writes to the error output.
std::string StderrOf(const std::function<void()> &run)
{
    char name[] = "/tmp/vyrcw-stderr.XXXXXX";
    const int file = mkstemp(name);
    EXPECT_GE(file, 0);
    std::fflush(stderr);
    const int oldErr = dup(2);
    dup2(file, 2);
    run();
    std::fflush(stderr);
    dup2(oldErr, 2);
    ::close(oldErr);
    ::close(file);
    const std::string text = vyrtest::readFile(name);
    unlink(name);
    return text;
}

std::string sectionBytes(const std::string &ini, const std::string &section)
{
    const std::size_t at = ini.find("[" + section + "]");
    if (at == std::string::npos)
        return "";
    const std::size_t next = ini.find("\n[", at + 1);
    return ini.substr(at, next == std::string::npos ? std::string::npos : next + 1 - at);
}

class KeyerKeysTest : public vyrtest::WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        ini = dataDir + "vyrCw.ini";
        vyrtest::writeFile(ini, "[User]\r\nCallSign=F6ABC\r\nGd=GM\r\nQth=  PARIS \r\nName=Jo\r\n"
                                "[DefaultPathNames]\r\nPlugins=TestPlugins\r\n[PluginList]\r\n"
                                "p1=vyrtestplugin_full.so\r\n[ManipParam]\r\nKbdSpeed=20\r\nSpeed=20\r\n");
    }

    TfrmAutoManip::Options options() override
    {
        TfrmAutoManip::Options o = WindowFixture::options();
        o.openDocument = [this](const std::string &path) {
            opened.push_back(path);
            return openWorks;
        };
        return o;
    }

    // A started window whose plug-in has been initialised.
    std::unique_ptr<TfrmAutoManip> start()
    {
        auto w = std::make_unique<TfrmAutoManip>("VyrTest", vyrtest::kWindowBinDir, options());
        w->logPrompt = &prompt;
        w->show();
        EXPECT_FALSE(w->InitFailed()) << w->FailedStep();
        EXPECT_TRUE(pumpUntil([&] { return log(*w).find("init") != std::string::npos; }));
        return w;
    }
    static std::string log(const TfrmAutoManip &w) { return vyrtest::ReadPluginLog(w.plugins.At(0)->module, false); }
    // Characters keyed so far ("high 4" lines).
    static std::string keyedChars(const TfrmAutoManip &w)
    {
        std::string out;
        std::istringstream in(log(w));
        for (std::string l; std::getline(in, l);) {
            std::istringstream f(l);
            std::string kind;
            int event = 0, wp = 0;
            long long stamp = 0;
            if (f >> kind >> event >> stamp >> wp && kind == "high" && event == 4)
                out += static_cast<char>(wp);
        }
        return out;
    }
    static int count(const TfrmAutoManip &w, const std::string &prefix)
    {
        int n = 0;
        std::istringstream in(log(w));
        for (std::string l; std::getline(in, l);)
            n += l.rfind(prefix, 0) == 0;
        return n;
    }

    std::string ini;
    AnswerPrompt prompt;
    std::vector<std::string> opened;
    bool openWorks = true;
};

// The speed of "PARIS " in a list the keyer compiled from "PARIS PARIS ":
// the elements and gaps from the first element of the first P to that of
// the second, as a whole number of words a minute.
static int KeyedParisSpeed(int wpm, int charGap, int wordGap)
{
    static const char text[] = "PARIS PARIS ";
    TCWContext context;
    context.text = text;
    context.length = static_cast<int>(sizeof text - 1);
    context.wpm = wpm;
    context.charGap = charGap;
    context.wordGap = wordGap;
    TCWKeyer keyer(&context);
    std::int64_t ms = 0;
    int ps = 0;
    bool counting = false;
    for (const TCWEvent *e = keyer.GetEvents(); e; e = e->next) {
        const bool element = e->kind == ceDit || e->kind == ceDah;
        if (e->kind == ceChar && e->value == 'P')
            ++ps;
        else if (element && ps == 2)
            break;
        counting = counting || (element && ps == 1);
        if (counting && (element || e->kind == ceSilence))
            ms += e->value;
    }
    return ms > 0 ? static_cast<int>(60000 / ms) : 0;
}

TEST(KeyerPanel, RealSpeedAndTheToneThatApplyTakes)
{
    BuildMorseLengths();
    struct Speed {
        int wpm, charGap, wordGap, real;
    };
    // "PARIS " is 5 letter gaps, a word gap and 31 units of whole milliseconds:
    // at 18 wpm 53 x 66 ms.
    for (const Speed &c : {Speed{18, 3, 7, 17}, Speed{18, 6, 7, 13}, Speed{20, 3, 7, 18}, Speed{200, 1, 1, 270},
                           Speed{5, 10, 30, 2}, Speed{25, 1, 30, 18}}) {
        EXPECT_EQ(TKeyerPanel::EffectiveSpeed(c.wpm, c.charGap, c.wordGap), c.real) << c.wpm << " " << c.charGap;
        EXPECT_EQ(KeyedParisSpeed(c.wpm, c.charGap, c.wordGap), c.real) << c.wpm << " " << c.charGap;
    }
    struct Tone {
        const char *text;
        int hz;
    };
    for (const Tone &c : {Tone{"800", 800}, Tone{" 650 ", 650}, Tone{"", 700}, Tone{"abc", 700}, Tone{"0", 700},
                          Tone{"-5", 700}, Tone{"99", 700}, Tone{"100", 100}, Tone{"23999", 23999},
                          Tone{"24000", 700}, Tone{"99999999999", 700}})
        EXPECT_EQ(TKeyerPanel::ToneOfText(c.text, 48000), c.hz) << c.text;
}

TEST_F(KeyerKeysTest, PanelGapsApplyTuneAndVolume)
{
    auto w = start();
    w->tbSpeed->setValue(18);
    w->tbEspInterCar->setValue(6);
    w->tbEspInterMots->setValue(7);
    EXPECT_EQ(w->lblSpeedV->text(), "18");
    EXPECT_EQ(w->lblSpeedR->text(), "13");
    w->keyerPanel->cmdSpcDefault->click();
    EXPECT_EQ(w->lblSpeedR->text(), "17");

    // An emptied tone box applies the default tone, and stops the sending.
    w->tbFreq->setValue(900);
    EXPECT_TRUE(w->cmdApplyFreq->isEnabled());
    w->txtFreq->setText("");
    w->SetIdle(false);
    w->cmdApplyFreq->click();
    EXPECT_EQ(w->config.toneFreq, 700);
    EXPECT_EQ(w->ToneFreq(), 700);
    EXPECT_TRUE(w->Idle());
    EXPECT_FALSE(w->cmdApplyFreq->isEnabled());

    // Tune: a continuous tone from press to release, also a release outside
    // the button, and a press ended by the window losing the focus.
    QTest::mousePress(w->cmdTune, Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return count(*w, "low 0") == 1; })) << log(*w);
    QTest::mouseRelease(w->cmdTune, Qt::LeftButton, {}, QPoint(-50, -50));
    ASSERT_TRUE(pumpUntil([&] { return count(*w, "low 1") == 1; })) << log(*w);
    QTest::mousePress(w->cmdTune, Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return count(*w, "low 0") == 2; })) << log(*w);
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(w.get(), &deactivate);
    ASSERT_TRUE(pumpUntil([&] { return count(*w, "low 1") == 2; })) << log(*w);
    QTest::mouseRelease(w->cmdTune, Qt::LeftButton);
    QTest::qWait(50);
    EXPECT_EQ(count(*w, "low 1"), 2); // no second key-up

    // The bar shows loudness; the stored position keeps 0 as the loudest.
    w->tbVol->setValue(w->tbVol->maximum());
    EXPECT_EQ(w->keyerPanel->VolumePosition(), 0);
    w->tbVol->setValue(300);
    EXPECT_EQ(w->keyerPanel->VolumePosition(), 700);
    w->close();
    vyr::IniFile saved(ini);
    EXPECT_EQ(saved.ReadInteger("ManipParam", "Freq", 0), 700);
    EXPECT_EQ(saved.ReadInteger("General", "Volume", 0), 700);
}

TEST_F(KeyerKeysTest, FunctionKeyAssignedPlaysItsMemoryAfterARestart)
{
    {
        auto w = start();
        w->memoryKeyCombos[2]->setCurrentIndex(5); // F5 for Z3
        w->close();
    }
    EXPECT_EQ(vyr::IniFile(ini).ReadString("FunctionKeys", "F5", ""), "Z3");
    auto w = start();
    EXPECT_EQ(w->memoryKeyCombos[2]->currentText(), "F5");
    w->memoryMemos[2]->setPlainText("TEST");
    w->memoryMemos[6]->setFocus();
    QTest::keyRelease(w->memoryMemos[6], Qt::Key_F5);
    ASSERT_TRUE(pumpUntil([&] { return keyedChars(*w) == "TEST" && w->Idle(); })) << keyedChars(*w) << w->Idle();
    EXPECT_TRUE(w->txtHorDeb->text().isEmpty()); // a key never fills the QSO start

    // F5 for Z7: the question; Cancel changes nothing and puts Z7's box back.
    prompt.okAnswer = false;
    w->memoryKeyCombos[6]->setCurrentIndex(5);
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_NE(prompt.asked[0].find("already assigned"), std::string::npos) << prompt.asked[0];
    EXPECT_EQ(w->memoryKeyCombos[6]->currentText(), "...");
    EXPECT_EQ(w->memoryKeyCombos[2]->currentText(), "F5");
    EXPECT_EQ(w->functionKeys.memories[5], "Z3");
    // OK moves the key.
    prompt.okAnswer = true;
    w->memoryKeyCombos[6]->setCurrentIndex(5);
    EXPECT_EQ(w->memoryKeyCombos[2]->currentText(), "...");
    EXPECT_EQ(w->functionKeys.memories[5], "Z7");
    // F12 plays nothing; Esc while idle only resets the idle state.
    QTest::keyRelease(w->memoryMemos[0], Qt::Key_F12);
    QTest::keyRelease(w->memoryMemos[0], Qt::Key_Escape);
    EXPECT_TRUE(w->Idle());
    EXPECT_EQ(w->sendQueue.Count(), 0);
    w->close();
    EXPECT_EQ(vyr::IniFile(ini).ReadString("FunctionKeys", "F5", ""), "Z7");
}

TEST(FunctionKeys, AssignmentRules)
{
    // Boxes as plain numbers: the item index of each memory.
    struct Boxes : IMemoryKeyBoxes {
        std::array<int, 11> item{};
        int Selected(int i) const override { return item[static_cast<std::size_t>(i)]; }
        std::string Text(int i) const override
        {
            const int k = item[static_cast<std::size_t>(i)];
            return k == 0 ? "..." : "F" + std::to_string(k);
        }
        void Select(int i, int k) override { item[static_cast<std::size_t>(i)] = k; }
    };
    std::vector<std::string> names = {"..."};
    for (int k = 1; k <= 12; ++k)
        names.push_back("F" + std::to_string(k));
    struct Case {
        const char *what;
        std::vector<std::pair<int, const char *>> fileKeys; // key number, memory
        int memory, item;                                   // memory index and chosen item
        bool ok;                                            // the answer if asked
        int asked;                                          // 0 none, 1 OK, 2 Cancel
        std::vector<std::pair<int, const char *>> expected; // entries that differ from "0"
        std::vector<std::pair<int, int>> boxes;             // box items after, -1 = unchanged
    };
    const Case cases[] = {
        {"a free key", {}, 2, 5, true, 0, {{5, "Z3"}}, {}},
        {"a new key frees the old one", {{5, "Z3"}}, 2, 7, true, 0, {{7, "Z3"}}, {}},
        {"\"...\" frees the key", {{5, "Z3"}}, 2, 0, true, 0, {}, {}},
        {"a taken key, OK", {{5, "Z3"}, {2, "Z7"}}, 6, 5, true, 1, {{5, "Z7"}}, {{2, 0}}},
        {"a taken key, Cancel", {{5, "Z3"}, {2, "Z7"}}, 6, 5, false, 2, {{5, "Z3"}, {2, "Z7"}}, {{6, 2}}},
        {"Cancel for a memory without key shows \"...\"", {{5, "Z3"}}, 6, 5, false, 2, {{5, "Z3"}}, {{6, 0}}},
        {"the memory named twice is not asked about", {{3, "Z3"}, {5, "Z3"}}, 2, 5, true, 0, {{5, "Z3"}}, {}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> memories(13, "0");
        Boxes boxes;
        for (const auto &[k, m] : c.fileKeys) {
            memories[static_cast<std::size_t>(k)] = m;
            const int i = std::stoi(std::string(m).substr(1)) - 1;
            if (boxes.item[static_cast<std::size_t>(i)] == 0)
                boxes.item[static_cast<std::size_t>(i)] = k;
        }
        TFunctionKeys keys;
        keys.Load(names, memories);
        boxes.item[static_cast<std::size_t>(c.memory)] = c.item;
        int asked = 0;
        const int r = keys.AssignFunctionKey(boxes.Text(c.memory), c.memory, boxes, [&] {
            ++asked;
            return c.ok;
        });
        EXPECT_EQ(r, c.asked) << c.what;
        EXPECT_EQ(asked, c.asked ? 1 : 0) << c.what;
        std::vector<std::string> expected(13, "0");
        for (const auto &[k, m] : c.expected)
            expected[static_cast<std::size_t>(k)] = m;
        EXPECT_EQ(keys.memories, expected) << c.what;
        for (const auto &[i, item] : c.boxes)
            EXPECT_EQ(boxes.item[static_cast<std::size_t>(i)], item) << c.what << " box " << i;
    }
}

TEST_F(KeyerKeysTest, CloseWritesStationOnlyWhenChangedAndKeepsTheTextSafe)
{
    {
        auto w = start();
        w->close();
    }
    const std::string before = vyrtest::readFile(ini);
    EXPECT_EQ(sectionBytes(before, "User"),
              "[User]\r\nCallSign=F6ABC\r\nGd=GM\r\nQth=  PARIS \r\nName=Jo\r\n");
    vyr::IniFile first(ini);
    EXPECT_EQ(first.ReadString("General", "VocalFile", ""), "MaddoVocals.ini");
    EXPECT_TRUE(first.ValueExists("Logs", "Selected"));
    // The keyboard text is written, as the station, only once it changed.
    EXPECT_FALSE(std::filesystem::exists(dataDir + "VyrMemo.txt"));
    {
        auto w = start();
        w->txtRigPower->setText("5 W");
        w->memoClavier->setPlainText("line 1\nline 2");
        w->close();
    }
    vyr::IniFile after(ini);
    EXPECT_EQ(after.ReadString("User", "RigPower", ""), "5 W");
    for (const char *key : {"CallSign", "Gd", "Qth", "Locator", "Name", "Wx", "Temp", "Rig", "Antenna"})
        EXPECT_TRUE(after.ValueExists("User", key)) << key;
    EXPECT_EQ(after.ReadString("User", "CallSign", ""), "F6ABC");
    const std::string memo = dataDir + "VyrMemo.txt";
    EXPECT_EQ(vyrtest::readFile(memo), "line 1\r\nline 2");
    // A text that cannot be saved says so and leaves the old file whole.
    struct stat st {};
    ASSERT_EQ(stat(memo.c_str(), &st), 0);
    {
        auto w = start();
        EXPECT_EQ(w->memoClavier->toPlainText(), "line 1\nline 2");
        w->memoClavier->setPlainText("new");
        std::filesystem::create_directories(memo + ".XXXXXX"); // no effect: mkstemp picks new names
        std::filesystem::remove(memo + ".XXXXXX");
        std::filesystem::remove(memo);
        std::filesystem::create_directories(memo + "/inside");
        boxes.clear();
        w->close();
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("The close could not save these files:\n" + memo + " (Is a directory)\n"),
              std::string::npos)
        << boxes[0];
    EXPECT_TRUE(std::filesystem::is_directory(memo + "/inside"));
    for (const auto &e : std::filesystem::directory_iterator(docs + "/VyrTest"))
        EXPECT_EQ(e.path().filename().string().find("VyrMemo.txt."), std::string::npos) << e.path();
}

// The one-line memories (Z1 "Cq", Z5/Z6, Z10/Z11) keep what was typed over
// a close and a start: a typed backslash and n as two characters, a line
// break as a line break.
TEST_F(KeyerKeysTest, OneLineMemoriesComeBackAsTypedAfterACloseAndAStart)
{
    const QString typed[] = {"QRZ? \\n de", "QRZ? \n de", "C:\\temp\\", "a\\\nb", "\\\\n"};
    const int memories[] = {0, 4, 5, 9, 10};
    {
        auto w = start();
        for (std::size_t i = 0; i < std::size(memories); ++i)
            w->memoryMemos[static_cast<std::size_t>(memories[i])]->setPlainText(typed[i]);
        w->close();
    }
    auto w = start();
    for (std::size_t i = 0; i < std::size(memories); ++i)
        EXPECT_EQ(w->memoryMemos[static_cast<std::size_t>(memories[i])]->toPlainText().toStdString(),
                  typed[i].toStdString())
            << "Z" << memories[i] + 1;
    w->close();
}

// A data folder the program cannot write: the close that has settings and
// a text to save says so in one message naming each file and the reason,
// as a box or, after a signal, on the error output; the files stay whole.
TEST_F(KeyerKeysTest, TheCloseNamesEveryFileItCouldNotWriteInOneMessage)
{
    {
        auto w = start();
        w->memoClavier->setPlainText("OLD");
        w->close();
    }
    const std::string memo = dataDir + "VyrMemo.txt";
    const std::string settings = vyrtest::readFile(ini);
    std::vector<std::string> files = {dataDir};
    for (const auto &e : std::filesystem::recursive_directory_iterator(dataDir))
        files.push_back(e.path().string());
    const std::string expected =
        "The close could not save these files:\n" + ini + " (Permission denied)\n" + memo +
        " (Permission denied)\nWhat it was to save in them since the program started is lost.";
    for (const bool fromOutside : {false, true}) {
        SCOPED_TRACE(fromOutside ? "after a signal" : "closed by the user");
        boxes.clear();
        std::string said;
        {
            auto w = start();
            w->txtRigPower->setText("5 W");
            w->memoClavier->setPlainText("NEW");
            vyrtest::WithoutWriteRights readOnly(files, {tmp.path().string(), docs});
            if (fromOutside)
                said = StderrOf([&] { w->CloseFromOutside(); });
            else
                w->close();
            EXPECT_FALSE(w->isVisible());
        }
        if (fromOutside) {
            EXPECT_TRUE(boxes.empty()) << boxes[0];
            EXPECT_EQ(said, "vyrCw: " + expected + "\n");
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0], expected);
        }
        EXPECT_EQ(vyrtest::readFile(ini), settings);
        EXPECT_EQ(vyrtest::readFile(memo), "OLD");
    }
}

// A data folder made by an older version lacks the texts of newer messages
// and captions: they come from the files beside the program, and the
// user's own texts still win.
TEST_F(KeyerKeysTest, AnOlderDataFolderTakesTheTextsItLacksFromTheShippedFiles)
{
    vyrtest::writeFile(ini, vyrtest::readFile(ini) + "[General]\r\nLang=FR\r\n");
    const auto without = [](const std::string &text, const std::vector<std::string> &parts) {
        std::istringstream in(text);
        std::string out;
        for (std::string line; std::getline(in, line);) {
            bool drop = false;
            for (const std::string &p : parts)
                drop = drop || line.find(p) != std::string::npos;
            if (!drop)
                out += line + "\n";
        }
        return out;
    };
    // Lines of the older files: no 00440 and 00441, no caption of
    // lblFreq, an own caption of lblSpeed.
    const std::string messages =
        without(vyrtest::readFile(vyrtest::kWindowBinDir + "VyrMsgL.ini"), {"_M00440=", "_M00441="});
    ASSERT_EQ(messages.find("M00441"), std::string::npos);
    vyrtest::writeFile(dataDir + "VyrMsgL.ini", messages);
    std::string captions = without(vyrtest::readFile(vyrtest::kWindowBinDir + "vyrCwL.ini"), {});
    captions.replace(captions.find("[frmAutoManip.lblFreq]"), 22, "[frmAutoManip.lblFreqOld]");
    vyrtest::writeFile(dataDir + "vyrCwL.ini", "[frmAutoManip.lblSpeed]\nFR.Text=Ma vitesse\n" + captions);
    std::vector<std::string> asked;
    bool answer = false;
    TfrmAutoManip::Options o = options();
    o.askYesNo = [&](const QString &t) {
        asked.push_back(t.toStdString());
        return answer;
    };
    const std::string settings = vyrtest::readFile(ini);
    {
        TfrmAutoManip w("VyrTest", vyrtest::kWindowBinDir, o);
        w.show();
        ASSERT_FALSE(w.InitFailed()) << w.FailedStep();
        EXPECT_EQ(w.findChild<QLabel *>("lblFreq")->text().toStdString(), "Note Hz");
        EXPECT_EQ(w.findChild<QLabel *>("lblSpeed")->text().toStdString(), "Ma vitesse");
        w.txtName->setText(QString::fromUtf8("\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD")); // Иван
        EXPECT_FALSE(w.close());
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].rfind("Ces caract", 0), 0u) << asked[0];
        EXPECT_NE(asked[0].find("(vyrCw.ini): \xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\nFermer quand m"),
                  std::string::npos)
            << asked[0];
        answer = true;
        std::vector<std::string> files = {dataDir};
        for (const auto &e : std::filesystem::recursive_directory_iterator(dataDir))
            files.push_back(e.path().string());
        vyrtest::WithoutWriteRights readOnly(files, {tmp.path().string(), docs});
        EXPECT_TRUE(w.close());
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("Les param\xC3\xA8tres n'ont pas pu \xC3\xAA"
                             "tre enregistr\xC3\xA9s dans " +
                                 ini + " (Permission denied).\nLes modifications",
                             0),
              0u)
        << boxes[0];
    EXPECT_EQ(vyrtest::readFile(ini), settings);
}

// "VyrMemo.txt" holds Windows-1252: a close by the user asks before other
// characters become "?", and Cancel keeps the window and the old file; a
// close from outside cannot wait: it saves what the file can hold and names the rest.
TEST_F(KeyerKeysTest, CloseAsksBeforeTheTextLosesCharactersItsFileCannotHold)
{
    const std::string memo = dataDir + "VyrMemo.txt";
    vyrtest::writeFile(memo, "OLD");
    std::vector<std::string> asked;
    bool answer = false;
    TfrmAutoManip::Options o = options();
    o.askYesNo = [&](const QString &t) {
        asked.push_back(t.toStdString());
        return answer;
    };
    {
        TfrmAutoManip w("VyrTest", vyrtest::kWindowBinDir, o);
        w.show();
        ASSERT_FALSE(w.InitFailed()) << w.FailedStep();
        w.memoClavier->setPlainText(QString::fromUtf8("CQ \xD0\x96"));
        EXPECT_FALSE(w.close());
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_NE(asked[0].find("\xD0\x96"), std::string::npos) << asked[0];
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(vyrtest::readFile(memo), "OLD");
        answer = true;
        EXPECT_TRUE(w.close());
        EXPECT_EQ(asked.size(), 2u);
    }
    EXPECT_EQ(vyrtest::readFile(memo), "CQ ?");
    asked.clear();
    {
        TfrmAutoManip w("VyrTest", vyrtest::kWindowBinDir, o);
        w.show();
        w.memoClavier->setPlainText(QString::fromUtf8("DE \xD0\x96"));
        const std::string said = StderrOf([&] { w.CloseFromOutside(); });
        EXPECT_FALSE(w.isVisible());
        // Nobody is asked, but the error output names what became "?".
        EXPECT_NE(said.find("(VyrMemo.txt): \xD0\x96"), std::string::npos) << said;
    }
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(vyrtest::readFile(memo), "DE ?");
}

// The close asks once about every text it would write with characters its
// file cannot hold: the keyboard text, and the station fields and memories
// it writes because they were changed, each named with its file.
TEST_F(KeyerKeysTest, CloseNamesEveryFieldThatWouldLoseCharactersInOneQuestion)
{
    std::vector<std::string> asked;
    bool answer = false;
    TfrmAutoManip::Options o = options();
    o.askYesNo = [&](const QString &t) {
        asked.push_back(t.toStdString());
        return answer;
    };
    const std::string before = vyrtest::readFile(ini);
    {
        TfrmAutoManip w("VyrTest", vyrtest::kWindowBinDir, o);
        w.show();
        ASSERT_FALSE(w.InitFailed()) << w.FailedStep();
        w.txtName->setText(QString::fromUtf8("\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD")); // Иван
        w.memoryMemos[2]->setPlainText(QString::fromUtf8("CQ \xE2\x98\x85"));      // ★
        w.memoryMemos[8]->setPlainText(QString::fromUtf8("73 \xE2\x98\x86"));      // ☆
        w.memoClavier->setPlainText(QString::fromUtf8("DE \xD0\x96"));
        EXPECT_FALSE(w.close());
        ASSERT_EQ(asked.size(), 1u);
        for (const char *line :
             {"Station - Name (vyrCw.ini): \xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD", "Z3 (vyrCw.ini): \xE2\x98\x85",
              "Z9 (vyrCw.ini): \xE2\x98\x86", "(VyrMemo.txt): \xD0\x96"})
            EXPECT_NE(asked[0].find(line), std::string::npos) << line << " in " << asked[0];
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(vyrtest::readFile(ini), before);
        // Only what the close writes counts: a text back in Windows-1252
        // leaves its line out.
        w.memoClavier->setPlainText("DE F6ABC");
        w.memoryMemos[8]->setPlainText("73");
        asked.clear();
        EXPECT_FALSE(w.close());
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].find("VyrMemo.txt"), std::string::npos) << asked[0];
        EXPECT_EQ(asked[0].find("Z9"), std::string::npos) << asked[0];
        answer = true;
        EXPECT_TRUE(w.close());
    }
    vyr::IniFile saved(ini);
    EXPECT_EQ(saved.ReadString("User", "Name", ""), "????");
    EXPECT_EQ(saved.ReadString("Caller", "Memo2L0", ""), "CQ ?");
    EXPECT_EQ(saved.ReadString("Answer", "MemoR3L0", ""), "73");
}

// The settings of the close go to the file as one replacement; a file that
// cannot take them is named once with the system's reason, in a box, or
// after a signal on the error output.
TEST_F(KeyerKeysTest, CloseWritesTheSettingsOnceOrSaysOnceWhyItCouldNot)
{
    const auto renamesDuring = [&](const std::function<void()> &close) {
        const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        EXPECT_GE(inotify_add_watch(watch, dataDir.c_str(), IN_MOVED_TO), 0);
        close();
        int renames = 0;
        alignas(inotify_event) char buf[4096];
        for (ssize_t n; (n = read(watch, buf, sizeof buf)) > 0;)
            for (char *p = buf; p < buf + n;) {
                const auto *e = reinterpret_cast<const inotify_event *>(p);
                renames += std::string(e->name) == "vyrCw.ini";
                p += sizeof(inotify_event) + e->len;
            }
        ::close(watch);
        return renames;
    };
    {
        auto w = start();
        w->txtRigPower->setText("5 W");
        w->memoryMemos[1]->setPlainText("CQ TEST");
        w->functionKeys.changed = true;
        EXPECT_EQ(renamesDuring([&] { w->close(); }), 1);
    }
    EXPECT_TRUE(boxes.empty());
    vyr::IniFile first(ini);
    EXPECT_EQ(first.ReadString("User", "RigPower", ""), "5 W");
    EXPECT_EQ(first.ReadString("Caller", "Memo1L0", ""), "CQ TEST");
    EXPECT_EQ(first.ReadString("FunctionKeys", "F12", ""), "0");

    const std::string saved = vyrtest::readFile(ini);
    ASSERT_EQ(chmod(ini.c_str(), 0444), 0);
    const std::string expected =
        "The settings could not be saved in " + ini + " (" + std::strerror(EACCES) + ").";
    {
        auto w = start();
        w->txtRigPower->setText("10 W");
        w->close();
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind(expected, 0), 0u) << boxes[0];
    EXPECT_EQ(vyrtest::readFile(ini), saved);

    boxes.clear();
    std::string errText;
    {
        auto w = start();
        w->txtRigPower->setText("10 W");
        errText = StderrOf([&] { w->CloseFromOutside(); });
    }
    EXPECT_TRUE(boxes.empty());
    EXPECT_NE(errText.find("vyrCw: " + expected), std::string::npos) << errText;
    chmod(ini.c_str(), 0644);
    EXPECT_EQ(vyrtest::readFile(ini), saved);
}

// A save cut off before its rename leaves the writer's scratch file beside
// the settings: the next start removes it; the user's files that look like
// older temporary files stay byte for byte through a start and a close.
TEST_F(KeyerKeysTest, StartAndCloseRemoveOnlyTheWritersLeftoversBesideTheSettings)
{
    vyrtest::layUserFiles(dataDir, "vyrCw.ini");
    for (const char *name : {"vyrCw.ini.Ab12Cd", "vyrCw.ini.zzzzzz", "VyrMemo.txt.Ab12Cd"})
        vyrtest::writeFile(dataDir + name, "[General]\r\nVolume=1\r\n");
    const std::string leftover = dataDir + vyr::TReplaceFile::ScratchName("vyrCw.ini", "K1lled");
    vyrtest::writeFile(leftover, "[General]\r\nVol");
    auto users = vyrtest::folderListing(dataDir);
    users.erase(std::filesystem::path(leftover).filename().string());
    std::erase_if(users, [](const auto &e) {
        return e.first.find("vyrCw.ini.") == std::string::npos && e.first.find("VyrMemo.txt.") == std::string::npos &&
               e.first != "victim.txt";
    });
    ASSERT_EQ(users.size(), 15u);
    {
        auto w = start();
        EXPECT_FALSE(std::filesystem::exists(leftover));
        w->txtRigPower->setText("10 W");
        w->close();
    }
    const auto after = vyrtest::folderListing(dataDir);
    for (const auto &[name, bytes] : users) {
        ASSERT_TRUE(after.count(name)) << name;
        EXPECT_EQ(after.at(name), bytes) << name;
    }
    for (const auto &[name, bytes] : after)
        EXPECT_TRUE(users.count(name) || !vyr::TReplaceFile::IsScratchNameOf(name, "vyrCw.ini")) << name;
}

// The voice sets beside the program come into a fresh data folder; a set
// the user changed there stays as it is.
TEST_F(KeyerKeysTest, AFreshDataFolderGetsTheShippedVoiceSetsAndTheUsersOwnStays)
{
    if (!std::filesystem::exists(vyrtest::kWindowBinDir + "Vocals/MaddoVocals.ini"))
        GTEST_SKIP() << "no voice sets built (espeak-ng or sox missing)";
    const std::string own = "[General]\r\nCharacterFileName=mine.wav\r\n";
    vyrtest::writeFile(dataDir + "Vocals/TorvelVocals.ini",
                       (std::filesystem::create_directories(dataDir + "Vocals"), own));
    auto w = start();
    for (const char *f :
         {"MaddoVocals.ini", "MaddoChars.wav", "MaddoIntl.wav", "TorvelChars.wav", "TorvelIntl.wav"})
        EXPECT_EQ(vyrtest::readFile(dataDir + "Vocals/" + f),
                  vyrtest::readFile(vyrtest::kWindowBinDir + "Vocals/" + f))
            << f;
    EXPECT_EQ(vyrtest::readFile(dataDir + "Vocals/TorvelVocals.ini"), own);
    // The default set speaks: "a" has its word.
    EXPECT_GT(w->Vocal()->VoiceDurationMs('a'), 100);
    w->close();
}

// A text that cannot be saved: a close from outside does not wait for a
// box, and a signal while the user's close shows its box answers it.
TEST_F(KeyerKeysTest, NoCloseWaitsForABoxOnceASignalCame)
{
    const std::string memo = dataDir + "VyrMemo.txt";
    std::filesystem::create_directories(memo + "/inside");
    {
        auto w = start();
        w->memoClavier->setPlainText("typed");
        const std::string said = StderrOf([&] { w->CloseFromOutside(); });
        EXPECT_FALSE(w->isVisible());
        EXPECT_TRUE(boxes.empty()) << boxes[0];
        EXPECT_NE(said.find(memo + " (Is a directory)"), std::string::npos) << said;
    }
    TfrmAutoManip::Options o = options();
    o.messageBox = nullptr; // a real box
    TfrmAutoManip w("VyrTest", vyrtest::kWindowBinDir, o);
    w.show();
    ASSERT_FALSE(w.InitFailed()) << w.FailedStep();
    w.memoClavier->setPlainText("typed");
    bool sawBox = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QApplication::activeModalWidget()) {
            sawBox = true;
            poll.stop();
            w.CloseFromOutside();
        }
    });
    poll.start(5);
    EXPECT_TRUE(w.close()); // returns once the signal answered the box
    EXPECT_TRUE(sawBox);
    EXPECT_FALSE(w.isVisible());
}

// A signal while the close asks about characters that would become "?":
// the signal answers the question, and the close goes on without anyone to
// ask, saves what the file can hold, names the rest and ends.
TEST_F(KeyerKeysTest, ASignalAnswersTheClosesQuestionAndTheCloseGoesOn)
{
    const std::string memo = dataDir + "VyrMemo.txt";
    TfrmAutoManip::Options o = options();
    o.askYesNo = nullptr; // the real question
    TfrmAutoManip w("VyrTest", vyrtest::kWindowBinDir, o);
    w.show();
    ASSERT_FALSE(w.InitFailed()) << w.FailedStep();
    w.memoClavier->setPlainText(QString::fromUtf8("DE \xD0\x96"));
    int looks = 0; // times a box was seen open
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *box = QApplication::activeModalWidget();
        if (!box)
            return;
        // Still open after the signal: it would wait for ever.
        if (++looks > 1) {
            if (auto *d = qobject_cast<QDialog *>(box))
                d->reject();
            return;
        }
        w.CloseFromOutside();
    });
    poll.start(5);
    const std::string said = StderrOf([&] { w.close(); });
    poll.stop();
    EXPECT_EQ(looks, 1);
    EXPECT_FALSE(w.isVisible());
    EXPECT_NE(said.find("(VyrMemo.txt): \xD0\x96"), std::string::npos) << said;
    EXPECT_EQ(vyrtest::readFile(memo), "DE ?");
}

TEST_F(KeyerKeysTest, HelpOpensTheManualOfTheLanguageOrSaysItIsMissing)
{
    auto w = start();
    const std::string english = w->exeDir + "Doc/VyrCWdocument software english.pdf";
    EXPECT_EQ(w->ManualPath(), english);
    w->config.languageIndex = 1;
    EXPECT_EQ(w->ManualPath(), w->exeDir + "Doc/VyrCWdocument software Fran\xE7" "ais.pdf");
    w->config.languageIndex = 0;
    if (std::filesystem::exists(english)) {
        w->mnuAideEnLigneClick();
        EXPECT_EQ(opened, std::vector<std::string>{english});
        openWorks = false;
        w->mnuAideEnLigneClick();
        ASSERT_FALSE(boxes.empty());
        EXPECT_NE(boxes.back().find("No program"), std::string::npos) << boxes.back();
    }
    w->exeDir = tmp.file("nowhere") + "/";
    boxes.clear();
    opened.clear();
    w->mnuAideEnLigneClick();
    EXPECT_TRUE(opened.empty());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "File not found: " + w->exeDir + "Doc/VyrCWdocument software english.pdf");
    w->close();
}

TEST_F(KeyerKeysTest, AbsurdGeometryGivesANormalWindowThatIsNotSavedBack)
{
    vyrtest::writeFile(ini, vyrtest::readFile(ini) +
                                "[General]\r\nWidth=999999999\r\nHeight=999999999\r\nLeft=-2147483648\r\nTop=-5\r\n");
    {
        auto w = start();
        EXPECT_LE(w->width(), 4096);
        EXPECT_LE(w->height(), 4096);
        const QRect area = w->screen()->availableVirtualGeometry();
        EXPECT_GE(w->x(), area.left());
        EXPECT_GE(w->y(), area.top());
        w->close();
    }
    vyr::IniFile saved(ini);
    EXPECT_LE(saved.ReadInteger("General", "Width", 0), 4096);
    EXPECT_GE(saved.ReadInteger("General", "Left", -1), -100000);
}

// A close from outside (as the signal handler does it) while a dialog of the
// window waits for the user: the dialog ends as cancelled, then the window.
TEST_F(KeyerKeysTest, CloseWhileTheLogSelectionOrABoxIsOpenEndsEverything)
{
    auto w = start();
    bool closedSignal = false, sawDialog = false;
    QObject::connect(w.get(), &TfrmAutoManip::closed, [&] { closedSignal = true; });
    // Closes as soon as a dialog is open, or after 20 s without one.
    QTimer poll;
    int polls = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        sawDialog = QApplication::activeModalWidget() != nullptr;
        if (sawDialog || ++polls > 4000) {
            poll.stop();
            QTimer::singleShot(0, [&] { w->close(); });
        }
    });
    poll.start(5);
    w->cmdChoixLogClick(); // modal until the close answers it
    EXPECT_TRUE(sawDialog);
    EXPECT_TRUE(pumpUntil([&] { return closedSignal; }));
    EXPECT_TRUE(w->manipThread->Finished());
    EXPECT_TRUE(w->pluginThread->Finished());

    // A real message box (no test hook) open at the start.
    TfrmAutoManip::Options o = options();
    o.messageBox = nullptr;
    std::string text = vyrtest::readFile(ini);
    text.replace(text.find("F6ABC"), 5, "Q0XXX");
    vyrtest::writeFile(ini, text);
    TfrmAutoManip second("VyrTest", vyrtest::kWindowBinDir, o);
    second.logPrompt = &prompt;
    bool secondClosed = false;
    sawDialog = false;
    QObject::connect(&second, &TfrmAutoManip::closed, [&] { secondClosed = true; });
    polls = 0;
    QObject::disconnect(&poll, nullptr, nullptr, nullptr);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        sawDialog = QApplication::activeModalWidget() != nullptr;
        if (sawDialog || ++polls > 4000) {
            poll.stop();
            QTimer::singleShot(0, [&] { second.close(); });
        }
    });
    poll.start(5);
    const std::string settings = vyrtest::readFile(ini);
    second.show();
    EXPECT_TRUE(pumpUntil([&] { return secondClosed; }));
    EXPECT_TRUE(sawDialog);
    // The start-up ended at the box: no later step ran, nothing was written.
    EXPECT_FALSE(second.initDone);
    EXPECT_EQ(second.manipThread, nullptr);
    EXPECT_EQ(vyrtest::readFile(ini), settings);
}

} // namespace

TEST_F(KeyerKeysTest, RealSpeedLabelIsTheSpeedThePluginSeesKeyed)
{
    // The bar's own first position: the label is right from the start.
    std::string settings = vyrtest::readFile(ini);
    settings.replace(settings.rfind("Speed=20"), 8, "Speed=18");
    vyrtest::writeFile(ini, settings);
    auto w = start();
    EXPECT_EQ(w->lblSpeedR->text(), "17");
    w->tbSpeed->setValue(18);
    w->tbKbdSpeed->setValue(18);
    w->tbEspInterCar->setValue(3);
    w->tbEspInterMots->setValue(7);
    w->SetIdle(false);
    w->QueueText("PARIS PARIS ", w->memoClavier, 0, false, false);
    ASSERT_TRUE(pumpUntil([&] { return keyedChars(*w) == "PARIS PARIS " && w->Idle(); })) << keyedChars(*w);
    // The plug-in's dits, dahs and silences [half ms] from the first element
    // of the first P to the first of the second.
    std::istringstream in(log(*w));
    long long halfMs = 0;
    int ps = 0;
    bool counting = false;
    for (std::string l; std::getline(in, l);) {
        std::istringstream f(l);
        std::string kind;
        int event = 0, wp = 0;
        long long stamp = 0;
        if (!(f >> kind >> event >> stamp >> wp) || kind != "high")
            continue;
        const bool element = event == 0 || event == 1;
        if (event == 4 && wp == 'P')
            ++ps;
        else if (element && ps == 2)
            break;
        counting = counting || (element && ps == 1);
        if (counting && (element || event == 5))
            halfMs += wp;
    }
    ASSERT_EQ(ps, 2) << log(*w);
    EXPECT_EQ(halfMs, 2 * 53 * 66);
    EXPECT_EQ(w->lblSpeedR->text().toLongLong(), 2 * 60000 / halfMs);
    w->close();
}
