/*
 * Checks the trace writer on real files in a temporary folder: the form of its lines, emptying or
 * appending at the start, a missing folder, and several threads writing at once. The fixture first
 * creates the VyrCW subfolder, without which the writer stays disabled. Tests that read the file
 * back first let the writer go out of scope, so they do not depend on when it flushes. A newly
 * started file opens with an empty line, so the first traced text stands at index 1.
 */
#include "core/Trace.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace {

// Splits at "\n" only, so a "\r" before it stays at the end of the line. A final line break adds
// no empty entry.
std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        out.push_back(line);
    return out;
}

std::string localStamp()
{
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char buf[80];
    // tm_year counts from 1900 and tm_mon from 0. The fields are padded to fixed width like those
    // in the trace file.
    std::snprintf(buf, sizeof buf, "%d/%02d/%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return buf;
}

// Group 1 is the time stamp and group 2 the traced text.
const std::regex kLine(R"(^(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}) (.*)$)");

class TraceTest : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directory(docs.path() / "VyrCW"); }
    std::string docsDir() const { return docs.path().string() + "/"; }
    std::string tracePath() const { return docs.file("VyrCW/VyrCW_trace.txt"); }
    // The test framework builds a new fixture for each test, so each one starts with its own
    // folder and no trace file.
    vyrtest::TempDir docs;
};

} // namespace

TEST_F(TraceTest, LinesCarryLocalStampAndText)
{
    // Taken before and after the writing, so the stamps can be checked without knowing the exact
    // second.
    std::string before = localStamp();
    {
        TVyrTrace trace(docsDir(), "VyrCW_trace.txt", false);
        ASSERT_TRUE(trace.Enabled());
        EXPECT_EQ(trace.Trace("creating paSndThread"), 0);
        EXPECT_EQ(trace.Trace("GenDitDah Apr\xE8s GenSinPer (1)"), 0);
    }
    std::string after = localStamp();
    auto got = lines(vyrtest::readFile(tracePath()));
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], ""); // the opening empty line
    std::smatch m;
    ASSERT_TRUE(std::regex_match(got[1], m, kLine)) << got[1];
    // With padded fields from year down to second, comparing the strings compares the times.
    EXPECT_GE(m[1].str(), before);
    EXPECT_LE(m[1].str(), after);
    EXPECT_EQ(m[2].str(), "creating paSndThread");
    ASSERT_TRUE(std::regex_match(got[2], m, kLine));
    // The byte 0xE8 has to reach the file unchanged, with no conversion to another encoding.
    EXPECT_EQ(m[2].str(), "GenDitDah Apr\xE8s GenSinPer (1)");
}

TEST_F(TraceTest, EachStartEmptiesTheFileUnlessAppending)
{
    {
        TVyrTrace first(docsDir(), "VyrCW_trace.txt", false);
        first.Trace("first run");
    }
    {
        TVyrTrace second(docsDir(), "VyrCW_trace.txt", false);
        second.Trace("second run");
    }
    std::string text = vyrtest::readFile(tracePath());
    EXPECT_EQ(text.find("first run"), std::string::npos);
    // Without this check an empty file would pass as well.
    EXPECT_NE(text.find("second run"), std::string::npos);
    {
        TVyrTrace third(docsDir(), "VyrCW_trace.txt", true);
        third.Trace("third run");
    }
    text = vyrtest::readFile(tracePath());
    EXPECT_NE(text.find("second run"), std::string::npos);
    EXPECT_NE(text.find("third run"), std::string::npos);
}

TEST_F(TraceTest, TextWithLineBreakContinuesOnNextLine)
{
    {
        TVyrTrace trace(docsDir(), "VyrCW_trace.txt", false);
        trace.Trace("*************** System Exclusive **************\r\n0x00000010 0xF0 ");
    }
    auto got = lines(vyrtest::readFile(tracePath()));
    ASSERT_EQ(got.size(), 3u);
    // The text's own "\r\n" ends the first file line inside the trace line.
    std::string first = got[1];
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.back(), '\r');
    // Removed before matching, because "." in the pattern does not match a carriage return.
    first.pop_back();
    EXPECT_TRUE(std::regex_match(first, kLine)) << first;
    // The second half of the text carries no stamp, so not every line of a trace file starts with
    // one.
    EXPECT_EQ(got[2], "0x00000010 0xF0 ");
}

