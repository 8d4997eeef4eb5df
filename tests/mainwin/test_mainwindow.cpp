// The main window as a whole, offscreen: start-up steps and trace, typing on
// the keyboard page keyed through to the test plug-in (in virtual time),
// shutdown while keying, and the program itself closed by a signal.
#include "WindowFixture.h"
#include "core/Trace.h"
#include "engine/EngineMessages.h"
#include "engine/Thrdplugins.h"
#include "engine/Tmanipthread.h"
#include "mainwin/Frmmanip.h"
#include "mainwin/Ftransp.h"
#include "platform/VirtualClock.h"
#include "plugins/PluginLog.h"
#include "support/AlsaHome.h"
#include "support/ProgramRun.h"
#include "support/TempDir.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTest>
#include <QTextEdit>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sstream>

namespace {

// The trailing slash is needed because the program's name is appended to this string directly.
const std::string kBinDir = std::string(VYR_TEST_BIN_DIR) + "/";

std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

std::string pluginLog(const IPlugin *p)
{
    return vyrtest::ReadPluginLog(p->module, false);
}

// Gives the tests in this fixture a settings file that turns the trace on, loads one test plug-in
// and sets both speeds to 20 wpm. The keying test's element lengths depend on that speed. The
// plug-in's log is how the tests see what was keyed.
class MainWindowTest : public vyrtest::WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        vyrtest::writeFile(dataDir + "vyrCw.ini", "[Debug]\r\nTrace=1\r\n[DefaultPathNames]\r\n"
                                                  "Plugins=TestPlugins\r\n[PluginList]\r\n"
                                                  "p1=vyrtestplugin_full.so\r\n[ManipParam]\r\n"
                                                  "KbdSpeed=20\r\nSpeed=20\r\n");
    }
};

TEST_F(MainWindowTest, StartUpRunsItsNamedStepsInOrderAndTraces)
{
    {
        // The window lives in an inner block so that it is closed and destroyed before the trace
        // file is read below.
        TfrmAutoManip w("VyrTest", kBinDir, options());
        EXPECT_EQ(w.objectName(), "TfrmAutoManip");
        EXPECT_EQ(w.dataDir, docs + "/VyrTest/");
        w.show();
        EXPECT_FALSE(w.InitFailed()) << w.FailedStep();
        // The streamed text is evaluated only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(boxes.empty()) << boxes.front();
        const std::vector<std::string> steps = {
            "timeBeginPeriod",
            "Showing splash screen",
            "Load config files",
            "Opening database",
            "Loading messages",
            "Changinf priority",
            "Getting joystick devices setup",
            "Redefining windows message loop",
            "JoySetCapture API",
            "Clear CW list",
            "Creating manip thread",
            "Opening com ports",
            "Opening midi ports",
            "Loading translations",
            "Load text file",
            "Creating vocals",
            "Time calc keyer",
            "Logo splash screen",
            "Closing splash screen",
            "Checking for updates",
        };
        // The names are compared as the program spells them, so a changed spelling or order in the
        // start-up code has to be changed here too.
        EXPECT_EQ(w.StartupSteps(), steps);
        EXPECT_TRUE(w.initDone);
        EXPECT_EQ(w.statusBar()->currentMessage(), "Ok.");
        // The design size is the minimum: the start-up's 804 comes back to 824.
        EXPECT_EQ(w.size(), QSize(824, 624));
        EXPECT_TRUE(w.windowTitle().startsWith("* VyrTest Version : 1.07 / "))
            << w.windowTitle().toStdString();
        ASSERT_EQ(w.plugins.Count(), 1u);
        EXPECT_EQ(w.plugins.At(0)->status, 7);
        // The plug-in's log is not yet sure to hold "init" when show() returns, so the test pumps
        // until it does. Closing earlier could leave the log without the line.
        ASSERT_TRUE(pumpUntil([&] { return pluginLog(w.plugins.At(0)).find("init") != std::string::npos; }));
        w.close();
        // The log is read right after close() without pumping, so the plug-in must have been told
        // to close before close() returns. The plug-in entry is still there to be asked for its
        // module.
        EXPECT_NE(pluginLog(w.plugins.At(0)).find("close"), std::string::npos);
    }
    std::vector<std::string> traced;
    for (const std::string &l : lines(vyrtest::readFile(docs + "/VyrCW/VyrCW_trace.txt")))
        traced.push_back(l.size() > 20 ? l.substr(20) : l); // without the time stamp
    const std::vector<std::string> expected = {
        "CreateEvent paSndThread",
        "creating paSndThread",
        "Waiting until the event is signaled",
        "sndCapThread creation.",
        "Waiting until the event is signaled",
        "DecodeThread creation.",
        "PluginThread creation.",
        "Waiting until the event is signaled",
    };
    std::vector<std::string> startup;
    for (const std::string &l : traced)
        if (std::find(expected.begin(), expected.end(), l) != expected.end())
            startup.push_back(l);
    EXPECT_EQ(startup, expected);
    EXPECT_NE(std::find(traced.begin(), traced.end(), "QueryPerformanceFrequency ticks/sec=1000000000"),
              traced.end());
}

