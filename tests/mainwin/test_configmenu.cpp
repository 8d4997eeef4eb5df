// The settings menu of the whole window, offscreen: reload, load from a
// chosen file, save and save under a chosen name, through the menu items,
// with the file dialogs and the overwrite question answered by the test.
#include "WindowFixture.h"
#include "core/Flanguage.h"
#include "core/ListeAssoc.h"
#include "engine/Pasndthread.h"
#include "logdb/FakePrompt.h"
#include "mainwin/Frmmanip.h"
#include "platform/IniFile.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSlider>
#include <QTabWidget>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>

namespace {

class ConfigMenuTest : public vyrtest::WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        mainIni = dataDir + "vyrCw.ini";
        vyrtest::writeFile(mainIni, "[ManipParam]\r\nSpeed=20\r\nKbdSpeed=20\r\nManip_Com_Port=0\r\n"
                                    "[User]\r\nCallSign=F6ABC\r\n[Caller]\r\nMemo1L0=CQ CQ\r\n");
    }

    std::unique_ptr<TfrmAutoManip> start()
    {
        auto w = std::make_unique<TfrmAutoManip>("VyrTest", vyrtest::kWindowBinDir, options());
        w->configPrompt = &prompt;
        w->openConfDlg = [this](const std::string &folder) {
            openFolders.push_back(folder);
            return openAnswer;
        };
        w->saveConfDlg = [this](const std::string &folder) {
            saveFolders.push_back(folder);
            return saveAnswer;
        };
        w->show();
        EXPECT_TRUE(w->initDone) << w->FailedStep();
        return w;
    }
    static std::string stored(const std::string &file, const char *section, const char *key)
    {
        return vyr::IniFile(file).ReadString(section, key, "<none>");
    }

    std::string mainIni;
    FakePrompt prompt; // answers the overwrite question, Yes unless told
    std::optional<std::string> openAnswer, saveAnswer;
    std::vector<std::string> openFolders, saveFolders;
};

} // namespace

TEST_F(ConfigMenuTest, SaveAsLoadFromAndReloadWorkThroughTheMenu)
{
    auto w = start();
    ASSERT_EQ(w->tbSpeed->value(), 20);
    // A name with an accent and a blank: the dialog's UTF-8 reaches the file
    // system as it is.
    const std::string other = tmp.file("r\xC3\xA9glages 1.ini");
    w->tbSpeed->setValue(25);
    w->txtSIndi->setText("F5XYZ");
    w->memoryMemos[1]->setPlainText("QRZ?");
    saveAnswer = other;
    trigger(*w, "mnuSaveConfigTo");
    ASSERT_EQ(saveFolders.size(), 1u);
    EXPECT_EQ(saveFolders[0], w->config.configDir); // the settings folder, the data folder by default
    ASSERT_TRUE(std::filesystem::exists(other));
    EXPECT_EQ(stored(other, "ManipParam", "Speed"), "25");
    EXPECT_EQ(stored(other, "User", "CallSign"), "F5XYZ");
    EXPECT_EQ(stored(other, "Caller", "Memo1L0"), "QRZ?");
    EXPECT_TRUE(prompt.asked.empty()); // a new file: no question
    EXPECT_EQ(stored(mainIni, "ManipParam", "Speed"), "20");

    // Saving over it asks first, the name shown as the box can show it.
    trigger(*w, "mnuSaveConfigTo");
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(prompt.asked[0], GetMsgText("00013", w->messages.get()) + " : " + tmp.path().string() +
                                   "/r\xE9glages 1.ini");

    w->tbSpeed->setValue(30);
    w->txtSIndi->setText("K1AA");
    openAnswer = other;
    trigger(*w, "mnuLoadConfigFrom");
    EXPECT_EQ(openFolders, std::vector<std::string>{w->config.configDir});
    EXPECT_EQ(w->tbSpeed->value(), 25);
    EXPECT_EQ(w->lblSpeedV->text(), "25");
    EXPECT_EQ(w->txtSIndi->text(), "F5XYZ");
    EXPECT_EQ(w->memoryMemos[1]->toPlainText(), "QRZ?");
    EXPECT_TRUE(w->config.configFromOtherFile);

    trigger(*w, "mnuLoadConfig");
    EXPECT_EQ(w->tbSpeed->value(), 20);
    EXPECT_EQ(w->txtSIndi->text(), "F6ABC");
    EXPECT_EQ(w->memoryMemos[1]->toPlainText(), "CQ CQ");
    EXPECT_FALSE(w->config.configFromOtherFile);

    // Cancel in either dialog changes nothing.
    const auto filesBefore = std::distance(std::filesystem::directory_iterator(tmp.path()), {});
    w->tbSpeed->setValue(33);
    openAnswer.reset();
    saveAnswer.reset();
    trigger(*w, "mnuLoadConfigFrom");
    trigger(*w, "mnuSaveConfigTo");
    EXPECT_EQ(w->tbSpeed->value(), 33);
    EXPECT_FALSE(w->config.configFromOtherFile);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.path()), {}), filesBefore);
    EXPECT_EQ(stored(mainIni, "ManipParam", "Speed"), "20");
    EXPECT_EQ(prompt.asked.size(), 1u);

    // A file that is not there is told, and loads nothing.
    openAnswer = tmp.file("gone.ini");
    trigger(*w, "mnuLoadConfigFrom");
    EXPECT_EQ(w->tbSpeed->value(), 33);
    EXPECT_FALSE(w->config.configFromOtherFile);
    EXPECT_EQ(prompt.shown,
              std::vector<std::string>{GetMsgText("00012", w->messages.get()) + " : " + tmp.file("gone.ini")});
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

