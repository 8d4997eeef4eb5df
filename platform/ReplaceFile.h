// Replacing a file: every file the programs write over goes through here.
//
// The new contents go to a scratch file beside the real one, which is
// synced, renamed over it and its folder synced, before success is said.
// So the file only ever holds a whole old or a whole new version, also
// after a crash or a power cut, and a failed write leaves it as it was.
//
// The scratch name is hidden and carries a fixed marker, a name only this
// writer makes:
//     ".<name>.vyrtmp-XXXXXX"   (XXXXXX: six random letters or digits)
// with <name> cut at a character when the whole would pass 255 bytes. It is
// created new (O_EXCL, O_NOFOLLOW): a file or link that already has the name
// is never opened. A link keeps being a link: the file it names is replaced,
// beside that file; a loop of links names no file, and the write fails. The
// scratch file is private (0600) until just before the rename, where it
// takes the replaced file's mode (its owner from the start, as far as the
// system lets us); a new file gets 0666 less the umask.
//
// A scratch file that a killed process left is removed when its target is
// next written (and by RemoveReplaceLeftovers): only names of exactly that
// form, regular files of our own user, and none that a running writer
// holds (each writer keeps a lock on its scratch file until the rename).
//
// Streams (exports) use the class piecewise; whole texts the one-shot
// ReplaceFile, copies ReplaceFileByCopy: all three are the same writer.
// Paths are the system's bytes. Any thread; one object per write.
#pragma once

#include <string>
#include <string_view>

namespace vyr {

class TReplaceFile {
public:
    // Keep: the file is only made when nothing (not even a link) has its
    // name at the rename (a shipped file copied in); Commit fails with "File
    // exists" otherwise.
    enum class TExisting { Replace, Keep };

    explicit TReplaceFile(std::string target, TExisting existing = TExisting::Replace);
    // Removes the scratch file unless it was committed.
    ~TReplaceFile();
    TReplaceFile(const TReplaceFile &) = delete;
    TReplaceFile &operator=(const TReplaceFile &) = delete;

    // Removes the target's leftovers and creates the scratch file; false
    // with Error() set. Blocks on the disk.
    bool Open();
    // Appends bytes (buffered); false once anything failed.
    bool Write(std::string_view bytes);
    // Writes out and syncs the scratch file, gives it its rights, renames it
    // over the target and syncs the folder. False with Error() set: the
    // scratch file is removed and the target untouched, except when only
    // the folder's sync failed (Replaced() then says so).
    bool Commit();
    // Whether the target holds the new contents: the rename was done.
    bool Replaced() const { return committed_; }

    // The name given, and the file really replaced (links followed).
    const std::string &Target() const { return target_; }
    const std::string &Path() const { return path_; }
    const std::string &Scratch() const { return scratch_; }
    // The system's reason for the first failure ("No space left on
    // device"); empty while all went well.
    const std::string &Error() const { return error_; }
    int ErrorNumber() const { return errorNumber_; }
    // "<target>: <reason>", for a message.
    std::string Problem() const { return target_ + ": " + error_; }

    // The scratch name (no folder) for the file name `name` and a random
    // part, and whether `entry` is a scratch name of `name`.
    static std::string ScratchName(std::string_view name, std::string_view random);
    static bool IsScratchNameOf(std::string_view entry, std::string_view name);

private:
    bool Fail(int errnum);
    bool Flush();
    bool PutInPlace();
    void Discard();

    std::string target_;
    std::string path_;
    std::string folder_;
    std::string name_;
    std::string scratch_;
    std::string scratchName_;
    std::string buffer_;
    std::string error_;
    int errorNumber_ = 0;
    int folderFd_ = -1;
    int fd_ = -1;
    // The rights the file gets at the rename, and those it was made with.
    unsigned int mode_ = 0;
    unsigned int madeMode_ = 0;
    TExisting existing_;
    bool committed_ = false;
};

// The whole file in one go; false with the system's reason in *reason.
bool ReplaceFile(const std::string &target, std::string_view bytes, std::string *reason = nullptr);

// The file target made a copy of the file source, through the writer.
bool ReplaceFileByCopy(const std::string &target, const std::string &source, std::string *reason = nullptr,
                       TReplaceFile::TExisting existing = TReplaceFile::TExisting::Replace);

// Removes the scratch files that writes of target cut off by the end of
// their process left beside it (see above); nothing else. Returns how many.
int RemoveReplaceLeftovers(const std::string &target);

} // namespace vyr
