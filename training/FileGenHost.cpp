/*
 * Completes the host's text file name in place and returns a copy.
 */
#include "training/FileGenHost.h"

#include "core/Diversutl.h"

std::string TakeDefaultFileName(IFileGenHost &host)
{
    std::string &name = host.TextFileName();
    ApplyDefaultFileName(name, [&host] { return host.TakeFileCounter(); });
    return name;
}
