// Starts the built vyrCw (offscreen, private HOME and runtime folder) and
// checks the single-instance hand-over and the shutdown on signals.
#include "support/AlsaHome.h"
#include "support/ProgramRun.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vyrtest::Program;

namespace {

constexpr auto kStartLimit = std::chrono::seconds(30);

class VyrCwEntry : public testing::Test {
protected:
    void SetUp() override
    {
        // Start-up opens a sound input; the only one here is ALSA's null device.
        VYR_SKIP_REAL_AUDIO_UNDER_ASAN();
        builtExe = std::string(VYR_BIN_DIR) + "/vyrCw";
        ASSERT_TRUE(fs::exists(builtExe));
        env = vyrtest::ProgramEnvironment(tmp.path());
    }

    // A program folder of our own: a copy of vyrCw with its language files
    // and, unless dataPath is null, a dataPath.ini naming it.
    std::string programFolder(const std::string &name, const char *dataPath)
    {
        const fs::path folder = tmp.path() / name;
        fs::create_directories(folder);
        fs::copy_file(builtExe, folder / "vyrCw", fs::copy_options::overwrite_existing);
        // The language files come with every install; without them start-up
        // stops at a "File not found" box.
        for (const char *shipped : {"vyrCwL.ini", "VyrMsgL.ini", "VyrLogL.ini"})
            fs::copy_file(fs::path(VYR_BIN_DIR) / shipped, folder / shipped,
                          fs::copy_options::overwrite_existing);
        if (dataPath)
            vyrtest::writeFile((folder / "dataPath.ini").string(),
                               std::string("[General]\r\nDataPath=") + dataPath + "\r\n");
        return (folder / "vyrCw").string();
    }

    // Socket files in the runtime folder whose name starts with prefix.
    int listening(const std::string &prefix)
    {
        int n = 0;
        std::error_code ec;
        for (const auto &e : fs::directory_iterator(tmp.path() / "run" / "vyrcw", ec)) {
            const std::string f = e.path().filename().string();
            if (f.rfind(prefix + "-", 0) == 0 && f.size() > 5 && f.substr(f.size() - 5) == ".sock")
                ++n;
        }
        return n;
    }

    // Waits until a copy for prefix listens, or it ended, or time is up.
    bool awaitListening(Program &p, const std::string &prefix)
    {
        const auto deadline = Clock::now() + kStartLimit;
        while (Clock::now() < deadline) {
            if (listening(prefix) > 0)
                return true;
            if (!p.running())
                return false;
            p.waitExit(std::chrono::milliseconds(10));
        }
        return false;
    }

    vyrtest::TempDir tmp;
    std::string builtExe;
    std::vector<std::string> env;
};

} // namespace

TEST_F(VyrCwEntry, SecondStartHandsOverAndExitsZeroThenSigtermEndsTheFirst)
{
    const std::string exe = programFolder("prog", "VyrCW");
    Program first(exe, env);
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(awaitListening(first, "VyrCW"));

    Program second(exe, env);
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.waitExit(kStartLimit), std::optional<int>(0));
    EXPECT_TRUE(first.running());
    EXPECT_EQ(listening("VyrCW"), 1);

    first.signal(SIGTERM);
    EXPECT_EQ(first.waitExit(kStartLimit), std::optional<int>(0));
    // The data folder's parent, the documents folder, was made on the way.
    EXPECT_TRUE(fs::is_directory(tmp.path() / "home" / "Documents"));
}

TEST_F(VyrCwEntry, OtherDataPathRunsAlongsideAndSigintEndsIt)
{
    Program main(programFolder("prog", "VyrCW"), env);
    ASSERT_TRUE(awaitListening(main, "VyrCW"));
    Program other(programFolder("other", "Test"), env);
    ASSERT_TRUE(awaitListening(other, "Test"));
    EXPECT_TRUE(main.running());
    EXPECT_TRUE(other.running());
    other.signal(SIGINT);
    EXPECT_EQ(other.waitExit(kStartLimit), std::optional<int>(0));
    main.signal(SIGTERM);
    EXPECT_EQ(main.waitExit(kStartLimit), std::optional<int>(0));
}

TEST_F(VyrCwEntry, MissingDataPathIniMeansVyrCW)
{
    // A copy without dataPath.ini and one whose file lacks the key both use
    // "VyrCW": the second of them hands over.
    Program first(programFolder("bare", nullptr), env);
    ASSERT_TRUE(awaitListening(first, "VyrCW"));
    const std::string noKey = programFolder("nokey", nullptr);
    vyrtest::writeFile(tmp.file("nokey/dataPath.ini"), "[General]\r\nOther=1\r\n");
    Program second(noKey, env);
    EXPECT_EQ(second.waitExit(kStartLimit), std::optional<int>(0));
    EXPECT_TRUE(first.running());
    first.signal(SIGTERM);
    EXPECT_EQ(first.waitExit(kStartLimit), std::optional<int>(0));
}

namespace {

// The dit events ("high 0 <stamp> ...") of a plug-in log, their stamps [ns].
std::vector<long long> ditStamps(const std::string &log)
{
    std::vector<long long> out;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string kind;
        int event = -1;
        long long stamp = 0;
        if (fields >> kind >> event >> stamp && kind == "high" && event == 0)
            out.push_back(stamp);
    }
    return out;
}

