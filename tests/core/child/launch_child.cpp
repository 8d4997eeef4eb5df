// A small console program for the program-runner tests. Modes:
//   bytes N      writes N bytes of a known pattern to standard output
//   split        writes "out-1" "out-2" on standard output and "err-1" on error
//   echo         copies standard input to standard output until its end
//   silent       writes nothing
//   exit N       ends with status N
//   hang         never ends on its own
//   signal N     ends by signal N, as a crash or a kill would end it
//   sigpipe      writes "default" or "ignored": how it found SIGPIPE
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

static void writeAll(int fd, const char *data, size_t n)
{
    while (n > 0) {
        ssize_t w = ::write(fd, data, n);
        if (w <= 0)
            std::exit(3);
        data += w;
        n -= static_cast<size_t>(w);
    }
}

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    std::string mode = argv[1];
    if (mode == "bytes" && argc > 2) {
        long n = std::atol(argv[2]);
        std::string block;
        for (long i = 0; i < n; ++i)
            block += static_cast<char>('A' + (i * 7 + i / 26) % 26);
        // Several writes so the reader sees the data in more than one piece.
        size_t pos = 0;
        while (pos < block.size()) {
            size_t piece = std::min<size_t>(4096, block.size() - pos);
            writeAll(1, block.data() + pos, piece);
            pos += piece;
        }
        return 0;
    }
    if (mode == "split") {
        writeAll(1, "out-1\n", 6);
        writeAll(2, "err-1\n", 6);
        writeAll(1, "out-2\n", 6);
        return 0;
    }
    if (mode == "echo") {
        char buf[8192];
        ssize_t n;
        while ((n = ::read(0, buf, sizeof buf)) > 0)
            writeAll(1, buf, static_cast<size_t>(n));
        return 0;
    }
    if (mode == "silent")
        return 0;
    if (mode == "hang")
        for (;;)
            ::pause();
    if (mode == "signal" && argc > 2) {
        // A crash leaves no core file behind in the test's folder.
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::signal(std::atoi(argv[2]), SIG_DFL);
        ::raise(std::atoi(argv[2]));
        return 3;
    }
    if (mode == "sigpipe") {
        struct sigaction now {};
        sigaction(SIGPIPE, nullptr, &now);
        const char *said = now.sa_handler == SIG_IGN ? "ignored" : "default";
        writeAll(1, said, std::strlen(said));
        return 0;
    }
    if (mode == "exit" && argc > 2)
        return std::atoi(argv[2]);
    return 2;
}
