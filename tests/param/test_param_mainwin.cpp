// The settings dialog, About box, links, splash and update check as the
// running main window opens them.
// First: the decoder headers it pulls in must come before Qt's keywords.
#include "mainwin/NoAudio.h"
#include "mainwin/Frmmanip.h"

#include "core/Flanguage.h"
#include "core/ListeAssoc.h"
#include "core/WebLinkUi.h"
#include "logdb/FakePrompt.h"
#include "mainwin/Fparam.h"
#include "mainwin/Fsplash.h"
#include "mainwin/UpdateCheckNet.h"
#include "platform/IniFile.h"
#include "platform/VirtualClock.h"
#include "support/TempDir.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QUrl>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

class MainWindowParam : public testing::Test {
protected:
    void SetUp() override
    {
        docs = tmp.file("Docs");
        std::filesystem::create_directories(docs + "/VyrTest");
        setenv("XDG_DOCUMENTS_DIR", docs.c_str(), 1);
        SetUrlOpener([this](const QUrl &u) {
            opened.push_back(u.toString().toStdString());
            return true;
        });
    }
    void TearDown() override
    {
        SetUrlOpener({});
        unsetenv("XDG_DOCUMENTS_DIR");
    }
    TfrmAutoManip::Options options()
    {
        TfrmAutoManip::Options o;
        o.clock = &clock;
        o.messageBox = [this](const QString &t) { boxes.push_back(t.toStdString()); };
        o.soundLibrary = &noAudio;
        o.captureStream = &noCapture;
        return o;
    }
    QAction *action(TfrmAutoManip &w, const char *name) { return w.findChild<QAction *>(name); }

    vyrtest::TempDir tmp;
    std::string docs;
    vyr::VirtualClock clock;
    vyrtest::NoAudioLibrary noAudio;
    vyrtest::SilentCaptureInput noCapture;
    std::vector<std::string> boxes, opened;
};

TEST_F(MainWindowParam, OptionsOpensTheDialogAndALanguageApplySwitchesEverything)
{
    TfrmAutoManip w("VyrTest", std::string(VYR_BIN_DIR) + "/", options());
    w.show();
    ASSERT_FALSE(w.InitFailed()) << w.FailedStep();
    ASSERT_TRUE(std::filesystem::exists(w.dataDir + "LogParam.ini"));
    EXPECT_EQ(GetMsgText("00100", w.messages.get()).substr(0, 4), "Some");
    FakePrompt prompt;
    w.paramPrompt = &prompt;
    int opened = 0;
    w.paramDialogShown = [&](TfrmParam &d) {
        ++opened;
        d.show();
        EXPECT_EQ(frmParam, &d);
        EXPECT_EQ(d.pcParam->count(), 4);
        EXPECT_TRUE(d.pcParam->isTabVisible(0) && d.pcParam->isTabVisible(1) && d.pcParam->isTabVisible(2));
        EXPECT_FALSE(d.cmdAppliManip->isEnabled());
        // The shipped log parameter lists are there to edit.
        EXPECT_GT(d.cmbSelectLogParam->count(), 0);
        d.cmbLangue->setCurrentIndex(1);
        emit d.cmbLangue->activated(1);
        d.cmdAppliManipClick();
        EXPECT_EQ(d.cmdQuitter->text(), "Quitter");
        d.close();
    };
    // Both the menu entry and the tool bar button open it.
    action(w, "mnuConfig")->trigger();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(frmParam, nullptr);
    EXPECT_EQ(action(w, "cmdQuitter")->text(), "&Quitter");
    EXPECT_TRUE(w.windowTitle().startsWith("* ")) << w.windowTitle().toStdString();
    EXPECT_TRUE(w.windowTitle().endsWith(" Version : 1.07")) << w.windowTitle().toStdString();
    EXPECT_EQ(GetMsgText("00100", w.messages.get()).substr(0, 8), "Certaine");
    EXPECT_EQ(vyr::IniFile(w.config.MainConfigFile()).ReadString("General", "Lang", ""), "FR");
    w.paramDialogShown = [&](TfrmParam &) { ++opened; };
    action(w, "cmdMenuOptions")->trigger();
    EXPECT_EQ(opened, 2);
    w.close();
}

TEST_F(MainWindowParam, HelpLinksOpenOnlyWebAddresses)
{
    TfrmAutoManip w("VyrTest", std::string(VYR_BIN_DIR) + "/", options());
    w.show();
    ASSERT_FALSE(w.InitFailed()) << w.FailedStep();
    action(w, "mnuWebLink")->trigger();
    action(w, "mnuUpdateLink")->trigger();
    // A messages file whose download address became a program opens nothing.
    w.messages->Put("00038", "/usr/bin/xterm");
    action(w, "mnuUpdateLink")->trigger();
    EXPECT_EQ(opened, (std::vector<std::string>{"https://vyrcw.example.org/",
                                                "https://vyrcw.example.org/download.html"}));
    w.close();
}

TEST_F(MainWindowParam, StartUpClosesTheSplashAndMakesNoUpdateRequestAsShipped)
{
    TfrmAutoManip w("VyrTest", std::string(VYR_BIN_DIR) + "/", options());
    w.show();
    ASSERT_FALSE(w.InitFailed()) << w.FailedStep();
    EXPECT_EQ(w.frmSplash, nullptr);
    for (QWidget *top : QApplication::topLevelWidgets())
        EXPECT_NE(top->objectName(), "frmSplash");
    // The shipped settings name no update host: no check, no request.
    EXPECT_EQ(w.config.updateHost, "");
    EXPECT_FALSE(w.updateCheck && w.updateCheck->Running());
    w.close();
}

TEST(Splash, StepsAsideWhileABoxIsOpen)
{
    TfrmSplash s;
    s.show();
    {
        TSplashAside aside(&s);
        EXPECT_FALSE(s.isVisible());
    }
    EXPECT_TRUE(s.isVisible());
    s.hide();
    {
        TSplashAside aside(&s);
    }
    EXPECT_FALSE(s.isVisible());
    TSplashAside none(nullptr);
}

TEST(Splash, ShowsTheVersionAndFades)
{
    TfrmSplash s;
    EXPECT_EQ(s.lblVersion->text(), "Version : 1.07");
    EXPECT_EQ(s.size(), QSize(370, 290));
    EXPECT_NEAR(s.windowOpacity(), 40 / 255.0, 0.01);
    for (int i = 0; i < 20; ++i)
        s.tmrCloseTimer();
    EXPECT_NEAR(s.windowOpacity(), 240 / 255.0, 0.01);
}

} // namespace
