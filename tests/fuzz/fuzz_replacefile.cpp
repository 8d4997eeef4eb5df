// The one file writer over folders of files, links, loops of links and
// folders: a write that succeeds puts the bytes whole into the file the path
// ends at (links followed), with that file's rights or those of a new file,
// and changes nothing else; a write that fails changes nothing; a loop of
// links always fails with ELOOP; no scratch file is left.
//
// Input: the target (one of four names), then for each name what it is (a
// file with its rights, a link and where to, a folder, nothing), then the
// bytes written.
#include "fuzz/FuzzCheck.h"

#include "platform/ReplaceFile.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const char *const kNames[] = {"a", "b", "c", "sub/d"};
// Where a link may point, from the top folder and from "sub".
const char *const kTopLinks[] = {"a", "b", "c", "sub/d", "missing", "sub/new", "sub/../b", "."};
const char *const kSubLinks[] = {"../a", "../b", "../c", "d", "../missing", "new", "../sub/d", ".."};
const mode_t kModes[] = {0600, 0644, 0640, 0400, 0755, 0660, 0604, 0444};
constexpr mode_t kUmask = 022;

// Every entry below folder: kind, rights, and bytes or link text.
void Snapshot(const fs::path &folder, std::map<std::string, std::string> &out)
{
    for (const auto &e : fs::directory_iterator(folder)) {
        struct stat st {};
        FUZZ_CHECK(::lstat(e.path().c_str(), &st) == 0);
        std::string d = std::to_string(st.st_mode) + " ";
        if (S_ISLNK(st.st_mode))
            d += "-> " + fs::read_symlink(e.path()).string();
        else if (S_ISDIR(st.st_mode))
            Snapshot(e.path(), out);
        else
            d += vyrfuzz::ReadFile(e.path().string());
        out[e.path().string()] = d;
    }
}

// Where the writer must put the bytes: links followed one by one as the
// system does; empty with loop set when they never end.
std::string FileNamed(const std::string &path, bool &loop)
{
    std::string p = path;
    for (int i = 0; i <= 40; ++i) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return fs::path(p).lexically_normal().string();
        const std::string to = fs::read_symlink(p).string();
        p = (fs::path(p).parent_path() / to).string();
    }
    loop = true;
    return {};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        return 0;
    static const std::string base = vyrfuzz::ScratchFolder("replacefile");
    ::umask(kUmask);
    vyrfuzz::Input in(data, size);
    const fs::path top = base + "t";
    std::error_code ec;
    fs::remove_all(top, ec);
    fs::create_directories(top / "sub");

    const std::string target = (top / kNames[in.Byte() % 4]).string();
    for (const char *name : kNames) {
        const uint8_t kind = in.Byte();
        const fs::path p = top / name;
        switch (kind % 4) {
        case 0:
            break;
        case 1:
            vyrfuzz::WriteFile(p.string(), "old " + std::string(name));
            FUZZ_CHECK(::chmod(p.c_str(), kModes[(kind >> 2) % 8]) == 0);
            break;
        case 2:
            fs::create_symlink(p.parent_path() == top ? kTopLinks[(kind >> 2) % 8] : kSubLinks[(kind >> 2) % 8], p);
            break;
        case 3:
            fs::create_directory(p);
            break;
        }
    }
    const std::string bytes = in.Rest();

    std::map<std::string, std::string> before, after;
    Snapshot(top, before);
    bool loop = false;
    const std::string file = FileNamed(target, loop);
    struct stat old {};
    const bool existed = !loop && ::lstat(file.c_str(), &old) == 0;

    std::string reason;
    const bool ok = vyr::ReplaceFile(target, bytes, &reason);
    Snapshot(top, after);

    if (loop) {
        FUZZ_CHECK(!ok);
        FUZZ_CHECK(reason == std::strerror(ELOOP));
    }
    if (!ok) {
        FUZZ_CHECK(!reason.empty());
        FUZZ_CHECK(after == before);
        return 0;
    }
    // Only the file named changed, or came: it holds the bytes whole.
    FUZZ_CHECK(!existed || S_ISREG(old.st_mode));
    struct stat now {};
    FUZZ_CHECK(::lstat(file.c_str(), &now) == 0 && S_ISREG(now.st_mode));
    FUZZ_CHECK(vyrfuzz::ReadFile(file) == bytes);
    FUZZ_CHECK((now.st_mode & 07777) == (existed ? old.st_mode & 07777 : 0666 & ~kUmask));
    after.erase(file);
    before.erase(file);
    FUZZ_CHECK(after == before);
    return 0;
}
