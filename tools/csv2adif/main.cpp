// csv2adif <file.csv>: converts the logbook's export into an ADIF file.
#include "logbook/Converters.h"

#include <ctime>
#include <iostream>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::cerr << "usage: csv2adif <file.csv>\n";
        return kConvUsage;
    }
    try {
        return Csv2Adif(argv[1], std::cout, std::cerr, std::time(nullptr));
    } catch (const std::exception &e) {
        std::cerr << "csv2adif: " << e.what() << "\n";
        return kConvBadInput;
    }
}
