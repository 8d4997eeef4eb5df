/*
 * Drives the generator window through its real widgets, with a fake host standing in for the
 * program around it. The host supplies text, settings and message templates, redirects the chosen
 * save path into a temporary folder, and records questions, messages and opened folders. A click
 * on the generate button returns only when the render is over, so results are checked on the next
 * lines. To act in the middle of a render, a test hooks the host's progress message.
 */
#include "../filegen/FileGenSupport.h"
#include "support/TempDir.h"
#include "training/Fgenwav.h"
#include "waitwin/Fmsg.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

using namespace filegentest;
using vyrtest::TempDir;
namespace fs = std::filesystem;

class GenHost : public IFileGenHost {
public:
    std::string MsgText(const std::string &id) override
    {
        // Asking for this message is the hook into a running render: the cancel test counts these
        // calls to find the second part.
        if (id == "00015" && onPart)
            onPart();
        return id == "00025" ? "Duration %s size %s files %s" : "msg " + id;
    }
    void ShowMessage(const std::string &text) override { shown.push_back(text); }
    bool AskYesNo(const std::string &text) override
    {
        asked.push_back(text);
        // Agrees to every question, so the tests reach the render without a dialog.
        return true;
    }
    TVoiceClip VoiceClip(unsigned char) override { return {}; }
    std::string ExeDir() const override { return "/prog/"; }
    std::string DataDir() const override { return dataDir; }
    int LanguageIndex() const override { return 0; }
    std::string LanguageFile() const override { return dataDir + "none.ini"; }
    int SpeedWpm() const override { return 20; }
    int CharGap() const override { return 3; }
    int WordGap() const override { return 7; }
    int RiseTime() const override { return 20; }
    double ToneHz() const override { return 700; }
    int SampleRate() const override { return rate; }
    int MidiInstrument() const override { return 79; }
    void FillContextVariables(TCWContext &) override {}
    TCWVoiceLookup *Vocal() override { return nullptr; }
    std::string KeyboardText(bool selectionOnly) const override { return selectionOnly ? "E" : text; }
    std::string &TextFileName() override { return textFile; }
    int TakeFileCounter() override { return counter++; }
    bool ChooseSaveFile(const std::string &, const std::string &ext, std::string &path) override
    {
        // Keeps the proposed name for the test, then moves the file into dataDir whatever folder
        // was proposed.
        proposed = path;
        path = dataDir + fs::path(path).filename().string();
        EXPECT_EQ(ext, "wav");
        return true;
    }
    void OpenFolder(const std::string &folder) override { opened.push_back(folder); }

    std::string dataDir, text, textFile, proposed;
    int counter = 7, rate = 8000;
    std::vector<std::string> shown, asked, opened;
    std::function<void()> onPart;
};

class GenWavTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.dataDir = tmp.path().string() + "/";
        // 780 characters at two per second are about 390 s, which gives two parts of at most 5
        // minutes or seven of at most one.
        for (int i = 0; i < 130; ++i)
            host.text += "PARIS ";
    }
    std::vector<std::string> Files() const
    {
        std::vector<std::string> out;
        for (auto &e : fs::directory_iterator(tmp.path()))
            out.push_back(e.path().filename().string());
        // Directory order is unspecified, so the names are sorted before comparison. Listing the
        // whole folder also reveals unwanted files.
        std::sort(out.begin(), out.end());
        return out;
    }

    TempDir tmp;
    GenHost host;
};

TEST_F(GenWavTest, EstimateFollowsTheOptions)
{
    TfrmGenWav w(nullptr, host);
    w.show();
    EXPECT_EQ(w.txtSpeed->text(), "20");
    EXPECT_EQ(w.Estimate().fileCount, 2u); // about 390 s in 5-minute parts
    EXPECT_TRUE(w.ckSaveText->isEnabled());
    EXPECT_TRUE(w.ckDelWav->isEnabled());
    // MP3 conversion starts out checked; without it there is no point in deleting the WAV, so that
    // box goes grey.
    w.ckMp3Conv->click();
    EXPECT_FALSE(w.ckDelWav->isEnabled());
    w.ckCutEqual->click();
    // The two ways of cutting exclude each other: choosing one clears the other.
    EXPECT_FALSE(w.ckCutFile->isChecked());
    w.txtCutEqual->setText("4");
    EXPECT_EQ(w.txtNbFiles->text(), "4");
    w.ckCutEqual->click();
    EXPECT_EQ(w.txtNbFiles->text(), "1");
    // With both cuts off there is a single file, and saving part texts is not offered.
    EXPECT_FALSE(w.ckSaveText->isEnabled());
    w.ckCutFile->click();
    w.txtCutFile->setText("0"); // one minute, no division by zero
    EXPECT_EQ(w.Estimate().fileCount, 7u);
    // The selection is a single E, shorter than a second, so the total shows zero and generating
    // is refused with a message before any question.
    w.ckSelOnly->click();
    EXPECT_EQ(w.txtTotLasting->text(), "00:00'00''");
    QTest::mouseClick(w.cmdGenereWav, Qt::LeftButton);
    EXPECT_EQ(host.shown, std::vector<std::string>{"msg 00302"});
    EXPECT_TRUE(host.asked.empty());
}

