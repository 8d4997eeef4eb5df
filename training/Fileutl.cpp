/*
 * Cuts and rebuilds paths as plain strings without touching the disk; ChangeFileExt builds on
 * StripFileExt.
 */
#include "training/Fileutl.h"

#include "platform/Folders.h"

std::string StripFileExt(const std::string &path)
{
    const std::size_t slash = path.find_last_of('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = path.find_last_of('.');
    // A leading dot names a hidden file, not an extension.
    if (dot == std::string::npos || dot <= nameStart)
        return path;
    // For "/a/b.txt" nameStart is 3 and dot is 4, which leaves "/a/b".
    return path.substr(0, dot);
}

std::string ChangeFileExt(const std::string &path, const std::string &ext)
{
    return StripFileExt(path) + ext;
}

std::string ExtractFileDir(const std::string &path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return std::string();
    // The root keeps its slash: "/x" gives "/".
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool PathTooLong(const std::string &path)
{
    return path.size() >= vyr::kMaxPath;
}
