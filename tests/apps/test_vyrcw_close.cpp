// The built vyrCw ended from outside while it waits for the user or keys
// without end: SIGTERM, SIGINT, SIGHUP (its terminal closed) and the window
// manager's close each end it in order with exit code 0 within 2 s, no
// thread left, the text and the station data written. The test plug-in records the keying, the driver
// plug-in opens the windows and reports what it saw.
#include "support/AlsaHome.h"
#include "support/ProgramRun.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr auto kStartLimit = std::chrono::seconds(30);
// The close from outside, start to end.
constexpr auto kCloseLimit = std::chrono::seconds(2);

class VyrCwClose : public testing::Test {
protected:
    void SetUp() override
    {
        VYR_SKIP_REAL_AUDIO_UNDER_ASAN();
        exe = std::string(VYR_BIN_DIR) + "/vyrCw";
        ASSERT_TRUE(fs::exists(exe));
        env = vyrtest::ProgramEnvironment(tmp.path());
        data = tmp.file("home/Documents/VyrCW") + "/";
        fs::create_directories(data);
        env.push_back("VYR_PLUGIN_LOG=" + tmp.file("plugin.log"));
        env.push_back("VYR_DRIVER_LOG=" + tmp.file("driver.log"));
    }

    void writeSettings(const std::string &callSign)
    {
        vyrtest::writeFile(data + "vyrCw.ini", "[User]\r\nCallSign=" + callSign +
                                                   "\r\n[DefaultPathNames]\r\nPlugins=TestPlugins\r\n"
                                                   "[PluginList]\r\np1=vyrtestplugin_full.so\r\n"
                                                   "p2=vyrtestdriver.so\r\n[ManipParam]\r\nKbdSpeed=30\r\n");
        vyrtest::writeFile(data + "VyrMemo.txt", "OLD TEXT");
    }
    std::string driverLog() const
    {
        return vyrtest::readFile(tmp.file("driver.log"));
    }
    std::string pluginLog() const
    {
        return vyrtest::readFile(tmp.file("plugin.log"));
    }
    // The line of the driver's log that starts with prefix, or "".
    std::string driverLine(const std::string &prefix) const
    {
        std::istringstream in(driverLog());
        for (std::string l; std::getline(in, l);)
            if (l.rfind(prefix, 0) == 0)
                return l;
        return "";
    }

    vyrtest::TempDir tmp;
    std::string exe, data;
    std::vector<std::string> env;
};

struct CloseCase {
    const char *what;
    const char *callSign; // "Q0XXX" opens the first-start box
    const char *action;   // the driver's action
    const char *waitFor;  // in the driver's log ("modal ...") or the plug-in's ("low 1")
    int signal;           // 0: the window manager's close, done by the driver
    bool started;         // the start-up ran to its end: the text and station are written
};

void PrintTo(const CloseCase &c, std::ostream *os)
{
    *os << c.what;
}

class VyrCwCloseCases : public VyrCwClose, public testing::WithParamInterface<CloseCase> {};

TEST_P(VyrCwCloseCases, EndsInOrderWithExitCodeZero)
{
    const CloseCase &c = GetParam();
    writeSettings(c.callSign);
    env.push_back(std::string("VYR_DRIVER=") + c.action);
    // The window manager's close takes the window system's own path: a
    // private X server, no window manager, the driver sending what one sends.
    std::unique_ptr<vyrtest::XServer> x;
    if (c.signal == 0) {
        x = std::make_unique<vyrtest::XServer>();
        if (x->display().empty())
            GTEST_SKIP() << "no X server (Xvfb) to close the window through";
        env.erase(std::remove(env.begin(), env.end(), "QT_QPA_PLATFORM=offscreen"), env.end());
        env.push_back("QT_QPA_PLATFORM=xcb");
        env.push_back("DISPLAY=" + x->display());
        env.push_back("VYR_DRIVER_CLOSE=wm");
    }
    const std::string settings = vyrtest::readFile(data + "vyrCw.ini");
    vyrtest::Program p(exe, env);
    ASSERT_TRUE(p.started());
    const std::string waitFor = c.waitFor;
    const bool inPluginLog = waitFor.rfind("low", 0) == 0;
    ASSERT_TRUE(p.waitUntil(
        [&] { return (inPluginLog ? pluginLog() : driverLog()).find(waitFor) != std::string::npos; },
        kStartLimit))
        << driverLog() << pluginLog();
    if (c.signal != 0)
        p.signal(c.signal);
    const auto exitCode = p.waitExit(kCloseLimit);
    ASSERT_TRUE(exitCode.has_value()) << "still running 2 s after the close; " << driverLog();
    EXPECT_EQ(*exitCode, 0);
    // When the plug-ins are unloaded no thread of ours is left (a thread
    // is named after the one that started it until it names itself): the
    // main thread, the window system's own reader and Qt's pooled workers.
    const std::string threads = driverLine("threads");
    ASSERT_FALSE(threads.empty()) << driverLog();
    for (const char *ours : {"VyrManip", "VyrPaSnd", "VyrSndCpt", "VyrDecode", "TthrdPlugin", "VyrComIn",
                             "VyrMidiIn", "VyrJoystick", "ExternKeyer"})
        EXPECT_EQ(threads.find(ours), std::string::npos) << threads;
    // Listed in the order of their ids as text, so the main thread may stand anywhere.
    const std::string names = "," + threads.substr(threads.find(' ', std::string("threads ").size()) + 1) + ",";
    EXPECT_NE(names.find(",vyrCw,"), std::string::npos) << threads;
    if (c.started) {
        // Nothing lost: the text typed and the station data changed.
        EXPECT_EQ(vyrtest::readFile(data + "VyrMemo.txt"), "KEEP ME");
        EXPECT_NE(vyrtest::readFile(data + "vyrCw.ini").find("RigPower=5 W\r\n"), std::string::npos);
        EXPECT_NE(pluginLog().find("\nclose\n"), std::string::npos) << pluginLog();
    } else {
        // Stopped at the box: nothing was written over the user's files.
        EXPECT_EQ(vyrtest::readFile(data + "VyrMemo.txt"), "OLD TEXT");
        EXPECT_EQ(vyrtest::readFile(data + "vyrCw.ini"), settings);
    }
}