TEST_F(GenWavTest, GenerateWritesThePartsAndOpensTheirFolder)
{
    TfrmGenWav w(nullptr, host);
    w.show();
    w.ckMp3Conv->setChecked(false);
    w.ckSaveText->setChecked(true);
    QTest::mouseClick(w.cmdGenereWav, Qt::LeftButton);
    EXPECT_EQ(host.proposed, "VyrCW007.wav");
    EXPECT_EQ(host.counter, 8);
    ASSERT_EQ(host.asked.size(), 1u);
    // rfind with position 0 tests for a prefix; the seconds and the size after it are left open.
    EXPECT_EQ(host.asked[0].rfind("Duration 00:06'", 0), 0u) << host.asked[0];
    EXPECT_EQ(w.LastResult(), 0);
    EXPECT_EQ(Files(), (std::vector<std::string>{"VyrCW007_001.txt", "VyrCW007_001.wav", "VyrCW007_002.txt",
                                                 "VyrCW007_002.wav"}));
    EXPECT_EQ(host.opened, std::vector<std::string>{tmp.path().string()});
    // The progress window must be gone once the render has ended.
    EXPECT_EQ(frmMsg, nullptr);
    EXPECT_TRUE(host.shown.empty());
}

TEST_F(GenWavTest, MissingEncoderLibraryIsToldOnceAndTheWavPartsStay)
{
    // Declared before the window, which keeps a pointer to it. The loader must be set before the
    // click, as the click runs the whole job.
    HidingLoader loader;
    loader.hideLibrary = true;
    TfrmGenWav w(nullptr, host);
    w.lameLoader = &loader;
    w.show();
    QTest::mouseClick(w.cmdGenereWav, Qt::LeftButton);
    // Two parts would need the encoder, yet the list holds a single message.
    EXPECT_EQ(host.shown, std::vector<std::string>{"Error loading lame_enc.DLL"});
    EXPECT_EQ(Files(), (std::vector<std::string>{"VyrCW007_001.wav", "VyrCW007_002.wav"}));
}

TEST_F(GenWavTest, CancelOrClosingDuringTheRenderKeepsWhatWasMade)
{
    for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(way == 0 ? "Cancel button" : "closing the generator");
        TempDir dir;
        // The host is shared by both passes, so folder, counter and file name are reset to make
        // each pass produce the same names.
        host.dataDir = dir.path().string() + "/";
        host.counter = 7;
        host.textFile.clear();
        TfrmGenWav w(nullptr, host);
        w.ckMp3Conv->setChecked(false);
        w.show();
        int parts = 0;
        host.onPart = [&] {
            if (++parts == 2)
                QTimer::singleShot(0, [&] {
                    if (way == 0)
                        QTest::mouseClick(frmMsg->cmdAnnuler, Qt::LeftButton);
                    else
                        w.close();
                });
        };
        QTest::mouseClick(w.cmdGenereWav, Qt::LeftButton);
        // The hook captures locals of this pass by reference and must not outlive them.
        host.onPart = nullptr;
        EXPECT_EQ(w.LastResult(), -2);
        // Closing during a render only cancels it; the window itself stays open.
        EXPECT_TRUE(w.isVisible());
        const std::string second = host.dataDir + "VyrCW007_002.wav";
        ASSERT_TRUE(fs::exists(second));
        const std::string b = vyrtest::readFile(second);
        // Three bytes of the data size are enough: about 195 s at 16000 bytes per second is some
        // 3.1 million, below 2^24.
        EXPECT_EQ(std::uint8_t(b[40]) | (std::uint8_t(b[41]) << 8) | (std::uint8_t(b[42]) << 16),
                  int(b.size() - 44));
        EXPECT_TRUE(host.shown.empty());
    }
}

} // namespace