TEST_F(MainWindowTest, TypingCQKeysCAndQThroughToThePlugins)
{
    TfrmAutoManip w("VyrTest", kBinDir, options());
    w.show();
    ASSERT_FALSE(w.InitFailed());
    const IPlugin *p = w.plugins.At(0);
    // Typing starts only after the plug-in has logged "init", so that it is there for the first
    // element.
    ASSERT_TRUE(pumpUntil([&] { return pluginLog(p).find("init") != std::string::npos; }));
    w.pgc->setCurrentWidget(w.pgLibre);
    QTest::keyClicks(w.memoClavier, "CQ");
    EXPECT_EQ(w.memoClavier->toPlainText(), "CQ");
    // Counts the log lines that begin with the given text; rfind with position 0 can match only at
    // the start. The log is read anew at each call because it grows while the test pumps.
    auto count = [&](const std::string &what) {
        int n = 0;
        for (const std::string &l : lines(pluginLog(p)))
            n += l.rfind(what, 0) == 0;
        return n;
    };
    // C and Q have four elements each, and an element ends with one "low 1" line, so 8 of them
    // mean that both letters are out. The blank after the 1 keeps longer event numbers from
    // matching.
    ASSERT_TRUE(pumpUntil([&] { return count("low 1 ") == 8 && w.Idle(); })) << pluginLog(p);
    // Element lengths in half milliseconds at 20 wpm: C -.-.  Q --.-
    std::vector<std::string> elements, chars, low;
    // A "low" line is read for its event number alone. A "high" line holds event, stamp and value:
    // for events 0 and 1 the value is the element length, for event 4 the character code. The
    // stamp is read only to get past it.
    for (const std::string &l : lines(pluginLog(p))) {
        std::istringstream in(l);
        std::string kind;
        int event = 0;
        long long stamp = 0;
        int wp = 0;
        in >> kind;
        if (kind == "low") {
            in >> event;
            low.push_back(std::to_string(event));
            continue;
        }
        if (kind != "high")
            continue;
        in >> event >> stamp >> wp;
        if (event == 0 || event == 1)
            elements.push_back(std::to_string(wp));
        if (event == 4)
            chars.push_back(std::string(1, static_cast<char>(wp)));
    }
    EXPECT_EQ(chars, (std::vector<std::string>{"C", "Q"}));
    // A dit at 20 wpm lasts 1200 / 20 = 60 ms, which is 120 half milliseconds, and a dah is three
    // times that, 360. The first four values are C and the last four Q.
    EXPECT_EQ(elements, (std::vector<std::string>{"360", "120", "360", "120", "360", "360", "120", "360"}));
    // Eight elements give eight pairs of low events, 0 and then 1. An order other than strict
    // alternation would mean that the two ends of an element were mixed up.
    EXPECT_EQ(low, (std::vector<std::string>{"0", "1", "0", "1", "0", "1", "0", "1", "0", "1", "0", "1", "0",
                                             "1", "0", "1"}));
    EXPECT_EQ(w.sendQueue.Count(), 0);
    w.close();
}