// Started as "vyrCw 2>&1 | tee log", its terminal closed: tee ends with the
// same SIGHUP, and the first line the close writes to the error output (the
// text's character that becomes "?") meets a pipe whose reader has gone.
// The write fails; the close goes on, saves, and ends with exit code 0.
TEST_F(VyrCwClose, AnErrorOutputWhoseReaderHasGoneStopsNoSave)
{
    writeSettings("F6ABC");
    env.push_back("VYR_DRIVER=choixlog");
    env.push_back("VYR_DRIVER_TEXT=KEEP ME \xD0\x96");
    int errorPipe[2];
    ASSERT_EQ(pipe2(errorPipe, O_CLOEXEC), 0);
    vyrtest::Program p(exe, env, errorPipe[1]);
    ::close(errorPipe[1]);
    ::close(errorPipe[0]);
    ASSERT_TRUE(p.started());
    ASSERT_TRUE(
        p.waitUntil([&] { return driverLog().find("modal TfrmChoixLog") != std::string::npos; }, kStartLimit))
        << driverLog();
    p.signal(SIGHUP);
    const auto exitCode = p.waitExit(kCloseLimit);
    ASSERT_TRUE(exitCode.has_value()) << "still running 2 s after the close; " << driverLog();
    EXPECT_EQ(*exitCode, 0);
    EXPECT_EQ(vyrtest::readFile(data + "VyrMemo.txt"), "KEEP ME ?");
    EXPECT_NE(vyrtest::readFile(data + "vyrCw.ini").find("RigPower=5 W\r\n"), std::string::npos);
}

// The user's own close of a text that cannot be written (its file's name is
// taken by a folder): one box names the file and the system's reason; the
// settings are saved all the same.
TEST_F(VyrCwClose, TheUsersCloseNamesTheFileItCouldNotWriteInOneBox)
{
    writeSettings("F6ABC");
    fs::remove(data + "VyrMemo.txt");
    fs::create_directories(data + "VyrMemo.txt/inside");
    env.push_back("VYR_DRIVER=close");
    vyrtest::Program p(exe, env);
    ASSERT_TRUE(p.started());
    ASSERT_TRUE(p.waitUntil([&] { return driverLine("modal").size() > 0; }, kStartLimit)) << driverLog();
    EXPECT_EQ(driverLine("modal"), "modal QMessageBox The close could not save these files:|" + data +
                                       "VyrMemo.txt (Is a directory)|What it was to save in them since the "
                                       "program started is lost.");
    // Nobody answers: a signal does, and the program ends.
    p.signal(SIGTERM);
    const auto exitCode = p.waitExit(kCloseLimit);
    ASSERT_TRUE(exitCode.has_value()) << driverLog();
    EXPECT_EQ(*exitCode, 0);
    std::istringstream lines(driverLog());
    int boxes = 0;
    for (std::string l; std::getline(lines, l);)
        boxes += l.rfind("modal", 0) == 0;
    EXPECT_EQ(boxes, 1) << driverLog();
    EXPECT_TRUE(fs::is_directory(data + "VyrMemo.txt/inside"));
    EXPECT_NE(vyrtest::readFile(data + "vyrCw.ini").find("RigPower=5 W\r\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Closes, VyrCwCloseCases,
    testing::Values(
        CloseCase{"first-start box, SIGTERM", "Q0XXX", "", "modal QMessageBox", SIGTERM, false},
        CloseCase{"first-start box, window manager", "Q0XXX", "", "modal QMessageBox", 0, false},
        CloseCase{"log selection, SIGTERM", "F6ABC", "choixlog", "modal TfrmChoixLog", SIGTERM, true},
        CloseCase{"log selection, SIGINT", "F6ABC", "choixlog", "modal TfrmChoixLog", SIGINT, true},
        CloseCase{"log selection, SIGHUP", "F6ABC", "choixlog", "modal TfrmChoixLog", SIGHUP, true},
        CloseCase{"log selection, window manager", "F6ABC", "choixlog", "modal TfrmChoixLog", 0, true},
        CloseCase{"keying a loop, SIGTERM", "F6ABC", "loop", "low 1", SIGTERM, true},
        CloseCase{"keying a loop, SIGINT", "F6ABC", "loop", "low 1", SIGINT, true},
        CloseCase{"keying a loop, SIGHUP", "F6ABC", "loop", "low 1", SIGHUP, true},
        CloseCase{"first-start box, SIGHUP", "Q0XXX", "", "modal QMessageBox", SIGHUP, false}),
    [](const testing::TestParamInfo<CloseCase> &info) {
        std::string name;
        for (const char *c = info.param.what; *c; ++c)
            if (std::isalnum(static_cast<unsigned char>(*c)))
                name += *c;
        return name;
    });

} // namespace
