// The built VyrLog ended from outside: SIGTERM, SIGINT and SIGHUP (its
// terminal closed) end it in order with exit code 0, with its window open
// or while a box of the start-up waits for an answer ("Database Open
// error", no log yet). Its documents folder has Cyrillic letters, so the
// window case also shows that the database opens there.
#include "logdb/Db_utl.h"
#include "logdb/Logutils.h"
#include "support/ProgramRun.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr auto kStartLimit = std::chrono::seconds(30);
// From the signal to the end of the process: a limit on waiting only.
constexpr auto kCloseLimit = std::chrono::seconds(3);

enum class Start { Window, DatabaseBox, NoLogBox };

struct CloseCase {
    const char *what;
    Start start;
    int signal;
};

void PrintTo(const CloseCase &c, std::ostream *os)
{
    *os << c.what;
}

class VyrLogClose : public testing::TestWithParam<CloseCase> {};

TEST_P(VyrLogClose, EndsWithExitCodeZero)
{
    const CloseCase &c = GetParam();
    vyrtest::TempDir tmp;
    const std::string exe = std::string(VYR_BIN_DIR) + "/VyrLog";
    ASSERT_TRUE(fs::exists(exe));
    std::vector<std::string> env = vyrtest::ProgramEnvironment(tmp.path());
    const fs::path docs = tmp.path() / "home" / "Мои документы";
    const fs::path data = docs / "VyrCW";
    fs::create_directories(data);
    env.push_back("XDG_DOCUMENTS_DIR=" + docs.string());
    switch (c.start) {
    case Start::Window: {
        clVyrDB db;
        TGesLog logs;
        db.traceFileName = tmp.file("none.txt");
        ASSERT_EQ(OpenLogDatabase(db, logs, data.string() + "/"), 0) << db.LastError();
        ASSERT_EQ(logs.CreateLog("A", "title", "Ann"), 0);
        ASSERT_EQ(logs.SetActive("1"), 0);
        break;
    }
    case Start::DatabaseBox:
        fs::create_directories(data / "VyrCW.db"); // a folder where the file should be
        break;
    case Start::NoLogBox:
        break;
    }
    vyrtest::Program p(exe, env);
    ASSERT_TRUE(p.started());
    // The shipped texts are copied once the signals are caught; a signal
    // from then on waits for the window or the box.
    ASSERT_TRUE(p.waitUntil([&] { return fs::exists(data / "VyrLogL.ini"); }, kStartLimit));
    ASSERT_TRUE(p.running()) << c.what;
    p.signal(c.signal);
    const auto exitCode = p.waitExit(kCloseLimit);
    ASSERT_TRUE(exitCode.has_value()) << c.what << ": still running 3 s after the signal";
    EXPECT_EQ(*exitCode, 0) << c.what;
    if (c.start == Start::Window) {
        EXPECT_TRUE(fs::is_regular_file(data / "VyrCW.db"));
        // The normal closing ran: it writes the window's geometry.
        EXPECT_NE(vyrtest::readFile((data / "VyrLog.ini").string()).find("Width="), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, VyrLogClose,
                         testing::Values(CloseCase{"window, SIGTERM", Start::Window, SIGTERM},
                                         CloseCase{"window, SIGINT", Start::Window, SIGINT},
                                         CloseCase{"database box, SIGTERM", Start::DatabaseBox, SIGTERM},
                                         CloseCase{"database box, SIGINT", Start::DatabaseBox, SIGINT},
                                         CloseCase{"window, SIGHUP", Start::Window, SIGHUP},
                                         CloseCase{"database box, SIGHUP", Start::DatabaseBox, SIGHUP},
                                         CloseCase{"no-log box, SIGTERM", Start::NoLogBox, SIGTERM}),
                         [](const testing::TestParamInfo<CloseCase> &info) {
                             std::string name;
                             for (const char *ch = info.param.what; *ch; ++ch)
                                 if (std::isalnum(static_cast<unsigned char>(*ch)))
                                     name += *ch;
                             return name;
                         });

} // namespace
