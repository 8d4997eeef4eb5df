/*
 * Writes stamped lines to a file that is opened once, in the constructor, and kept open until the
 * destructor. Opening settles whether tracing works at all, and later calls rely on that result
 * before they touch the stream. Calls on one object take turns under its lock, and a written line
 * is flushed before the lock is released.
 */
#include "core/Trace.h"

#include "core/Diversutl.h"

#include <ctime>

TVyrTrace *traceFile = nullptr;

std::string TVyrTrace::PathFor(const std::string &documentsDir, const std::string &fileName)
{
    std::string dir = documentsDir;
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    return dir + "VyrCW/" + fileName;
}

TVyrTrace::TVyrTrace(const std::string &documentsDir, const std::string &fileName, bool append)
    : path(PathFor(documentsDir, fileName))
{
    if (documentsDir.empty() || fileName.empty())
        return;
    file = std::fopen(path.c_str(), append ? "a" : "w");
    if (!file)
        return;
    // The newline tests that the file accepts writes; the flush makes a failure show here instead
    // of at the first trace.
    if (std::fputs("\n", file) < 0 || std::fflush(file) != 0) {
        std::fclose(file);
        file = nullptr;
        return;
    }
    enabled = true;
}

namespace {
std::string documentsFolder()
{
    std::string path;
    // An empty result leaves the delegated constructor disabled.
    return GetMyDocumentsPath(path) == 0 ? path : std::string();
}
} // namespace

TVyrTrace::TVyrTrace(const std::string &fileName, bool append)
    : TVyrTrace(documentsFolder(), fileName, append)
{
}

TVyrTrace::~TVyrTrace()
{
    if (file) {
        std::fflush(file);
        std::fclose(file);
    }
}

int TVyrTrace::Trace(const std::string &text)
{
    // Read without the lock, since the flag is fixed after construction.
    if (!enabled)
        return -1;
    std::lock_guard<std::mutex> guard(lock);
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%d/%02d/%02d %02d:%02d:%02d ", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    std::string line = stamp;
    line += text;
    line += '\n';
    // One write per line: the stream sees the whole line at once.
    if (std::fwrite(line.data(), 1, line.size(), file) != line.size())
        return -1;
    if (std::fflush(file) != 0)
        return -1;
    return 0;
}
