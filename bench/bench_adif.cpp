// The logbook's exchange of 10 000 QSOs, each stage and end to end, on a
// database in a temporary folder:
//   export:  the log to the quoted CSV file -> csv2adif -> .adi
//   import:  .adi -> adif2csv -> Import.csv -> the log, in one transaction
// The converters run in-process here (the same functions as the programs);
// starting a program adds a few milliseconds. Target: each end to end < 1 s.
#include "logbook/Converters.h"
#include "logdb/Db_utl.h"
#include "logdb/Logutils.h"
#include "tests/logbook/QsoGen.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

constexpr int kQsos = 10000;
constexpr int kRuns = 5;

double Ms(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

template <class F> double Time(F &&f)
{
    auto t0 = std::chrono::steady_clock::now();
    f();
    return Ms(std::chrono::steady_clock::now() - t0);
}

double MiB(const std::string &path)
{
    return static_cast<double>(std::filesystem::file_size(path)) / (1 << 20);
}

} // namespace

int main()
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "vyradif.XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        return 1;
    const std::string dir = tmpl + "/";
    clVyrDB db;
    TGesLog gesLog;
    db.traceFileName = dir + "VyrCWDB.txt";
    if (OpenLogDatabase(db, gesLog, dir) != 0 || gesLog.CreateLog("bench", "", "u") != 0)
        return 1;
    const int source = static_cast<int>(db.LastInsertId());
    vyrtest::FillLog(db, source, kQsos, 7);

    std::printf("Exchange of %d QSOs, best of %d runs [ms]\n", kQsos, kRuns);
    double best[6] = {1e9, 1e9, 1e9, 1e9, 1e9, 1e9};
    std::ostringstream out, err;
    for (int run = 0; run < kRuns; ++run) {
        const std::string csv = dir + "log.csv";
        double exp = Time([&] { gesLog.ExportLog(source, csv, true); });
        std::ofstream(dir + "log.txt") << "NB_ENR;" << kQsos + 1 << "\r\nLOG_NAME;bench:\r\n";
        double c2a = Time([&] { Csv2Adif(csv, out, err, 0); });
        double a2c = Time([&] { Adif2Csv(dir + "log.adi", out, err); });
        gesLog.CreateLog("target", "", "u");
        const int target = static_cast<int>(db.LastInsertId());
        TGesLog::TImportSummary sum;
        double imp = Time([&] { gesLog.ImportCsv(dir + "Import.csv", target, &sum); });
        if (sum.stored != kQsos) {
            std::printf("import stored %d QSOs\n", sum.stored);
            return 1;
        }
        const double stages[6] = {exp, c2a, exp + c2a, a2c, imp, a2c + imp};
        for (int i = 0; i < 6; ++i)
            best[i] = std::min(best[i], stages[i]);
        if (run == 0)
            std::printf("files: CSV %.2f MiB, ADIF %.2f MiB, Import.csv %.2f MiB\n", MiB(csv), MiB(dir + "log.adi"),
                        MiB(dir + "Import.csv"));
    }
    std::printf("export: ExportLog (quoted CSV)   %8.1f\n", best[0]);
    std::printf("export: csv2adif                 %8.1f\n", best[1]);
    std::printf("export: end to end               %8.1f  (target < 1000)\n", best[2]);
    std::printf("import: adif2csv                 %8.1f\n", best[3]);
    std::printf("import: ImportCsv                %8.1f  (%.0f rows/s)\n", best[4], kQsos / best[4] * 1000);
    std::printf("import: end to end               %8.1f  (target < 1000)\n", best[5]);
    db.Close();
    std::filesystem::remove_all(dir);
    return 0;
}