TEST_F(TraceTest, MissingFolderGivesDisabledObject)
{
    vyrtest::TempDir emptyDocs; // no "VyrCW" folder: the trace does not create it
    TVyrTrace trace(emptyDocs.path().string(), "VyrCW_trace.txt", false);
    EXPECT_FALSE(trace.Enabled());
    EXPECT_EQ(trace.Trace("lost"), -1);
    EXPECT_FALSE(std::filesystem::exists(emptyDocs.path() / "VyrCW"));
    // The path is still reported when the object is disabled. The folder was passed without a
    // trailing slash here, unlike docsDir(), and the separator is there all the same.
    EXPECT_EQ(trace.Path(), emptyDocs.file("VyrCW/VyrCW_trace.txt"));
}

TEST_F(TraceTest, ConcurrentWritersNeverInterleave)
{
    constexpr int kThreads = 8;
    constexpr int kLines = 400;
    {
        TVyrTrace trace(docsDir(), "VyrCW_trace.txt", false);
        std::vector<std::thread> writers;
        for (int t = 0; t < kThreads; ++t)
            writers.emplace_back([&trace, t] {
                // Long texts make a torn line likely if the lock were missing.
                std::string pad(200, static_cast<char>('a' + t));
                // A failing ASSERT returns from this lambda only, so one writer stops while the
                // others go on.
                for (int i = 0; i < kLines; ++i)
                    ASSERT_EQ(trace.Trace("w" + std::to_string(t) + " " + std::to_string(i) + " " + pad), 0);
            });
        // All writers must end before the trace they share by reference goes out of scope.
        for (auto &w : writers)
            w.join();
    }
    auto got = lines(vyrtest::readFile(tracePath()));
    // One opening line and 8 x 400 texts make 3201 lines.
    ASSERT_EQ(got.size(), 1u + kThreads * kLines);
    std::set<std::string> seen;
    // Starts at -1 so that the first index expected from each writer is 0.
    std::vector<int> lastIndex(kThreads, -1);
    for (size_t i = 1; i < got.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(got[i], m, kLine)) << "line " << i;
        std::istringstream fields(m[2].str());
        std::string who, pad;
        int index = -1;
        // The blanks split a text such as "w3 17 ddd..." into writer, index and padding.
        fields >> who >> index >> pad;
        int t = std::stoi(who.substr(1));
        // The range is checked first because t is used as an index into lastIndex below.
        ASSERT_GE(t, 0);
        ASSERT_LT(t, kThreads);
        EXPECT_EQ(pad, std::string(200, static_cast<char>('a' + t)));
        EXPECT_EQ(index, lastIndex[t] + 1) << "each writer's lines stay in its order";
        lastIndex[t] = index;
        seen.insert(m[2].str());
    }
    // All 3200 texts differ, so a full set means that none was lost or written twice.
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
}

TEST_F(TraceTest, NameOnlyConstructorUsesTheDocumentsFolder)
{
    // The documents folder comes from the environment of the user.
    vyrtest::TempDir home;
    std::filesystem::create_directories(home.path() / "Documents" / "VyrCW");
    const char *oldHome = std::getenv("HOME");
    const char *oldDocs = std::getenv("XDG_DOCUMENTS_DIR");
    // The values are copied because setenv may invalidate the pointers from getenv. Afterwards the
    // pointers only tell whether a variable was set at all.
    std::string savedHome = oldHome ? oldHome : "";
    std::string savedDocs = oldDocs ? oldDocs : "";
    setenv("XDG_DOCUMENTS_DIR", (home.path() / "Documents").c_str(), 1);
    setenv("HOME", home.path().c_str(), 1);
    {
        TVyrTrace trace("VyrCW_trace.txt", false);
        EXPECT_TRUE(trace.Enabled()) << trace.Path();
        EXPECT_EQ(trace.Trace("hello"), 0);
    }
    EXPECT_NE(
        vyrtest::readFile((home.path() / "Documents" / "VyrCW" / "VyrCW_trace.txt").string()).find("hello"),
        std::string::npos);
    // A variable that was not set is removed again, not left empty. The checks above use EXPECT,
    // since a failing ASSERT would leave the test before the environment is restored.
    oldHome ? setenv("HOME", savedHome.c_str(), 1) : unsetenv("HOME");
    oldDocs ? setenv("XDG_DOCUMENTS_DIR", savedDocs.c_str(), 1) : unsetenv("XDG_DOCUMENTS_DIR");
}
