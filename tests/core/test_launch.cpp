#include "core/Launch.h"

#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

// Collects what the runner hands over; one per test.
struct Collector {
    TLaunch launch;
    std::string out, err;
    std::vector<std::uint32_t> outPieces;
    int pumps = 0;
    int inputAsks = 0;
    std::string input;
    std::vector<std::pair<std::string, std::string>> boxes;

    Collector()
    {
        launch.outputCallback = [](void *u) {
            auto *c = static_cast<Collector *>(u);
            EXPECT_EQ(c->launch.outputBuffer[c->launch.outputCount], '\0');
            c->out.append(c->launch.outputBuffer, c->launch.outputCount);
            c->outPieces.push_back(c->launch.outputCount);
            return 0;
        };
        launch.outputUser = this;
        launch.errorCallback = [](void *u) {
            auto *c = static_cast<Collector *>(u);
            c->err.append(c->launch.outputBuffer, c->launch.outputCount);
            return 0;
        };
        launch.errorUser = this;
        launch.pumpCallback = [](void *u) { return ++static_cast<Collector *>(u)->pumps; };
        launch.pumpUser = this;
        launch.inputCallback = [](void *u) {
            auto *c = static_cast<Collector *>(u);
            ++c->inputAsks;
            c->launch.inputData = c->input.data();
            return static_cast<int>(c->input.size());
        };
        launch.inputUser = this;
        launch.messageCallback = [](void *u, const std::string &caption, const std::string &text) {
            static_cast<Collector *>(u)->boxes.emplace_back(caption, text);
        };
        launch.messageUser = this;
    }

    int run(std::vector<std::string> args)
    {
        args.insert(args.begin(), VYR_LAUNCH_CHILD);
        launch.SetCommandLine(args);
        return launch.Run();
    }
};

std::string pattern(long n)
{
    std::string s;
    for (long i = 0; i < n; ++i)
        s += static_cast<char>('A' + (i * 7 + i / 26) % 26);
    return s;
}

} // namespace

TEST(Launch, LargeOutputArrivesWholeAndInOrder)
{
    Collector c;
    ASSERT_EQ(c.run({"bytes", "100000"}), 0);
    EXPECT_EQ(c.out.size(), 100000u);
    EXPECT_EQ(c.out, pattern(100000));
    EXPECT_TRUE(c.err.empty());
    for (auto piece : c.outPieces) {
        EXPECT_GT(piece, 0u);
        EXPECT_LE(piece, 32767u);
    }
    EXPECT_GE(c.pumps, 1) << "window events are processed while the child runs";
    EXPECT_FALSE(c.launch.running);
    EXPECT_TRUE(c.launch.inputWritten);
}

TEST(Launch, ErrorAndOutputStayApart)
{
    Collector c;
    ASSERT_EQ(c.run({"split"}), 0);
    EXPECT_EQ(c.out, "out-1\nout-2\n");
    EXPECT_EQ(c.err, "err-1\n");
}

TEST(Launch, SilentChildCallsNoOutputCallback)
{
    Collector c;
    ASSERT_EQ(c.run({"silent"}), 0);
    EXPECT_TRUE(c.outPieces.empty());
    EXPECT_TRUE(c.err.empty());
    EXPECT_GE(c.inputAsks, 1);
    EXPECT_GE(c.pumps, 1) << "even a child that ends at once lets window events run";
}

TEST(Launch, InputIsWrittenOnceAndClosed)
{
    // The echo child reads to the end of its input: it ends only when the
    // runner closes the pipe after writing. 200000 bytes exceed every pipe
    // buffer, so reading and writing must interleave.
    Collector c;
    c.input = pattern(200000);
    ASSERT_EQ(c.run({"echo"}), 0);
    EXPECT_EQ(c.out, c.input);
    EXPECT_EQ(c.launch.inputCount, 200000u);
}

TEST(Launch, NothingToWriteStillEndsTheInput)
{
    Collector c; // input empty: the callback answers 0
    ASSERT_EQ(c.run({"echo"}), 0);
    EXPECT_TRUE(c.out.empty());
    EXPECT_TRUE(c.launch.inputWritten);
}

TEST(Launch, ChildExitStatusDoesNotMatter)
{
    Collector c;
    EXPECT_EQ(c.run({"exit", "7"}), 0);
}

// A crash or a kill is told apart from an exit status, and one run's end
// does not stick to the next run of the same runner.
TEST(Launch, HowTheChildEndedIsTold)
{
    struct Case {
        std::vector<std::string> args;
        int exitCode, exitSignal;
    } cases[] = {
        {{"exit", "0"}, 0, 0},
        {{"signal", std::to_string(SIGSEGV)}, -1, SIGSEGV},
        {{"exit", "7"}, 7, 0},
        {{"signal", std::to_string(SIGTERM)}, -1, SIGTERM},
        {{"signal", std::to_string(SIGKILL)}, -1, SIGKILL},
        {{"silent"}, 0, 0},
    };
    Collector c;
    for (const Case &k : cases) {
        ASSERT_EQ(c.run(k.args), 0) << k.args[0] << " " << k.args.back();
        EXPECT_EQ(c.launch.exitCode, k.exitCode) << k.args[0] << " " << k.args.back();
        EXPECT_EQ(c.launch.exitSignal, k.exitSignal) << k.args[0] << " " << k.args.back();
    }
}

