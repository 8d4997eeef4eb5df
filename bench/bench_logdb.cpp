// Log database throughput: saving QSOs one by one (each its own transaction,
// as the QSO panel does) and exporting a large log. Runs on a database in a
// temporary folder; reports QSOs per second.
#include "logdb/Db_utl.h"
#include "logdb/Logutils.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr int kQsos = 10000;

// Construction gives a ready log database in its own folder and destruction takes both away again.
// A failed setup step aborts the process, so a benchmark cannot report figures for a database that
// never opened.
struct TempDb {
    TempDb()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "vyrbench.XXXXXX").string();
        // mkdtemp overwrites the X's in place, so it needs the string's own writable buffer. The
        // slash is added only afterwards, because file names are appended directly to dir.
        if (!mkdtemp(tmpl.data()))
            std::abort();
        dir = tmpl + "/";
        db.traceFileName = dir + "VyrCWDB.txt";
        db.SetDataDir(dir);
        if (OpenLogDatabase(db, gesLog, dir) != 0 || gesLog.CreateLog("bench", "", "u") != 0)
            std::abort();
    }
    ~TempDb()
    {
        // The database is closed before its folder is removed. The error_code overload keeps a
        // failed removal from throwing out of the destructor.
        db.Close();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string dir;
    clVyrDB db;
    TGesLog gesLog;
};

void Fill(clVyrDB &db, int count)
{
    TQsoStation st{"Q0AAA", "JN18du", "Paris", "Ann", "Homebrew", "5", "Dipole"};
    TQsoCorrespondent c;
    c.txtHorDeb = c.txtHorFin = "05/03/2019 14:07";
    c.memoCorresp = "Nice QSO; rig 5 W, antenna dipole\r\n73";
    for (int i = 0; i < count; ++i) {
        c.txtNoQSO = std::to_string(i + 1);
        c.txtCIndi = "Q1B" + std::to_string(i);
        if (SaveQso(db, 1, st, c) != 0)
            std::abort();
    }
}

void BM_SaveQsoOneByOne(benchmark::State &state)
{
    for (auto _ : state) {
        // Only Fill is timed. The inner block ends while the clock is paused, which leaves the
        // destructor's close and removal out of the result as well.
        state.PauseTiming();
        {
            TempDb t;
            state.ResumeTiming();
            Fill(t.db, kQsos);
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kQsos);
    state.SetLabel("items = QSOs saved");
}
BENCHMARK(BM_SaveQsoOneByOne)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_ExportLog(benchmark::State &state)
{
    TempDb t;
    // One transaction around the whole fill keeps this untimed setup short.
    t.db.ExecSql("BEGIN");
    Fill(t.db, kQsos);
    t.db.ExecSql("COMMIT");
    for (auto _ : state) {
        int lines = t.gesLog.ExportLog(1, t.dir + "export.txt");
        // The export must report one line more than there are QSOs: 10001 for 10000.
        if (lines != kQsos + 1)
            std::abort();
    }
    state.SetItemsProcessed(state.iterations() * kQsos);
    state.SetLabel("items = QSOs exported");
}
BENCHMARK(BM_ExportLog)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
