// Writes the files of one export of 10 000 generated QSOs into a folder:
// log.csv (the logbook's export), log.txt (its companion) and log.adi
// (through csv2adif), for the check by an independent ADIF reader.
#include "logbook/Converters.h"
#include "logdb/Logutils.h"
#include "tests/logbook/QsoGen.h"

#include <fstream>
#include <iostream>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::cerr << "usage: adif_fixture <folder>\n";
        return 2;
    }
    const std::string dir = std::string(argv[1]) + "/";
    clVyrDB db;
    TGesLog gesLog;
    db.traceFileName = dir + "VyrCWDB.txt";
    if (OpenLogDatabase(db, gesLog, dir) != 0 || gesLog.CreateLog("fixture", "10 000 QSOs", "u") != 0)
        return 1;
    const int logId = static_cast<int>(db.LastInsertId());
    vyrtest::FillLog(db, logId, 10000, 31);
    const int lines = gesLog.ExportLog(logId, dir + "log.csv", true);
    std::ofstream(dir + "log.txt") << "NB_ENR;" << lines << "\r\nLOG_NAME;fixture:10 000 QSOs\r\n";
    return Csv2Adif(dir + "log.csv", std::cout, std::cerr, 1551794820);
}
