/*
 * Checks that one copy of a program holds a lock and a listening socket, that later copies can
 * reach it, and that stray input never counts as an activation. Nearly all tests work on real Unix
 * sockets below a temporary runtime folder. Where a client must be answered, it runs on a second
 * thread while the test thread plays the first copy and serves the socket. The remaining tests
 * cover leftovers of an ended copy, the choice of folder and the mapping of data paths to file
 * names.
 */
#include "EnvGuard.h"
#include "platform/SingleInstance.h"
#include "support/TempDir.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <poll.h>
#include <random>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;
using vyr::SingleInstance;

namespace {

class SingleInstanceTest : public testing::Test {
protected:
    // The environment must point at the temporary folder before a SingleInstance acquires, or the
    // test would meet a copy really running for this user.
    void SetUp() override { env.set("XDG_RUNTIME_DIR", tmp.path().string()); }

    // Serves the first copy's socket until the future is ready or 5 s pass.
    template <class T> int serveUntil(SingleInstance &first, std::future<T> &done, int &activations)
    {
        // A steady clock keeps the limit right even if the system time is changed during the test.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int served = 0;
        // The zero wait only asks for the state. The future must come from std::launch::async: a
        // deferred one never reports ready, and the loop would run to the deadline.
        while (done.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd p{first.listenFd(), POLLIN, 0};
            // The short 5 ms time-out brings the loop back to look at the future even when no
            // client connects.
            if (poll(&p, 1, 5) > 0)
                served += first.handlePending([&] { ++activations; });
        }
        return served;
    }

    // A raw client that sends bytes and reports what came back.
    static std::string rawClient(const std::string &path, const std::string &bytes)
    {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // One byte less than the array is copied, so the zero from the initialisation above always
        // ends the path.
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        std::string reply;
        if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) {
            if (!bytes.empty())
                (void)!write(fd, bytes.data(), bytes.size());
            // Closes only the sending half. The server sees the end of the input, while the reply
            // can still be read below.
            shutdown(fd, SHUT_WR);
            char buf[32];
            ssize_t n;
            while ((n = read(fd, buf, sizeof buf)) > 0)
                reply.append(buf, static_cast<size_t>(n));
        } else {
            // Differs from an empty reply, so a test expecting "" fails if the client never got
            // through.
            reply = "<no connection>";
        }
        close(fd);
        return reply;
    }

    vyrtest::TempDir tmp;
    vyrtest::EnvGuard env;
};

} // namespace