TEST_F(ConfigMenuTest, SaveWritesTheMainFileOrAfterALoadFromAsksWhere)
{
    auto w = start();
    // After start-up (a reload) the save writes the main file, which exists.
    w->tbSpeed->setValue(24);
    trigger(*w, "mnuSaveConfig");
    EXPECT_TRUE(saveFolders.empty());
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(prompt.asked[0], GetMsgText("00013", w->messages.get()) + " : " + mainIni);
    EXPECT_EQ(stored(mainIni, "ManipParam", "Speed"), "24");

    const std::string other = tmp.file("other.ini");
    vyrtest::writeFile(other, "[ManipParam]\r\nSpeed=15\r\n[Extra]\r\nKeep=1\r\n");
    openAnswer = other;
    trigger(*w, "mnuLoadConfigFrom");
    ASSERT_EQ(w->tbSpeed->value(), 15);

    struct Case {
        const char *what;
        std::optional<std::string> chosen;
        bool yes;
        int speed;
        const char *storedSpeed, *extra;
    };
    const Case cases[] = {
        {"No: written into the old file, its other keys stay", other, false, 16, "16", "1"},
        {"Yes: a new file in its place", other, true, 17, "17", "<none>"},
        {"Cancel in the dialog: nothing written", std::nullopt, true, 18, "17", "<none>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        saveFolders.clear();
        prompt.asked.clear();
        saveAnswer = c.chosen;
        prompt.answers = {c.yes};
        w->tbSpeed->setValue(c.speed);
        trigger(*w, "mnuSaveConfig");
        EXPECT_EQ(saveFolders.size(), 1u); // loaded from elsewhere: the dialog asks where
        EXPECT_EQ(prompt.asked.size(), c.chosen ? 1u : 0u);
        EXPECT_EQ(stored(other, "ManipParam", "Speed"), c.storedSpeed);
        EXPECT_EQ(stored(other, "Extra", "Keep"), c.extra);
    }
    EXPECT_EQ(stored(mainIni, "ManipParam", "Speed"), "24");
    EXPECT_TRUE(w->config.configFromOtherFile);
}

// A pipe chosen in the save dialog is refused with a message before anything
// opens it: the save waited on the pipe, and the window with it.
TEST_F(ConfigMenuTest, SavingToAPipeIsRefusedWithAMessage)
{
    auto w = start();
    const std::string pipe = tmp.file("r\xC3\xA9glages.ini");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const std::string refused =
        GetMsgText("00430", w->messages.get()) + " : " + tmp.path().string() + "/r\xE9glages.ini";

    saveAnswer = pipe;
    trigger(*w, "mnuSaveConfigTo");
    EXPECT_EQ(prompt.shown, std::vector<std::string>{refused});

    // "Save" after "Load from" asks for a file, and refuses the pipe as well.
    const std::string other = tmp.file("other.ini");
    vyrtest::writeFile(other, "[ManipParam]\r\nSpeed=15\r\n");
    openAnswer = other;
    trigger(*w, "mnuLoadConfigFrom");
    ASSERT_TRUE(w->config.configFromOtherFile);
    trigger(*w, "mnuSaveConfig");
    EXPECT_EQ(prompt.shown, (std::vector<std::string>{refused, refused}));
    EXPECT_TRUE(prompt.asked.empty());
    EXPECT_TRUE(std::filesystem::is_fifo(pipe));
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

TEST_F(ConfigMenuTest, StartUpLoadsTheMainFileOnceWithItsSampleRate)
{
    vyrtest::writeFile(mainIni, "[ManipParam]\r\nSpeed=22\r\nManip_Com_Port=0\r\n[Sound]\r\nOutSampleRate=32000\r\n");
    // The rate is the program's: the next test starts from the default.
    struct RateBack {
        ~RateBack() { OutputSampleRate = 48000; }
    } rateBack;
    auto w = start();
    EXPECT_EQ(w->tbSpeed->value(), 22);
    EXPECT_FALSE(w->config.configFromOtherFile);
    EXPECT_EQ(OutputSampleRate, 32000);
    const auto steps = w->StartupSteps();
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "Load config files"), 1);
    w->close();
}

