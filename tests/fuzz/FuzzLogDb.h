// The log database of the fuzz targets that use one: a fresh data folder
// under the target's scratch folder, a prompt that records what the user
// would be shown, and the integrity check every run ends with.
#pragma once

#include "fuzz/FuzzCheck.h"

#include "logdb/Db_utl.h"
#include "logdb/Logutils.h"
#include "logdb/Prompt.h"

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace vyrfuzz {

class Prompt : public TVyrPrompt {
public:
    void ShowMessage(const std::string &text) override { shown.push_back(text); }
    bool AskYesNo(const std::string &) override { return true; }
    bool AskOkCancel(const std::string &) override { return true; }
    std::vector<std::string> shown;
};

struct LogDb {
    explicit LogDb(const char *target) : dataDir(ScratchFolder(target) + "data/")
    {
        std::error_code ec;
        std::filesystem::remove_all(dataDir, ec);
        std::filesystem::create_directories(dataDir);
        db.prompt = &prompt;
        db.traceFileName = ScratchFolder(target) + "none.txt";
        gesLog.clock = [] { return std::time_t(1551794820); };
        FUZZ_CHECK(OpenLogDatabase(db, gesLog, dataDir) == 0);
    }
    ~LogDb() { CloseLogDatabase(db); }

    bool IntegrityOk()
    {
        TResultGrid g;
        return db.ExecSqlToGrid("PRAGMA integrity_check", {}, g) == 1 && g.Cell(0, 1) == "ok";
    }

    const std::string dataDir;
    Prompt prompt;
    clVyrDB db;
    TGesLog gesLog;
};

} // namespace vyrfuzz
