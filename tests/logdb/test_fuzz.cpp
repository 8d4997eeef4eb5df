// Random bytes where users and files put text: every value must come back
// byte for byte, and no file content may crash the open or be changed by it.
#include "LogDbFixture.h"

#include <random>

namespace {

using vyrtest::readFile;
using vyrtest::writeFile;

std::string RandomBytes(std::mt19937 &rng, size_t maxLen)
{
    std::uniform_int_distribution<size_t> len(0, maxLen);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string s(len(rng), '\0');
    for (char &c : s)
        c = static_cast<char>(byte(rng));
    return s;
}

unsigned Seed()
{
    unsigned seed = std::random_device{}();
    std::printf("random seed: %u\n", seed);
    return seed;
}

TEST_F(LogDbTest, RandomTextsRoundTrip)
{
    unsigned seed = Seed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    OpenDb();
    for (int i = 0; i < 50; ++i) {
        std::string name = RandomBytes(rng, 200);
        std::string desc = RandomBytes(rng, 200);
        ASSERT_EQ(gesLog.CreateLog(name, desc, RandomBytes(rng, 30)), 0);
        int id = static_cast<int>(db.LastInsertId());
        TQsoCorrespondent c;
        c.memoCorresp = RandomBytes(rng, 2000);
        c.txtCIndi = RandomBytes(rng, 20);
        TQsoStation st;
        st.txtSIndi = RandomBytes(rng, 20);
        ASSERT_EQ(SaveQso(db, id, st, c), 0);
        std::string back;
        EXPECT_EQ(gesLog.GetLogName(id, back), 1);
        EXPECT_EQ(back, name);
        TResultGrid g = Query("SELECT Comment, HisCall FROM " + LogTableName(id));
        EXPECT_EQ(g.Cell(0, 1), c.memoCorresp);
        EXPECT_EQ(g.Cell(1, 1), c.txtCIndi);
        // The backup goes into the data folder whatever the name holds.
        ASSERT_EQ(gesLog.DeleteLog(id), 0);
        EXPECT_EQ(gesLog.lastBackupPath.rfind(dataDir, 0), 0u);
        EXPECT_EQ(gesLog.lastBackupPath.find('/', dataDir.size()), std::string::npos);
    }
    EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(LogDbTest, RandomFileContentNeverCrashesTheOpenNorChangesTheFile)
{
    unsigned seed = Seed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::string path = dataDir + "VyrCW.db";
    // Start from a real database with a log, then damage random bytes.
    OpenDb();
    ASSERT_EQ(gesLog.CreateLog("x", "", "u"), 0);
    db.Close();
    const std::string good = readFile(path);
    std::uniform_int_distribution<size_t> at(0, good.size() - 1);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int i = 0; i < 60; ++i) {
        std::string bytes = i % 3 == 0 ? RandomBytes(rng, 8192) : good;
        if (i % 3 != 0)
            for (int k = 0; k < 1 + i; ++k)
                bytes[at(rng)] = static_cast<char>(byte(rng));
        writeFile(path, bytes);
        FakePrompt p;
        clVyrDB d;
        TGesLog gl;
        d.prompt = &p;
        d.busyTimeoutMs = 0;
        if (OpenLogDatabase(d, gl, dataDir) == 0) {
            // Whatever opens must answer queries with results or messages.
            gl.GetActiveId();
            TResultGrid g;
            d.ExecSqlToGrid("SELECT * FROM Log_00001", {}, g);
        } else {
            EXPECT_FALSE(p.shown.empty());
            EXPECT_EQ(readFile(path), bytes) << "a file we cannot use stays as it was";
        }
    }
}

} // namespace
