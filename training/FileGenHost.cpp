#include "training/FileGenHost.h"

#include <cstdio>

std::string TakeDefaultFileName(IFileGenHost &host)
{
    std::string &name = host.TextFileName();
    if (name.empty() || name.rfind("VyrCW", 0) == 0) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%s%03d", "VyrCW", host.TakeFileCounter());
        name = buffer;
    }
    return name;
}
