// The update check against a server on the loopback interface: what each
// answer is worth, where the stored date goes, and that nothing waits.
#include "core/Fconfig.h"
#include "core/WebLinkUi.h"
#include "mainwin/UpdateCheck.h"
#include "mainwin/UpdateCheckNet.h"
#include "platform/IniFile.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <filesystem>
#include <gtest/gtest.h>

using namespace std::chrono;

namespace {

// The tests play both ends of an HTTP exchange on one thread: CannedServer listens on the loopback
// interface, and TUpdateCheck sends its request there. Neither side moves unless the event loop
// turns, so Run starts the check and then pumps events until onFinished is called. The hooks and
// the URL opener record what was offered and opened, and config holds the next check date that the
// tests follow. The day is fixed, so date sums come out exact whenever the tests run.
const sys_days kToday = sys_days(year{2027} / 3 / 10);

// Answers every connection with the same bytes (none: never answers).
class CannedServer {
public:
    explicit CannedServer(QByteArray answer, bool answers = true)
        : answer_(std::move(answer)), answers_(answers)
    {
        // Port 0 lets the system pick a free port, which port() reports. EXPECT is used because
        // the ASSERT macros can't be used in a constructor.
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            // One signal may stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket *s = server_.nextPendingConnection()) {
                // Counted on connecting, before any byte arrives, so even a connection without a
                // request is noticed.
                ++connections;
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    request += s->readAll();
                    // A request can arrive in pieces. They are gathered until the blank line that
                    // ends the headers; with answers_ false the socket is then just left open.
                    if (answers_ && request.contains("\r\n\r\n")) {
                        s->write(answer_);
                        // Closes only after the pending bytes are written, so the answer is not
                        // cut short.
                        s->disconnectFromHost();
                    }
                });
            }
        });
    }
    int port() const { return server_.serverPort(); }
    int connections = 0;
    QByteArray request;

private:
    QTcpServer server_;
    QByteArray answer_;
    bool answers_;
};

// The length is taken from the body, so the two agree. extra must hold whole header lines, each
// ending in \r\n, because the blank line before the body follows it directly.
QByteArray http(const char *status, const QByteArray &body, const char *extra = "")
{
    return QByteArray("HTTP/1.0 ") + status +
           "\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" +
           extra + "\r\n" + body;
}

class UpdateCheckTest : public testing::Test {
protected:
    void SetUp() override
    {
        config.dataDir = dir.path().string() + "/";
        config.updateHost = "127.0.0.1";
        // Yesterday makes a check due; a date equal to today would not.
        config.nextUpdateCheck = kToday - days{1};
        // Stands in for the real opener, so no browser starts. The lambda holds this fixture,
        // which is why TearDown must take it out again.
        SetUrlOpener([this](const QUrl &u) {
            opened.push_back(u.toString().toStdString());
            return true;
        });
    }
    void TearDown() override { SetUrlOpener({}); }