// The decoder page starts hidden and unticked whatever the file says, and a
// reload of the file leaves it so; the other optional pages follow the file.
TEST_F(ConfigMenuTest, TheDecoderPageStartsHiddenAndAReloadKeepsItSo)
{
    const struct {
        const char *what, *shown;
    } cases[] = {{"the file shows the optional pages", "1"}, {"the file hides them", "0"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string general = std::string("[General]\r\nCallerScreenVisible=") + c.shown +
                                    "\r\nCalledScreenVisible=" + c.shown + "\r\nSpectreScreenVisible=" + c.shown +
                                    "\r\n";
        vyrtest::writeFile(mainIni, "[ManipParam]\r\nSpeed=20\r\nManip_Com_Port=0\r\n" + general);
        auto w = start();
        const auto tabShown = [&w](QWidget *page) { return w->pgc->isTabVisible(w->pgc->indexOf(page)); };
        const bool shown = std::string(c.shown) == "1";
        EXPECT_FALSE(tabShown(w->pgSpectre));
        EXPECT_FALSE(w->mnuChkSpectre->isChecked());
        EXPECT_EQ(tabShown(w->pgCaller), shown);
        EXPECT_EQ(w->mnuChkCaller->isChecked(), shown);
        EXPECT_EQ(tabShown(w->pgCalled), shown);
        trigger(*w, "mnuLoadConfig");
        EXPECT_FALSE(tabShown(w->pgSpectre));
        EXPECT_FALSE(w->mnuChkSpectre->isChecked());
        EXPECT_EQ(tabShown(w->pgCaller), shown);
        // Shown by hand, a reload keeps it shown.
        w->mnuChkSpectre->trigger();
        trigger(*w, "mnuLoadConfig");
        EXPECT_TRUE(tabShown(w->pgSpectre));
        EXPECT_TRUE(w->mnuChkSpectre->isChecked());
        w->close();
    }
}
