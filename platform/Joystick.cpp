/*
 * Turns a stream of 8-byte joystick records into button messages on a thread of its own. Execute
 * gathers bytes into records and hands button changes to Button, which compares them with held_
 * and posts only real changes through post_. Stop sets the terminate flag and then writes to the
 * wake pipe, so a poll without a timeout returns at once. If the device cannot be opened, the
 * thread ends without posting anything.
 */
#include "platform/Joystick.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vyr {

namespace {

constexpr std::uint32_t kJoyDown = 949, kJoyUp = 951;

// struct js_event of <linux/joystick.h>.
struct JsEvent {
    std::uint32_t time;  // [ms]
    std::int16_t value;  // button: 1 pressed, 0 released
    std::uint8_t type;   // 0x01 button, 0x02 axis, 0x80 init flag
    std::uint8_t number; // button or axis number
};
static_assert(sizeof(JsEvent) == 8);

const char *overridePath()
{
    const char *p = std::getenv("VYR_JOYSTICK_DEVICE");
    return p && *p ? p : nullptr;
}

} // namespace

std::string JoystickPath(int port)
{
    if (const char *p = overridePath())
        return p;
    // Ports count from 1 and device files from 0: port 2 gives js1, while port 1, 0 or -3 gives
    // js0.
    return "/dev/input/js" + std::to_string(port < 1 ? 0 : port - 1);
}

int JoystickCount()
{
    struct stat st{};
    if (const char *p = overridePath())
        return stat(p, &st) == 0 ? 1 : 0;
    int count = 0;
    if (DIR *d = opendir("/dev/input")) {
        while (dirent *e = readdir(d))
            if (std::string(e->d_name).rfind("js", 0) == 0)
                ++count;
        closedir(d);
    }
    return count;
}

TJoystickReader::TJoystickReader(std::string path, PostFn post) : path_(std::move(path)), post_(std::move(post))
{
    SetName("VyrJoystick");
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0)
        wake_[0] = wake_[1] = -1;
}

TJoystickReader::~TJoystickReader()
{
    // The thread uses post_ and the wake pipe, so it has to end before either goes away.
    Stop();
    for (int fd : wake_)
        if (fd >= 0)
            close(fd);
}

void TJoystickReader::Stop()
{
    Terminate();
    if (wake_[1] >= 0) {
        const char b = 1;
        [[maybe_unused]] ssize_t n = write(wake_[1], &b, 1);
    }
    WaitFor();
}

void TJoystickReader::Button(int number, bool down)
{
    if (number < 0 || number > 1)
        return;
    const int bit = 1 << number;
    // A repeated state posts nothing. A button already down at open has no bit here, so its
    // release is dropped too.
    if (down == ((held_ & bit) != 0))
        return;
    held_ = down ? held_ | bit : held_ & ~bit;
    // For number 1 the bit is 2: down posts 0x202, up posts 0x200.
    if (down)
        post_(kJoyDown, bit | (bit << 8));
    else
        post_(kJoyUp, bit << 8);
}

void TJoystickReader::Execute()
{
    const int fd = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    open_ = true;
    unsigned char buffer[sizeof(JsEvent)];
    std::size_t have = 0;
    bool lost = false;
    while (!Terminated() && !lost) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // Without a wake pipe, poll returns every 100 ms so that Terminated() is still checked.
        if (poll(fds, wake_[0] >= 0 ? 2 : 1, wake_[0] >= 0 ? -1 : 100) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents & POLLIN) {
            // A read may return part of a record; the rest is appended on later rounds until all 8
            // bytes are there.
            const ssize_t n = read(fd, buffer + have, sizeof buffer - have);
            if (n == 0) {
                lost = true; // the writer of a FIFO closed it
            } else if (n < 0) {
                lost = errno != EAGAIN && errno != EINTR;
            } else {
                have += static_cast<std::size_t>(n);
                if (have == sizeof buffer) {
                    have = 0;
                    JsEvent e;
                    std::memcpy(&e, buffer, sizeof e);
                    // Init records state what is held at open; only changes key.
                    if ((e.type & 0x80) == 0 && (e.type & 0x01))
                        Button(e.number, e.value != 0);
                }
            }
        } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            // Reached only when no input is waiting, so records queued before a hang-up are still
            // handled.
            lost = true;
        }
    }
    // Unplugged or stopped: nothing stays pressed.
    Button(0, false);
    Button(1, false);
    close(fd);
    open_ = false;
}

} // namespace vyr