long long monotonicNowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

} // namespace

TEST_F(VyrCwEntry, HeldDitPaddleOnAJoystickFifoKeysDitsAndClosingWhileHeldIsQuick)
{
    const std::string docs = tmp.file("docs");
    fs::create_directories(docs + "/VyrCW");
    fs::create_directories(tmp.path() / "com");
    vyrtest::writeFile(docs + "/VyrCW/vyrCw.ini", "[DefaultPathNames]\r\nPlugins=TestPlugins\r\n"
                                                  "[PluginList]\r\np1=vyrtestplugin_full.so\r\n"
                                                  "[ManipParam]\r\nSpeed=20\r\nManip_Com_Port=0\r\n");
    const std::string log = tmp.file("plugin.log");
    const std::string js = tmp.file("js.fifo");
    ASSERT_EQ(mkfifo(js.c_str(), 0600), 0);
    // In place of the test process's own device folders.
    for (const std::string &e : {"XDG_DOCUMENTS_DIR=" + docs, "VYR_PLUGIN_LOG=" + log,
                                 "VYR_JOYSTICK_DEVICE=" + js, "VYR_SERIAL_DIR=" + tmp.file("com")}) {
        const std::string name = e.substr(0, e.find('=') + 1);
        std::erase_if(env, [&](const std::string &kv) { return kv.rfind(name, 0) == 0; });
        env.push_back(e);
    }
    Program p(builtExe, env);
    ASSERT_TRUE(p.started());

    // Started once the plug-in is loaded and the joystick reader has the FIFO open.
    int fd = -1;
    auto deadline = Clock::now() + kStartLimit;
    while (fd < 0 && Clock::now() < deadline && p.running()) {
        if (vyrtest::readFile(log).find("init") != std::string::npos)
            fd = open(js.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); // ENXIO until a reader is there
        if (fd < 0)
            p.waitExit(std::chrono::milliseconds(10));
    }
    ASSERT_GE(fd, 0) << "no reader on the joystick FIFO; plug-in log: " << vyrtest::readFile(log);
    const unsigned char ditDown[8] = {0, 0, 0, 0, 1, 0, 0x01, 0};
    const unsigned char ditUp[8] = {0, 0, 0, 0, 0, 0, 0x01, 0};

    // Held: dits of 60 ms at 20 wpm, one every 120 ms.
    ASSERT_EQ(write(fd, ditDown, 8), 8);
    deadline = Clock::now() + std::chrono::seconds(10);
    while (ditStamps(vyrtest::readFile(log)).size() < 8 && Clock::now() < deadline)
        p.waitExit(std::chrono::milliseconds(20));
    ASSERT_EQ(write(fd, ditUp, 8), 8);
    const long long releasedNs = monotonicNowNs();
    // Released: what was started may end; nothing starts after one dit period.
    p.waitExit(std::chrono::milliseconds(600));
    ASSERT_TRUE(p.running());
    const std::vector<long long> held = ditStamps(vyrtest::readFile(log));
    ASSERT_GE(held.size(), 8u);
    std::vector<double> gapsMs;
    for (std::size_t i = 1; i < held.size(); ++i)
        gapsMs.push_back((held[i] - held[i - 1]) / 1e6);
    // Wall-clock figures on a shared machine: the bounds catch a wrong rhythm
    // (dits at the dit length, or twice the period), not scheduling jitter,
    // which the keying benchmark measures.
    double sum = 0;
    for (double g : gapsMs) {
        EXPECT_GT(g, 90.0);
        sum += g;
    }
    EXPECT_NEAR(sum / gapsMs.size(), 130.0, 30.0);
    RecordProperty("ditGapsMs", std::to_string(sum / gapsMs.size()) + " mean, " +
                                    std::to_string(*std::min_element(gapsMs.begin(), gapsMs.end())) + " min, " +
                                    std::to_string(*std::max_element(gapsMs.begin(), gapsMs.end())) + " max");
    EXPECT_LT(held.back(), releasedNs + 240000000LL) << "a dit started after the release";
    EXPECT_NE(vyrtest::readFile(log).find("high 0 " + std::to_string(held[0]) + " 240 0"), std::string::npos);

    // Held again, then the program is closed with the paddle down.
    ASSERT_EQ(write(fd, ditDown, 8), 8);
    deadline = Clock::now() + std::chrono::seconds(10);
    while (ditStamps(vyrtest::readFile(log)).size() < held.size() + 2 && Clock::now() < deadline)
        p.waitExit(std::chrono::milliseconds(20));
    ASSERT_GE(ditStamps(vyrtest::readFile(log)).size(), held.size() + 2);
    const auto closing = Clock::now();
    p.signal(SIGTERM);
    EXPECT_EQ(p.waitExit(std::chrono::milliseconds(1000)), std::optional<int>(0));
    const auto closeTime = Clock::now() - closing;
    EXPECT_LT(closeTime, std::chrono::seconds(1));
    RecordProperty("closeMs", std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(closeTime).count()));
    close(fd);
    EXPECT_NE(vyrtest::readFile(log).find("close"), std::string::npos);
}
