// The logbook's exchange of 50 000 QSOs, each stage and end to end, on a
// database in a temporary folder:
//   export:  the log to the quoted CSV file -> csv2adif -> .adi
//   import:  .adi -> adif2csv -> Import.csv -> the log, in one transaction
// The converters run in-process here (the same functions as the programs);
// starting a program adds a few milliseconds. Target: each end to end < 2 s.
// Then adif2csv on malformed files: 300 KB and 600 KB of '<' (the time may
// grow no faster than the size), and the peak resident memory of a run on
// 2 MB of "<>" pairs (target < 100 MiB), measured in a child process.
// First, while this process is small, the peak resident memory of the real
// adif2csv program on two files of 20 MB: 1.6 million records
// "<CALL:1>A<EOR>", and 100 000 ordinary QSOs (target < 100 MiB each: the
// program holds the file and one record, not every record).
#include "logbook/Adif.h"
#include "logbook/Converters.h"
#include "logdb/Db_utl.h"
#include "logdb/Logutils.h"
#include "tests/logbook/QsoGen.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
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

// Writes `count` records made by `record` into `path`, a piece at a time,
// so that this process stays small.
template <class F> void WriteRecords(const std::string &path, long count, F &&record)
{
    std::ofstream f(path, std::ios::binary);
    f << "Generated for the benchmark\r\n<ADIF_VER:5>3.1.4 <PROGRAMID:5>Bench <EOH>\r\n";
    std::string chunk;
    for (long i = 0; i < count; ++i) {
        chunk += record(i);
        if (chunk.size() > (1u << 16)) {
            f << chunk;
            chunk.clear();
        }
    }
    f << chunk;
}

// One QSO of about 210 bytes, as loggers write them, some with UTF-8 names.
std::string OrdinaryQso(long i)
{
    static const char *const names[] = {"Hans", "J\xC3\xBCrgen", "Marie", "Fran\xC3\xA7ois", "Bob", "Ji\xC5\x99\xC3\xAD"};
    static const char *const qths[] = {"Berlin", "M\xC3\xBCnchen", "Lyon", "Brno", "Leeds", "K\xC3\xB6ln"};
    char call[16], date[16], time[16];
    std::snprintf(call, sizeof call, "Q%ldX%c%c", i % 10, 'A' + static_cast<int>(i % 26),
                  'A' + static_cast<int>(i / 26 % 26));
    std::snprintf(date, sizeof date, "20%02ld%02ld%02ld", 10 + i % 15, 1 + i % 12, 1 + i % 28);
    std::snprintf(time, sizeof time, "%02ld%02ld00", i % 24, i % 60);
    const std::string comment = "tnx QSO, " + std::to_string(i % 500) + " W dipole";
    std::string r;
    r += AdifField("CALL", call) + " " + AdifField("QSO_DATE", date) + " " + AdifField("TIME_ON", time) + " ";
    r += AdifField("BAND", "20m") + " " + AdifField("FREQ", "14.025") + " " + AdifField("MODE", "CW") + " ";
    r += AdifField("RST_SENT", "599") + " " + AdifField("RST_RCVD", "579") + " ";
    r += AdifField("NAME", names[i % 6]) + " " + AdifField("QTH", qths[i % 6]) + " ";
    r += AdifField("GRIDSQUARE", "JN58td") + " " + AdifField("COMMENT", comment) + " <EOR>\r\n";
    return r;
}

// The real adif2csv program on `path`: its peak resident memory [MiB] and
// its time [ms].
std::pair<double, double> ProgramPeak(const std::string &path)
{
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execl(VYR_BIN_DIR "/adif2csv", "adif2csv", path.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage use{};
    if (child < 0 || wait4(child, &status, 0, &use) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {-1, -1};
    return {static_cast<double>(use.ru_maxrss) / 1024, Ms(std::chrono::steady_clock::now() - t0)};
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
    // The program's memory first, while this process is small (a child
    // counts what its parent held when it was started).
    {
        const std::string tiny = dir + "tiny.adi", ordinary = dir + "ordinary.adi";
        WriteRecords(tiny, (20L << 20) / 14, [](long) { return std::string("<CALL:1>A<EOR>"); });
        WriteRecords(ordinary, 100000, OrdinaryQso);
        const auto [tinyPeak, tinyMs] = ProgramPeak(tiny);
        const auto [ordinaryPeak, ordinaryMs] = ProgramPeak(ordinary);
        std::printf("adif2csv program on %.1f MiB of <CALL:1>A<EOR>      peak %6.1f MiB resident, %7.1f ms  "
                    "(target < 100 MiB)\n",
                    MiB(tiny), tinyPeak, tinyMs);
        std::printf("adif2csv program on %.1f MiB of 100 000 QSOs      peak %6.1f MiB resident, %7.1f ms  "
                    "(target < 100 MiB)\n",
                    MiB(ordinary), ordinaryPeak, ordinaryMs);
        std::filesystem::remove(tiny);
        std::filesystem::remove(ordinary);
    }
    // The malformed files next, while this process is still small.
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
