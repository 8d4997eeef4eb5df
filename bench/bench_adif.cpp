// The logbook's exchange of 50 000 QSOs, each stage and end to end, on a
// database in a temporary folder:
//   export:  the log to the quoted CSV file -> csv2adif -> .adi
//   import:  .adi -> adif2csv -> Import.csv -> the log, in one transaction
// The converters run in-process here (the same functions as the programs);
// starting a program adds a few milliseconds. Target: each end to end < 2 s.
// Then adif2csv on malformed files: 300 KB and 600 KB of '<' (the time may
// grow no faster than the size), and the peak resident memory of a run on
// 2 MB of "<>" pairs (target < 100 MiB), measured in a child process.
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
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kQsos = 50000;
constexpr int kRuns = 3;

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

// adif2csv on `bytes`, best of three runs [ms].
double Adif2CsvMs(const std::string &dir, const std::string &name, const std::string &bytes)
{
    const std::string path = dir + name;
    std::ofstream(path, std::ios::binary) << bytes;
    std::ostringstream out, err;
    double best = 1e9;
    for (int i = 0; i < 3; ++i)
        best = std::min(best, Time([&] { Adif2Csv(path, out, err); }));
    return best;
}

// The peak resident memory [MiB] of adif2csv on `bytes`, run in a child so
// that nothing of this process counts.
double Adif2CsvPeakMiB(const std::string &dir, const std::string &bytes)
{
    const std::string path = dir + "pairs.adi";
    std::ofstream(path, std::ios::binary) << bytes;
    const pid_t child = fork();
    if (child == 0) {
        std::ostringstream out, err;
        _exit(Adif2Csv(path, out, err));
    }
    int status = 0;
    rusage use{};
    if (child < 0 || wait4(child, &status, 0, &use) != child)
        return -1;
    return static_cast<double>(use.ru_maxrss) / 1024; // KiB on Linux
}

} // namespace

int main()
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "vyradif.XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        return 1;
    const std::string dir = tmpl + "/";
    // The malformed files first, while this process is small.
    {
        const std::string lt300(300 * 1024, '<'), lt600(600 * 1024, '<');
        const double t300 = Adif2CsvMs(dir, "lt300.adi", lt300 + ">");
        const double t600 = Adif2CsvMs(dir, "lt600.adi", lt600 + ">");
        std::printf("adif2csv on 300 KB of '<'         %8.1f ms\n", t300);
        std::printf("adif2csv on 600 KB of '<'         %8.1f ms  (%.2f times; linear: about 2)\n", t600,
                    t600 / std::max(t300, 0.001));
        std::string pairs;
        pairs.reserve(2 << 20);
        while (pairs.size() < (2u << 20))
            pairs += "<>";
        std::printf("adif2csv on 2 MB of \"<>\", peak   %8.1f MiB resident  (target < 100)\n",
                    Adif2CsvPeakMiB(dir, pairs));
    }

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
    std::printf("export: end to end               %8.1f  (target < 2000)\n", best[2]);
    std::printf("import: adif2csv                 %8.1f\n", best[3]);
    std::printf("import: ImportCsv                %8.1f  (%.0f rows/s)\n", best[4], kQsos / best[4] * 1000);
    std::printf("import: end to end               %8.1f  (target < 2000)\n", best[5]);
    db.Close();
    std::filesystem::remove_all(dir);
    return 0;
}