TEST_F(SingleInstanceTest, SecondSeesFirstAndItsActivationArrives)
{
    SingleInstance first("VyrCW");
    ASSERT_TRUE(first.acquire());
    ASSERT_GE(first.listenFd(), 0);
    // The folder is named vyrcw whatever name the instance gets; FolderChoice passes another name
    // and expects the same folder.
    EXPECT_EQ(first.folder(), tmp.file("vyrcw"));
    struct stat st {};
    ASSERT_EQ(stat(first.folder().c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: access for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    SingleInstance second("VyrCW");
    EXPECT_FALSE(second.acquire());
    EXPECT_FALSE(second.isFirst());
    EXPECT_EQ(second.listenFd(), -1);

    // Needs a thread of its own, because the test thread has to serve the first copy meanwhile.
    auto done = std::async(std::launch::async, [&] { return second.activateFirst(5000); });
    int activations = 0;
    EXPECT_EQ(serveUntil(first, done, activations), 1);
    EXPECT_TRUE(done.get());
    EXPECT_EQ(activations, 1);
}

TEST_F(SingleInstanceTest, OtherDataPathRunsAlongside)
{
    SingleInstance first("VyrCW");
    ASSERT_TRUE(first.acquire());
    SingleInstance other("Test");
    EXPECT_TRUE(other.acquire());
    EXPECT_NE(first.socketPath(), other.socketPath());
}

TEST_F(SingleInstanceTest, WrongMessagesAreIgnored)
{
    SingleInstance first("VyrCW");
    ASSERT_TRUE(first.acquire());
    struct Row {
        const char *what;
        std::string bytes;
    };
    const Row rows[] = {
        {"another word", "hello\n"},         {"prefix only", "activ"},
        {"no line end", "activate"},         {"nothing at all", ""},
        {"a longer line", "activate-now\n"},
    };
    for (const Row &r : rows) {
        auto reply = std::async(std::launch::async, [&] { return rawClient(first.socketPath(), r.bytes); });
        int activations = 0;
        serveUntil(first, reply, activations);
        // An empty reply proves two things: the client did connect, and it was sent nothing back.
        EXPECT_EQ(reply.get(), "") << r.what;
        EXPECT_EQ(activations, 0) << r.what;
    }
}

TEST_F(SingleInstanceTest, RandomBytesNeverActivate)
{
    const unsigned seed = std::random_device{}();
    // Printed so that a failing run can be repeated by putting this seed in place of the random
    // one.
    std::printf("single instance fuzz seed %u\n", seed);
    std::mt19937 rng(seed);
    SingleInstance first("VyrCW");
    ASSERT_TRUE(first.acquire());
    const std::string valid = SingleInstance::kActivate;
    for (int i = 0; i < 40; ++i) {
        std::string bytes(rng() % 24, '\0');
        // About a quarter of the bytes come from the valid message, which makes near misses
        // likelier than pure noise would. Lengths run from 0 to 23.
        for (char &c : bytes)
            c = static_cast<char>(rng() % 4 == 0 ? valid[rng() % valid.size()] : rng());
        // Chance may build the real message, which would rightly activate.
        if (bytes == valid)
            continue;
        auto reply = std::async(std::launch::async, [&] { return rawClient(first.socketPath(), bytes); });
        int activations = 0;
        serveUntil(first, reply, activations);
        EXPECT_EQ(reply.get(), "") << "seed " << seed << " case " << i;
        EXPECT_EQ(activations, 0) << "seed " << seed << " case " << i;
    }
}

TEST_F(SingleInstanceTest, LockIsReleasedWithTheFirstCopyAndStaleSocketReplaced)
{
    std::string socketPath;
    {
        SingleInstance first("VyrCW");
        ASSERT_TRUE(first.acquire());
        socketPath = first.socketPath();
    }
    // A socket file left over by a crashed copy.
    {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
        // Binding creates the socket file and fails if the path exists, so this also shows that
        // the first copy removed its own. Closing the descriptor afterwards leaves the file behind
        // with nobody listening.
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        close(fd);
    }
    SingleInstance again("VyrCW");
    EXPECT_TRUE(again.acquire());
    EXPECT_GE(again.listenFd(), 0);
}

TEST_F(SingleInstanceTest, LockHolderThatDoesNotListenIsGivenUpOnAtTheDeadline)
{
    SingleInstance holder("VyrCW");
    ASSERT_TRUE(holder.acquire());
    ASSERT_EQ(unlink(holder.socketPath().c_str()), 0); // holds the lock, takes no calls
    SingleInstance caller("VyrCW");
    EXPECT_FALSE(caller.acquire());
    EXPECT_FALSE(caller.activateFirst(50));
}

TEST_F(SingleInstanceTest, FolderChoice)
{
    struct Row {
        const char *what;
        std::function<void()> prepare;
        bool underRuntime;
    };
    // Each prepare step runs on a clean folder, before the instance exists. The flag tells whether
    // vyrcw below the runtime folder or the fallback in /tmp must be chosen.
    const Row rows[] = {
        {"runtime folder used", [] {}, true},
        {"loose permissions are tightened",
         [&] {
             fs::create_directories(tmp.path() / "vyrcw");
             // A separate chmod is needed because the umask would cut the mode given at creation.
             chmod(tmp.file("vyrcw").c_str(), 0777);
         },
         true},
        {"a link instead of the folder is refused",
         [&] {
             fs::create_directories(tmp.path() / "elsewhere");
             fs::create_symlink(tmp.path() / "elsewhere", tmp.path() / "vyrcw");
         },
         false},
        {"no runtime folder falls back to /tmp", [&] { env.unset("XDG_RUNTIME_DIR"); }, false},
        {"relative runtime folder falls back", [&] { env.set("XDG_RUNTIME_DIR", "relative"); }, false},
    };
    for (const Row &r : rows) {
        // For a link this removes the link alone, not its target, hence the second call for
        // elsewhere.
        fs::remove_all(tmp.path() / "vyrcw");
        fs::remove_all(tmp.path() / "elsewhere");
        // The last two rows change the variable, so it is set anew for each row.
        env.set("XDG_RUNTIME_DIR", tmp.path().string());
        r.prepare();
        // The /tmp folder is shared by all processes of this user; the process id keeps parallel
        // test runs from competing for one lock.
        SingleInstance si("FolderChoice" + std::to_string(getpid()));
        EXPECT_TRUE(si.acquire()) << r.what;
        if (r.underRuntime) {
            EXPECT_EQ(si.folder(), tmp.file("vyrcw")) << r.what;
            struct stat st {};
            // Unlike stat, lstat doesn't follow links, so a link left in place would show its own
            // mode here.
            ASSERT_EQ(lstat(si.folder().c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0700u) << r.what;
        } else {
            EXPECT_EQ(si.folder(), "/tmp/vyrcw-" + std::to_string(getuid())) << r.what;
        }
    }
}

TEST(SingleInstanceName, DataPathsBecomeSafeDistinctFileNames)
{
    // Holds pairs that a careless mapping would merge: names differing only in case, and a/b
    // beside a_b, which collide if a slash simply becomes an underscore.
    const std::string paths[] = {"VyrCW",
                                 "vyrcw",
                                 "Test",
                                 "../../etc/x",
                                 "a/b",
                                 "a_b",
                                 "..",
                                 ".",
                                 "",
                                 std::string("caf\xe9", 4),
                                 std::string(200, 'z')};
    std::set<std::string> names;
    for (const std::string &p : paths) {
        const std::string n = SingleInstance::fileNameFor(p);
        EXPECT_EQ(n.find('/'), std::string::npos) << p;
        EXPECT_NE(n[0], '.') << p;
        EXPECT_LE(n.size(), 57u) << p;
        names.insert(n);
    }
    // A set drops duplicates, so equal counts mean that no two paths share a name.
    EXPECT_EQ(names.size(), std::size(paths));
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(SingleInstance::fileNameFor("VyrCW").rfind("VyrCW-", 0), 0u);
}
