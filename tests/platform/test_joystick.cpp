// The joystick reader on a FIFO that carries js_event records.
#include "platform/Joystick.h"
#include "platform/EnvGuard.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// The fields take 4 + 2 + 1 + 1 bytes with no padding, so an array of these is a plain run of
// 8-byte js_event records that can be written to the FIFO as raw bytes.
struct Record {
    std::uint32_t time;
    std::int16_t value;
    std::uint8_t type;
    std::uint8_t number;
};

// The reader's callback adds from another thread while the test polls the size, so both go through
// the mutex. The test reads got without it only after WaitFor.
struct Posts {
    std::mutex m;
    std::vector<std::pair<std::uint32_t, int>> got;
    void add(std::uint32_t msg, int w)
    {
        std::lock_guard<std::mutex> l(m);
        got.emplace_back(msg, w);
    }
    std::size_t size()
    {
        std::lock_guard<std::mutex> l(m);
        return got.size();
    }
    // Polls about once a millisecond and gives up after 2000 tries, so a lost post fails the test
    // instead of hanging it.
    bool awaitSize(std::size_t n)
    {
        for (int i = 0; i < 2000; ++i) {
            if (size() >= n)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
};

} // namespace

TEST(Joystick, PathAndCountFollowTheOverride)
{
    vyrtest::TempDir dir;
    vyrtest::EnvGuard env;
    env.set("VYR_JOYSTICK_DEVICE", dir.file("js"));
    EXPECT_EQ(vyr::JoystickPath(1), dir.file("js"));
    // The override names a file that is not made yet, so nothing is counted until mkfifo.
    EXPECT_EQ(vyr::JoystickCount(), 0);
    ASSERT_EQ(mkfifo(dir.file("js").c_str(), 0600), 0);
    EXPECT_EQ(vyr::JoystickCount(), 1);
    env.unset("VYR_JOYSTICK_DEVICE");
    // Joystick numbers start at 1 and device names at 0: 1 gives js0 and 3 gives js2.
    EXPECT_EQ(vyr::JoystickPath(1), "/dev/input/js0");
    EXPECT_EQ(vyr::JoystickPath(3), "/dev/input/js2");
}

TEST(Joystick, FifoRecordsKeyButtonsAndClosingReleasesThem)
{
    vyrtest::TempDir dir;
    const std::string path = dir.file("js");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    Posts posts;
    vyr::TJoystickReader reader(path, [&](std::uint32_t m, int w) { posts.add(m, w); });
    reader.Start();
    const int w = open(path.c_str(), O_WRONLY | O_CLOEXEC); // waits for the reader's open
    ASSERT_GE(w, 0);
    const Record records[] = {
        {1, 1, 0x81, 0}, // init: button 1 held at open, keys nothing
        {2, 0, 0x82, 0}, // init axis
        {3, 1, 0x01, 0}, // button 1 down
        {4, 1, 0x01, 1}, // button 2 down
        {5, 1, 0x02, 0}, // an axis moves
        {6, 1, 0x01, 5}, // button 6: not a paddle
        {7, 0, 0x01, 0}, // button 1 up
    };
    // Written in two halves so a record split across reads is reassembled.
    const char *bytes = reinterpret_cast<const char *>(records);
    // 13 bytes are the first record and 5 bytes of the second: its time and the low half of its
    // value.
    ASSERT_EQ(write(w, bytes, 13), 13);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(write(w, bytes + 13, sizeof records - 13), static_cast<ssize_t>(sizeof records - 13));
    ASSERT_TRUE(posts.awaitSize(3));
    close(w); // the device goes away with button 2 held
    ASSERT_TRUE(posts.awaitSize(4));
    reader.WaitFor();
    // The high byte is the bit of the button that changed; the low byte repeats it on a press and
    // is 0 on a release. The last pair comes from closing the FIFO, as button 2 never sent its own
    // release.
    const std::vector<std::pair<std::uint32_t, int>> want = {
        {949, 0x101}, {949, 0x202}, {951, 0x100}, {951, 0x200}};
    EXPECT_EQ(posts.got, want);
}

TEST(Joystick, StopEndsAWaitingReaderAndAMissingDeviceEndsAtOnce)
{
    vyrtest::TempDir dir;
    const std::string path = dir.file("js");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    Posts posts;
    {
        vyr::TJoystickReader reader(path, [&](std::uint32_t m, int w) { posts.add(m, w); });
        reader.Start();
        // Stop should meet a reader that is already open and waiting, as no writer ever opens this
        // FIFO.
        for (int i = 0; i < 2000 && !reader.IsOpen(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        reader.Stop();
        EXPECT_TRUE(reader.Finished());
    }
    vyr::TJoystickReader missing(dir.file("none"), [&](std::uint32_t m, int w) { posts.add(m, w); });
    missing.Start();
    missing.WaitFor();
    EXPECT_EQ(posts.size(), 0u);
}