    // Runs one check and waits for its end (or for the given time).
    bool Run(int port, int limitMs = 3000)
    {
        TUpdateCheck::Hooks hooks;
        hooks.messageText = [this](const std::string &id) {
            if (id == "00036")
                return std::string("New version %s. ");
            if (id == "00037")
                return std::string("Open?");
            // Any other id gives the download address. It is read when asked for, so a test can
            // change download before calling Run.
            return download;
        };
        hooks.askYesNo = [this](const std::string &text) {
            offers.push_back(text);
            // The answer is yes, so an offer goes on to the opening of the address.
            return true;
        };
        check = std::make_unique<TUpdateCheck>(config, hooks);
        // Set before Start, so the end can't be missed.
        check->onFinished = [this](const TUpdateAnswer &a) {
            answer = a;
            finished = true;
        };
        check->transferLimitMs = limitMs;
        finished = false;
        // A refused start means there is no end to wait for, and false tells the caller so.
        if (!check->Start(kToday, port))
            return false;
        QElapsedTimer t;
        t.start();
        // Waits up to 2 seconds beyond the transfer limit, 5 seconds by default. Run returns true
        // even when that time runs out, so callers must check finished themselves.
        while (!finished && t.elapsed() < limitMs + 2000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return true;
    }
    std::string StoredDate()
    {
        return vyr::IniFile(config.MainConfigFile()).ReadString("General", "NextUpdateCheck", "<none>");
    }

    vyrtest::TempDir dir;
    TMainConfig config;
    std::string download = "https://vyrcw.example.org/download.html";
    std::unique_ptr<TUpdateCheck> check;
    bool finished = false;
    TUpdateAnswer answer;
    std::vector<std::string> offers, opened;
};

TEST_F(UpdateCheckTest, AnswersOfTheSite)
{
    const QByteArray big(8192, 'x');
    // version is what onlineVersion must hold afterwards, which can be set without an offer, as
    // for 1.07. fileKept is separate: a good answer with an unusable version text still leaves
    // Version.ini in place.
    struct Row {
        const char *what;
        QByteArray reply;
        bool offered;
        const char *version;
        bool fileKept;
    } rows[] = {
        {"newer version 1.1 is offered", http("200 OK", "[Version]\r\nVersionString=1.1\r\n"), true, "1.1",
         true},
        {"1.10 counts as newer", http("200 OK", "[Version]\nVersionString=1.10\n"), true, "1.10", true},
        {"the same version is silent", http("200 OK", "[Version]\nVersionString=1.07\n"), false, "1.07",
         true},
        {"no version in the file", http("200 OK", "[Other]\nx=1\n"), false, "", true},
        {"a version text with markup is dropped", http("200 OK", "[Version]\nVersionString=<b>9</b>\n"),
         false, "", true},
        {"a version text too long is dropped",
         http("200 OK", "[Version]\nVersionString=" + QByteArray(33, '9') + "\n"), false, "", true},
        {"not found: nothing kept", http("404 Not Found", "[Version]\nVersionString=9.9\n"), false, "",
         false},
        {"redirect is not followed", http("302 Found", "", "Location: http://127.0.0.1:1/Version.ini\r\n"),
         false, "", false},
        {"oversized answer is dropped", http("200 OK", "[Version]\nVersionString=9.9\n" + big), false, "",
         false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        // The rows share one folder and one config. The old file and the moved date are reset, or
        // a row could pass on what the previous one left, or find no check due.
        std::filesystem::remove(config.dataDir + "Version.ini");
        config.nextUpdateCheck = kToday - days{1};
        offers.clear();
        opened.clear();
        CannedServer server(r.reply);
        ASSERT_TRUE(Run(server.port()));
        ASSERT_TRUE(finished);
        // Any HTTP reply counts as answered, including not found, a redirect and an oversized one,
        // so the date moves in each row.
        EXPECT_TRUE(answer.answered);
        EXPECT_EQ(server.connections, 1);
        EXPECT_TRUE(server.request.startsWith("GET /Version.ini HTTP/1.1\r\n"));
        EXPECT_EQ(check->onlineVersion, r.version);
        EXPECT_EQ(offers.size(), r.offered ? 1u : 0u);
        if (r.offered) {
            EXPECT_EQ(offers[0], std::string("New version ") + r.version + ". Open?");
            EXPECT_EQ(opened, std::vector<std::string>{download});
        }
        EXPECT_EQ(std::filesystem::exists(config.dataDir + "Version.ini"), r.fileKept);
        // Answered: 30 days on from the stored date.
        EXPECT_EQ(config.nextUpdateCheck, kToday + days{29});
        EXPECT_NE(StoredDate(), "<none>");
    }
}

TEST_F(UpdateCheckTest, TheDateMovesFromTheStoredDateNotFromToday)
{
    config.nextUpdateCheck = kToday - days{100};
    CannedServer server(http("200 OK", "[Version]\nVersionString=1.07\n"));
    ASSERT_TRUE(Run(server.port()));
    // -100 + 30 = -70. Counting from today would give +30 instead; the new date is still in the
    // past.
    EXPECT_EQ(config.nextUpdateCheck, kToday - days{70});
}

TEST_F(UpdateCheckTest, NoConnectionLeavesTheDate)
{
    int freePort = 0;
    {
        // Listening briefly finds a port number that is free. The block then closes the probe, so
        // the check meets a port where nothing listens.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        freePort = probe.serverPort();
    }
    const sys_days before = config.nextUpdateCheck;
    ASSERT_TRUE(Run(freePort));
    ASSERT_TRUE(finished);
    EXPECT_FALSE(answer.answered);
    EXPECT_EQ(config.nextUpdateCheck, before);
    // Not only is the date in config unchanged, nothing was written to the file either.
    EXPECT_EQ(StoredDate(), "<none>");
}

TEST_F(UpdateCheckTest, ASilentServerNeverHoldsTheWindow)
{
    // Accepts the connection but sends nothing, so only the transfer limit can end the request.
    CannedServer server("", false);
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    QElapsedTimer t;
    t.start();
    TUpdateCheck::Hooks hooks;
    // The hooks stay empty, since without an answer there is nothing to offer. Run is not used
    // because the time taken by Start itself is measured.
    check = std::make_unique<TUpdateCheck>(config, hooks);
    check->onFinished = [this](const TUpdateAnswer &a) {
        answer = a;
        finished = true;
    };
    check->transferLimitMs = 400;
    ASSERT_TRUE(check->Start(kToday, server.port()));
    // Start returns at once; the event loop keeps turning while the request waits.
    EXPECT_LT(t.elapsed(), 200);
    while (!finished && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(finished);
    // At one tick per 10 ms, a wait of 400 ms leaves room for about 40. Asking for more than 10
    // allows for a slow machine, yet fails if the loop was blocked.
    EXPECT_GT(ticks, 10);
    EXPECT_FALSE(answer.answered);
    // A timeout is treated like a failed connection: the date stays, so the check is still due.
    EXPECT_EQ(config.nextUpdateCheck, kToday - days{1});
}

TEST_F(UpdateCheckTest, NoRequestWhenNotDueOrNoPlainHost)
{
    // The server offers a newer version, so a request that slipped through would get a full
    // answer.
    CannedServer server(http("200 OK", "[Version]\nVersionString=2.0\n"));
    struct Row {
        const char *what;
        const char *host;
        sys_days next;
    } rows[] = {
        {"stored date is today", "127.0.0.1", kToday},
        {"empty host (as shipped)", "", kToday - days{1}},
        {"host with user", "a@127.0.0.1", kToday - days{1}},
        {"host with port", "127.0.0.1:8080", kToday - days{1}},
        {"host with path", "127.0.0.1/x?", kToday - days{1}},
        {"URL as host", "http://127.0.0.1", kToday - days{1}},
    };
    for (const Row &r : rows) {
        config.updateHost = r.host;
        config.nextUpdateCheck = r.next;
        // Run returns false only when Start refuses, so each row is turned down before any
        // waiting, and its date must stay as set.
        EXPECT_FALSE(Run(server.port())) << r.what;
        EXPECT_EQ(config.nextUpdateCheck, r.next) << r.what;
    }
    // The server accepts only while events run, so this turn gives a stray connection the chance
    // to be counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(server.connections, 0);
}

TEST_F(UpdateCheckTest, TheDownloadAddressOpensOnlyAsAWebAddress)
{
    download = "file:///usr/bin/xterm";
    CannedServer server(http("200 OK", "[Version]\nVersionString=1.2\n"));
    ASSERT_TRUE(Run(server.port()));
    // The offer is still made and answered with yes; it is the opening that is held back, because
    // the address has the file scheme.
    EXPECT_EQ(offers.size(), 1u);
    EXPECT_TRUE(opened.empty());
}

TEST(UpdateCheckLogic, VersionsCompareAsText)
{
    // At the first difference, '1' is above '0', so 1.1 is newer than 1.07. Compared as numbers
    // part by part, 1 would be below 7 and the result would turn round.
    EXPECT_TRUE(IsNewerVersion("1.1", "1.07"));
    EXPECT_TRUE(IsNewerVersion("1.10", "1.07"));
    EXPECT_FALSE(IsNewerVersion("1.07", "1.07"));
    EXPECT_FALSE(IsNewerVersion("", "1.07"));
    EXPECT_FALSE(IsNewerVersion("1.06", "1.07"));
    EXPECT_TRUE(UpdateCheckDue(kToday, kToday - days{1}));
    // The stored date itself is not yet due; the check waits until the day after.
    EXPECT_FALSE(UpdateCheckDue(kToday, kToday));
}

} // namespace
