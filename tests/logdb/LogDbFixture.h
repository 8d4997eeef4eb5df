// A fresh database in a temporary folder, opened the way the main window
// opens it, with a scripted prompt.
#pragma once

#include "logdb/Db_utl.h"
#include "logdb/FakePrompt.h"
#include "logdb/Logutils.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

class LogDbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dataDir = tmp.path().string() + "/";
        db.prompt = &prompt;
        db.traceFileName = tmp.file("VyrCWDB.txt");
        db.SetDataDir(dataDir);
        gesLog.clock = [] { return std::time_t(1551794820); }; // 05/03/2019 14:07 UTC
    }

    void OpenDb() { ASSERT_EQ(OpenLogDatabase(db, gesLog, dataDir), 0) << db.LastError(); }

    // A query through a second, independent connection, so the test reads
    // the file and not our own object's state.
    TResultGrid Query(const std::string &sql, const TDbValues &values = {})
    {
        clVyrDB other;
        other.dbPath = dataDir + "VyrCW.db";
        other.traceFileName = tmp.file("none.txt");
        EXPECT_EQ(other.Open(), 0) << other.LastError();
        TResultGrid g;
        EXPECT_GE(other.ExecSqlToGrid(sql, values, g), 0) << other.LastError();
        return g;
    }

    vyrtest::TempDir tmp;
    std::string dataDir;
    FakePrompt prompt;
    clVyrDB db;
    TGesLog gesLog;
};