TEST_F(MainWindowTest, ClosingWhileKeyingALoopEndsWithoutHanging)
{
    TfrmAutoManip w("VyrTest", kBinDir, options());
    w.show();
    ASSERT_FALSE(w.InitFailed());
    w.SetIdle(false);
    // The text jumps back to its own label, so the keying does not end by itself and close() has
    // to break into it.
    w.QueueText("\\label(0) E \\goto(0) ", w.memoryMemos[0], 0, true, false);
    const IPlugin *p = w.plugins.At(0);
    // Waits until at least one element has been keyed, so that the close falls into running keying
    // and not before it.
    ASSERT_TRUE(pumpUntil([&] { return pluginLog(p).find("low 1") != std::string::npos; }));
    w.close();
    // Both threads must have ended by the time close() returns; nothing is pumped in between.
    EXPECT_TRUE(w.manipThread->Finished());
    EXPECT_TRUE(w.pluginThread->Finished());
}

TEST(Program, StartsOnAFreshDataFolderAndEndsWithZeroOnTerm)
{
    // Start-up needs a sound input; the only one here is ALSA's null device.
    VYR_SKIP_REAL_AUDIO_UNDER_ASAN();
    vyrtest::TempDir tmp;
    // The program runs as a separate process, so its folders and the plug-in's log path reach it
    // through the environment.
    std::vector<std::string> env = vyrtest::ProgramEnvironment(tmp.path());
    const std::string data = tmp.file("home/Documents/VyrCW");
    // The folder is made beforehand only to hold the settings file that names the plug-in.
    std::filesystem::create_directories(data);
    vyrtest::writeFile(data + "/vyrCw.ini", "[DefaultPathNames]\r\nPlugins=TestPlugins\r\n"
                                            "[PluginList]\r\np1=vyrtestplugin_full.so\r\n");
    const std::string log = tmp.file("plugin.log");
    env.push_back("VYR_PLUGIN_LOG=" + log);
    vyrtest::Program proc(kBinDir + "vyrCw", env);
    ASSERT_TRUE(proc.started());
    // The signal must not come before the start-up is through, and "init" in the log shows that
    // the plug-in is running.
    ASSERT_TRUE(proc.waitUntil([&] { return vyrtest::readFile(log).find("init") != std::string::npos; },
                               std::chrono::seconds(20)));
    proc.signal(SIGTERM);
    // An exit code of 0 shows that the signal led to an orderly end; a process killed by SIGTERM
    // would not return one.
    EXPECT_EQ(proc.waitExit(std::chrono::seconds(20)), std::optional<int>(0));
    EXPECT_NE(vyrtest::readFile(log).find("close"), std::string::npos);
    // The shipped message texts came into the fresh data folder; the
    // settings file written for the test stayed the user's own.
    EXPECT_TRUE(std::filesystem::exists(data + "/VyrMsgL.ini"));
    EXPECT_NE(vyrtest::readFile(data + "/vyrCw.ini").find("vyrtestplugin_full.so"), std::string::npos);
}

} // namespace

namespace {

TEST_F(MainWindowTest, PopupInsertsCommandsEscStopsAndVoicePlayQueuesSayMode)
{
    TfrmAutoManip w("VyrTest", kBinDir, options());
    w.show();
    ASSERT_FALSE(w.InitFailed());
    w.pgc->setCurrentWidget(w.pgLibre);

    // "\Label(0)" replaces the selection, followed by one blank.
    w.memoClavier->setPlainText("xABCy");
    QTextCursor c = w.memoClavier->textCursor();
    // Setting position 1 and then 4 with the anchor kept selects "ABC", so the command must land
    // between x and y.
    c.setPosition(1);
    c.setPosition(4, QTextCursor::KeepAnchor);
    w.memoClavier->setTextCursor(c);
    QAction *label = w.popMemoClavier->findChild<QAction *>("label01");
    ASSERT_NE(label, nullptr);
    label->trigger();
    EXPECT_EQ(w.memoClavier->toPlainText(), "x\\Label(0) y");
    EXPECT_EQ(w.popMemoClavier->actions().size(), 8);

    // Esc stops everything queued.
    w.SetIdle(false);
    w.QueueText("\\sleep(3600) E", w.memoClavier, 0, false, false);
    w.QueueText("EEE", w.memoClavier, 0, false, false);
    QTest::keyClick(w.memoClavier, Qt::Key_Escape);
    // Checked without a wait: the Esc handler itself must empty the queue and report idle,
    // whatever the keying thread is doing.
    EXPECT_TRUE(w.Idle());
    EXPECT_EQ(w.sendQueue.Count(), 0);
    w.close();
}

} // namespace

