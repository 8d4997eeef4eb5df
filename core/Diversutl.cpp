/*
 * Wraps file system and system calls so that failures come back as return codes or empty text.
 * Copies, moves, renames and deletions all pass through FileOperation, which checks the paths
 * first and then hands copying to a recursive helper that replaces each file as a whole. The
 * documents folder functions change their argument only on success. The default-name functions
 * work on text alone and do not touch the disk.
 */
#include "core/Diversutl.h"

#include "platform/Folders.h"
#include "platform/MsgQueue.h"
#include "platform/PathText.h"
#include "platform/ReplaceFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <sys/utsname.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The limit is strict: a path of exactly kMaxPath characters is already refused.
bool fitsMaxPath(const std::string &path)
{
    return path.size() < vyr::kMaxPath;
}

// Copies one file through the writer, so an existing target is either
// whole old or whole new.
bool copyOneFile(const fs::path &from, const fs::path &to)
{
    return vyr::ReplaceFileByCopy(to.string(), from.string());
}

// The first entry that fails ends the whole copy, and what was copied before it stays in the
// target. Since symlink_status does not follow links, one link inside a folder is enough to make
// the copy fail.
bool copyTree(const fs::path &from, const fs::path &to)
{
    std::error_code ec;
    const auto status = fs::symlink_status(from, ec);
    if (ec)
        return false;
    if (fs::is_regular_file(status))
        return copyOneFile(from, to);
    if (!fs::is_directory(status))
        return false; // links and special files are not copied
    fs::create_directories(to, ec);
    if (ec)
        return false;
    // If the folder cannot be opened, the loop runs zero times and ec holds the reason, which the
    // final return reports.
    for (const auto &entry : fs::directory_iterator(from, ec)) {
        if (!copyTree(entry.path(), to / entry.path().filename()))
            return false;
    }
    return !ec;
}

// "name (2).ext", "name (3).ext" ... : the first that does not exist.
fs::path freeName(const fs::path &target)
{
    const fs::path folder = target.parent_path();
    const std::string stem = target.stem().string();
    const std::string ext = target.extension().string();
    // For "a.txt" the candidates run from "a (2).txt" to "a (9999).txt". A dangling link counts as
    // taken. When none is free the empty path tells the caller.
    for (int n = 2; n < 10000; ++n) {
        fs::path candidate = folder / (stem + " (" + std::to_string(n) + ")" + ext);
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(candidate, ec)))
            return candidate;
    }
    return {};
}

} // namespace

int GetMyDocumentsPath(std::string &path)
{
    const std::string docs = vyr::documentsFolder();
    if (docs.empty() || !fitsMaxPath(docs))
        return -1;
    path = docs;
    return 0;
}

int GetDocumentsSubFolder(std::string &name)
{
    std::string docs;
    if (GetMyDocumentsPath(docs) != 0)
        return -1;
    // The name is a setting's text; the folder is a path.
    std::string full = docs + "/" + vyr::pathFromText(name) + "/";
    if (!fitsMaxPath(full))
        return -1;
    name = std::move(full);
    return 0;
}

int FileOperation(const std::string &source, const std::string &target, int operation)
{
    // An empty target passes here because FO_DELETE needs none; the other operations test for it
    // themselves.
    if (source.empty() || !fitsMaxPath(source) || !fitsMaxPath(target))
        return -6;
    std::error_code ec;
    fs::path from(source);
    fs::path to(target);
    if (operation != FO_RENAME) {
        from = fs::absolute(from, ec);
        if (!ec && !target.empty())
            to = fs::absolute(to, ec);
        if (ec)
            return -6;
    }
    if (!fs::exists(fs::symlink_status(from, ec)))
        return -6;
    switch (operation) {
    case FO_COPY:
        if (target.empty())
            return -6;
        // Copying "/a/x.txt" to an existing folder "/b" writes "/b/x.txt".
        if (fs::is_directory(to, ec))
            to /= from.filename();
        // Stops a file from being copied onto itself. A target that does not exist yet compares as
        // different.
        if (fs::equivalent(from, to, ec))
            return -6;
        return copyTree(from, to) ? 0 : -6;
    case FO_MOVE:
        if (target.empty())
            return -6;
        if (fs::is_directory(to, ec))
            to /= from.filename();
        fs::rename(from, to, ec);
        if (!ec)
            return 0;
        // Only a rename across file systems falls back to copying. The source is removed after the
        // complete copy succeeded, so a failed copy leaves it whole.
        if (ec != std::errc::cross_device_link || !copyTree(from, to))
            return -6;
        fs::remove_all(from, ec);
        return ec ? -6 : 0;
    case FO_RENAME:
        if (target.empty())
            return -6;
        // A plain rename would silently replace an existing file, hence the search for a free name
        // first.
        if (fs::exists(fs::symlink_status(to, ec))) {
            to = freeName(to);
            if (to.empty())
                return -6;
        }
        fs::rename(from, to, ec);
        return ec ? -6 : 0;
    case FO_DELETE:
        fs::remove_all(from, ec);
        return ec ? -6 : 0;
    default:
        return -6;
    }
}

int CopyFileTo(const std::string &source, const std::string &target)
{
    return FileOperation(source, target, FO_COPY);
}

int GetWindowsVersion(std::string &name)
{
    utsname u{};
    if (uname(&u) != 0) {
        name = "Unknown system";
        return 0;
    }
    name = std::string(u.sysname) + " " + u.release;
    return kLinuxVersionCode;
}

std::string GetSystemErrorText(int code, std::string &text)
{
    text.clear();
    // This code is no errno value, so it is answered before strerror_r is asked.
    if (static_cast<uint32_t>(code) == vyr::ERROR_INVALID_THREAD_ID) {
        text = "Invalid thread identifier.";
        return text;
    }
    char buf[256] = {};
    // The GNU strerror_r returns the text, possibly not in buf.
    const char *msg = strerror_r(code, buf, sizeof buf);
    const std::string_view unknown = "Unknown error";
    // For an unknown number the library returns text beginning with "Unknown error"; text then
    // stays empty.
    if (msg && std::string_view(msg).substr(0, unknown.size()) != unknown)
        text = msg;
    return text;
}

void ApplyDefaultFileName(std::string &name, const std::function<int()> &counter)
{
    // Only the file part is tested, but the whole name is replaced: with a counter of 7,
    // "/tmp/VyrCW003.wav" becomes "VyrCW007", while "/tmp/lesson.wav" is kept.
    const std::string file = fs::path(name).filename().string();
    if (!file.empty() && file.compare(0, 5, "VyrCW") != 0)
        return;
    char numbered[32];
    std::snprintf(numbered, sizeof numbered, "%s%03d", "VyrCW", counter ? counter() : 1);
    name = numbered;
}

std::string DefaultTextSaveName(std::string openName, const std::function<int()> &counter,
                                const std::string &folder)
{
    ApplyDefaultFileName(openName, counter);
    // An extension already there is replaced: "/tmp/lesson.wav" gives "lesson.txt", then joined to
    // folder if one is given.
    const fs::path name = fs::path(openName).filename().replace_extension(".txt");
    return folder.empty() ? name.string() : (fs::path(folder) / name).string();
}
