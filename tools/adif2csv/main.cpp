// adif2csv <file.adi>: converts an ADIF file into the logbook's import file.
#include "logbook/Converters.h"

#include <iostream>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::cerr << "usage: adif2csv <file.adi>\n";
        return kConvUsage;
    }
    try {
        return Adif2Csv(argv[1], std::cout, std::cerr);
    } catch (const std::exception &e) {
        std::cerr << "adif2csv: " << e.what() << "\n";
        return kConvBadInput;
    }
}