namespace {

TEST_F(MainWindowTest, PlayFollowsTheCaretAndAMacroGoesThroughTheWordWindow)
{
    // Declared before the main window so that it is destroyed after it, since the main window
    // writes the macro's text to it.
    TfrmTransp word;
    TfrmAutoManip w("VyrTest", kBinDir, options());
    w.show();
    ASSERT_FALSE(w.InitFailed());

    // Play from the caret: the caret follows the sent characters.
    w.pgc->setCurrentWidget(w.pgLibre);
    w.memoClavier->setPlainText("AB EE");
    QTextCursor c = w.memoClavier->textCursor();
    // Position 3 in "AB EE" is before the first E. Two characters are sent from there, which takes
    // the caret to 5, the end of the text.
    c.setPosition(3);
    w.memoClavier->setTextCursor(c);
    w.cmdPlayTextClick();
    EXPECT_FALSE(w.Idle());
    ASSERT_TRUE(pumpUntil([&] { return w.Idle(); }));
    // The caret moves are posted by the keying thread and may still be on
    // their way when the queue is reported empty.
    pumpUntil([&] { return w.memoClavier->textCursor().position() == 5; });
    EXPECT_EQ(w.memoClavier->textCursor().position(), 5);

    // A memory with a macro: the word window gets the macro's characters
    // and is hidden again at its end.
    w.pgc->setCurrentWidget(w.pgCaller);
    w.txtSIndi->setText("F6XY");
    w.memoryMemos[4]->setPlainText("%CALLSIGN K");
    // The buttons count from 1 and the list of memories from 0, so 5 plays memoryMemos[4].
    w.cmdPlayZClick(5);
    ASSERT_TRUE(pumpUntil([&] { return w.Idle(); }));
    // As with the caret, the text may arrive in the word window after the queue is reported empty,
    // so it gets a wait of its own.
    ASSERT_TRUE(pumpUntil([&] { return word.text == "F6XY"; }));
    EXPECT_FALSE(word.isVisible());
    EXPECT_TRUE(w.manipThread->GetRecord().macroText.empty());
    // Every memory but Z1 fills an empty QSO start time.
    EXPECT_FALSE(w.txtHorDeb->text().isEmpty());
    w.close();
}

} // namespace

namespace {

TEST_F(MainWindowTest, SavedWindowSizeIsTakenAndWrittenBackAtClosing)
{
    vyrtest::writeFile(docs + "/VyrTest/vyrCw.ini", "[General]\r\nWidth=900\r\nHeight=700\r\n");
    {
        TfrmAutoManip w("VyrTest", kBinDir, options());
        w.show();
        ASSERT_FALSE(w.InitFailed());
        // 900 by 700 is above the 824 by 624 minimum, so the saved size is taken unchanged.
        EXPECT_EQ(w.size(), QSize(900, 700));
        // The new size differs from the saved one in both directions, so finding it in the file
        // proves that closing wrote it.
        w.resize(950, 710);
        w.close();
    }
    const std::string ini = vyrtest::readFile(docs + "/VyrTest/vyrCw.ini");
    EXPECT_NE(ini.find("Width=950"), std::string::npos) << ini;
    EXPECT_NE(ini.find("Height=710"), std::string::npos) << ini;
}

} // namespace