TEST(Launch, ProgramThatCannotStartGivesMinus4)
{
    struct Row {
        const char *what;
        std::vector<std::string> args;
    } rows[] = {
        {"missing program", {"/nonexistent/folder/filtText"}},
        {"empty command line", {}},
        {"a folder, not a program", {"/"}},
    };
    for (auto &row : rows) {
        Collector c;
        c.launch.SetCommandLine(row.args);
        EXPECT_EQ(c.launch.Run(), -4) << row.what;
        EXPECT_FALSE(c.launch.running) << row.what;
        ASSERT_EQ(c.boxes.size(), 2u) << row.what;
        EXPECT_EQ(c.boxes[0].first, "Erreur") << row.what;
        EXPECT_EQ(c.boxes[1].second, "Impossible d'ex\xE9"
                                     "cuter le programme")
            << row.what;
        EXPECT_NE(c.launch.lastError.find("Impossible"), std::string::npos) << row.what;
        // The same object runs a good program afterwards.
        c.boxes.clear();
        EXPECT_EQ(c.run({"split"}), 0) << row.what;
        EXPECT_EQ(c.out, "out-1\nout-2\n") << row.what;
    }
}

TEST(Launch, ArgumentsReachTheChildUntouched)
{
    // No shell: quotes, blanks and semicolons are plain bytes of one argument.
    Collector c;
    ASSERT_EQ(c.run({"bytes", "5; echo injected"}), 0);
    EXPECT_EQ(c.out, pattern(5));
}

TEST(Launch, ChildThatNeverReadsItsInputDoesNotEndUs)
{
    // The child ends without reading: the rest of the input meets a closed
    // pipe. That is one error box, not a SIGPIPE that ends the program.
    Collector c;
    c.input = pattern(300000);
    ASSERT_EQ(c.run({"silent"}), 0);
    ASSERT_EQ(c.boxes.size(), 1u);
    EXPECT_EQ(c.boxes[0].first, "Erreur");
    EXPECT_FALSE(c.boxes[0].second.empty());
}

TEST(Launch, TheChildFindsSigpipeAsAShellGivesItThoughWeIgnoreIt)
{
    struct sigaction ignore {
    }, before{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &before);
    Collector c;
    const int r = c.run({"sigpipe"});
    sigaction(SIGPIPE, &before, nullptr);
    ASSERT_EQ(r, 0);
    EXPECT_EQ(c.out, "default");
}

TEST(Launch, KillFromAPumpEndsTheChildAndRunCollectsIt)
{
    Collector c;
    c.launch.pumpCallback = [](void *u) {
        auto *col = static_cast<Collector *>(u);
        if (++col->pumps == 2)
            col->launch.Kill();
        return 0;
    };
    ASSERT_EQ(c.run({"hang"}), 0);
    EXPECT_EQ(c.launch.exitCode, -1);
    EXPECT_EQ(c.launch.exitSignal, SIGKILL);
    EXPECT_FALSE(c.launch.running);
    EXPECT_TRUE(c.boxes.empty());
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1); // nothing left to collect
    EXPECT_EQ(errno, ECHILD);
    EXPECT_FALSE(c.launch.Kill()); // no program: nothing happens
}

TEST(Launch, KillAfterTheChildWasCollectedSignalsNothing)
{
    // The last pass of Run() lets window events run after the child has
    // been collected: its id may be another process's by then.
    struct Seen {
        Collector *c;
        int kills = 0, refused = 0;
    } seen;
    Collector c;
    seen.c = &c;
    c.launch.pumpCallback = [](void *u) {
        auto *s = static_cast<Seen *>(u);
        if (s->c->launch.Collected())
            (s->c->launch.Kill() ? s->kills : s->refused)++;
        return 0;
    };
    c.launch.pumpUser = &seen;
    ASSERT_EQ(c.run({"exit", "7"}), 0);
    EXPECT_EQ(seen.kills, 0);
    EXPECT_EQ(seen.refused, 1);
    EXPECT_EQ(c.launch.exitCode, 7) << "a finished run keeps its exit code";
    // The next run starts afresh.
    c.launch.pumpCallback = [](void *u) {
        auto *s = static_cast<Seen *>(u);
        if (!s->c->launch.Collected() && s->kills == 0)
            (s->c->launch.Kill() ? s->kills : s->refused)++;
        return 0;
    };
    ASSERT_EQ(c.run({"hang"}), 0);
    EXPECT_EQ(seen.kills, 1);
    EXPECT_EQ(seen.refused, 1);
    EXPECT_EQ(c.launch.exitCode, -1);
}
