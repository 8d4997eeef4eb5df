// The log database with outside names and values: logs are created, filled,
// made active, exported and deleted with any bytes as names, descriptions,
// user names and QSO fields. Every call succeeds, every value reads back
// byte for byte, a deleted log leaves its backup (inside the data folder)
// and nothing else, an export writes the fields as they stand, no error is
// shown, and the database passes its integrity check.
//
// Input: a list of operations, each an operation byte and its texts (split
// at 0xFF bytes).
#include "fuzz/FuzzLogDb.h"


#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct Qso {
    std::string call, comment;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 8192)
        return 0;
    vyrfuzz::LogDb logDb("logdb");
    const std::string &dataDir = logDb.dataDir;
    clVyrDB &db = logDb.db;
    TGesLog &gesLog = logDb.gesLog;
    std::error_code ec;

    std::map<int, std::vector<Qso>> logs; // what each live log holds
    vyrfuzz::Input in(data, size);
    for (int op = 0; op < 12 && !in.Empty(); ++op) {
        const uint8_t what = in.Byte();
        const int pick = logs.empty() ? 0 : std::next(logs.begin(), what / 8 % logs.size())->first;
        switch (what % 6) {
        case 0: {
            const std::string name = in.Text(300), desc = in.Text(100), user = in.Text(30);
            FUZZ_CHECK(gesLog.CreateLog(name, desc, user) == 0);
            const int id = static_cast<int>(db.LastInsertId());
            std::string back;
            FUZZ_CHECK(gesLog.GetLogName(id, back) == 1 && back == name);
            FUZZ_CHECK(gesLog.GetLogDescription(id, back) == 1 && back == desc);
            logs[id];
            break;
        }
        case 1: {
            if (logs.empty())
                break;
            TQsoStation st;
            st.txtSIndi = in.Text(20);
            TQsoCorrespondent c;
            c.txtCIndi = in.Text(20);
            c.memoCorresp = in.Text(300);
            FUZZ_CHECK(SaveQso(db, pick, st, c) == 0);
            logs[pick].push_back({c.txtCIndi, c.memoCorresp});
            break;
        }
        case 2: {
            const std::string id = in.Text(12);
            FUZZ_CHECK(gesLog.SetActive(logs.empty() || what & 0x80 ? id : std::to_string(pick)) == 0);
            TResultGrid g;
            FUZZ_CHECK(db.ExecSqlToGrid("SELECT count(*) FROM VyrCWLogs WHERE active = 'yes'", {}, g) >= 0);
            FUZZ_CHECK(g.CellInt(0, 1, -1) <= 1);
            break;
        }
        case 3: {
            if (logs.empty())
                break;
            FUZZ_CHECK(gesLog.DeleteLog(pick) == 0);
            const std::string backup = gesLog.lastBackupPath;
            FUZZ_CHECK(backup.rfind(dataDir, 0) == 0);
            FUZZ_CHECK(backup.find('/', dataDir.size()) == std::string::npos);
            // The backup's path is a path (the log's name in UTF-8).
            const std::string text = vyrfuzz::ReadFile(backup);
            FUZZ_CHECK(!text.empty());
            for (const Qso &q : logs[pick])
                FUZZ_CHECK(text.find(q.comment) != std::string::npos);
            fs::remove(backup, ec);
            logs.erase(pick);
            break;
        }
        case 4: {
            if (logs.empty())
                break;
            const std::string file = vyrfuzz::ScratchFolder("logdb") + "export.txt";
            FUZZ_CHECK(gesLog.ExportLog(pick, file) == static_cast<int>(logs[pick].size()) + 1);
            const std::string text = vyrfuzz::ReadFile(file);
            for (const Qso &q : logs[pick]) {
                FUZZ_CHECK(text.find(";" + q.call + ";") != std::string::npos);
                FUZZ_CHECK(text.find(";" + q.comment + "\r\n") != std::string::npos);
            }
            break;
        }
        default: {
            if (logs.empty())
                break;
            TResultGrid g;
            const std::string table = LogTableName(pick);
            FUZZ_CHECK(db.ExecSqlToGrid("SELECT HisCall, Comment FROM " + table + " ORDER BY ID", {}, g) ==
                       static_cast<int>(logs[pick].size()));
            for (size_t i = 0; i < logs[pick].size(); ++i) {
                FUZZ_CHECK(g.Cell(0, static_cast<int>(i) + 1) == logs[pick][i].call);
                FUZZ_CHECK(g.Cell(1, static_cast<int>(i) + 1) == logs[pick][i].comment);
            }
        }
        }
    }
    FUZZ_CHECK(logDb.IntegrityOk());
    FUZZ_CHECK(logDb.prompt.shown.empty());
    return 0;
}
