/*
 * Opens Linux serial ttys by COM number and works their modem lines through ioctl. Opening and
 * listing both go through the same number-to-path mapping, so they agree on which device a number
 * means. The factory hands out a port object that owns the descriptor until Close, and failures
 * travel as errno values, not exceptions. No path is cached: the environment is read at each
 * lookup.
 */
#include "platform/SerialPort.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace vyr {

namespace {

// Set but empty counts as unset. The pointer leads into the environment, so callers use it at once
// and do not keep it.
const char *overrideDir()
{
    const char *dir = std::getenv("VYR_SERIAL_DIR");
    return dir && *dir ? dir : nullptr;
}

class TtySerialPort final : public ISerialPort {
public:
    explicit TtySerialPort(int fd) : fd_(fd) {}
    ~TtySerialPort() override { Close(); }

    int SetLine(int line, bool on) override
    {
        // Bits other than RTS and DTR are ignored. The two ioctls change only the bits given, so
        // raising RTS leaves DTR alone without a read first, and threads working different lines
        // do not undo each other.
        int bits = (line & kLineRts ? TIOCM_RTS : 0) | (line & kLineDtr ? TIOCM_DTR : 0);
        if (fd_ < 0)
            return EBADF;
        return ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bits) == 0 ? 0 : errno;
    }

    int GetLines(int &lines) override
    {
        int bits = 0;
        if (fd_ < 0)
            return EBADF;
        if (ioctl(fd_, TIOCMGET, &bits) != 0)
            return errno;
        lines = (bits & TIOCM_RTS ? kLineRts : 0) | (bits & TIOCM_DTR ? kLineDtr : 0) |
                (bits & TIOCM_CTS ? kLineCts : 0) | (bits & TIOCM_DSR ? kLineDsr : 0) |
                (bits & TIOCM_RNG ? kLineRing : 0) | (bits & TIOCM_CAR ? kLineCd : 0);
        return 0;
    }

    int Close() override
    {
        if (fd_ < 0)
            return 0;
        // The keying and PTT lines rest low also after we are gone.
        int bits = TIOCM_RTS | TIOCM_DTR;
        ioctl(fd_, TIOCMBIC, &bits);
        const int rc = ::close(fd_);
        // Cleared also when close fails: Linux has freed the number by then, and a second close
        // could hit a descriptor another thread just got.
        fd_ = -1;
        return rc == 0 ? 0 : errno;
    }

private:
    int fd_;
};

class TtyFactory final : public ISerialPortFactory {
public:
    std::unique_ptr<ISerialPort> Open(int n, int &error, int &readError) override
    {
        error = readError = 0;
        const std::string path = ComPortPath(n);
        if (path.empty()) {
            error = ENOENT;
            return nullptr;
        }
        // Without O_NONBLOCK the open could wait for a carrier; O_NOCTTY keeps the tty from
        // becoming our controlling terminal.
        const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            error = errno;
            return nullptr;
        }
        // Not shared: TIOCEXCL keeps other users out, flock also keeps out a
        // second opener running as root, whom TIOCEXCL lets through.
        ioctl(fd, TIOCEXCL);
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            // errno is read before close can overwrite it.
            error = errno == EWOULDBLOCK ? EBUSY : errno;
            ::close(fd);
            return nullptr;
        }
        auto port = std::make_unique<TtySerialPort>(fd);
        // Opening raised RTS and DTR: drop them before anything else, so the
        // transmitter is never keyed by the open itself.
        port->SetLine(kLineRts | kLineDtr, false);
        termios t{};
        if (tcgetattr(fd, &t) != 0)
            readError = errno;
        cfmakeraw(&t);
        cfsetispeed(&t, B9600);
        cfsetospeed(&t, B9600);
        // The character size is a field of several bits, so it is cleared before CS8 goes in.
        // CLOCAL ignores the carrier line. HUPCL has the kernel lower the modem lines at the last
        // close, so also when the process dies without Close.
        t.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
        t.c_cflag |= CS8 | CLOCAL | CREAD | HUPCL;
        if (tcsetattr(fd, TCSANOW, &t) != 0)
            error = errno;
        return port;
    }

    std::vector<int> Present() override
    {
        std::vector<int> out;
        struct stat st{};
        for (int n = 1; n <= kComPortCount; ++n) {
            const std::string path = ComPortPath(n);
            if (overrideDir()) {
                // lstat counts a link even when its target is gone.
                if (lstat(path.c_str(), &st) == 0)
                    out.push_back(n);
                continue;
            }
            // A ttyS slot without a UART behind it reads type 0.
            const std::string name = path.substr(5);
            // name is the path without "/dev/": COM7 gives ttyUSB2.
            if (stat(("/sys/class/tty/" + name).c_str(), &st) != 0)
                continue;
            if (n <= 4) {
                std::ifstream type("/sys/class/tty/" + name + "/type");
                int kind = 0;
                if (!(type >> kind) || kind == 0)
                    continue;
            }
            out.push_back(n);
        }
        return out;
    }
};

} // namespace

std::string ComPortPath(int n)
{
    if (n < 1 || n > kComPortCount)
        return {};
    // Comes after the range check, so numbers outside the table give an empty path here too.
    if (const char *dir = overrideDir())
        return std::string(dir) + "/COM" + std::to_string(n);
    if (n <= 4)
        return "/dev/ttyS" + std::to_string(n - 1);
    if (n <= 20)
        return "/dev/ttyUSB" + std::to_string(n - 5);
    return "/dev/ttyACM" + std::to_string(n - 21);
}

ISerialPortFactory &systemSerialPorts()
{
    static TtyFactory factory;
    return factory;
}

} // namespace vyr
