// The private work folder of one ADIF import: the converter writes its
// three files beside the .adi it is given, so it gets a copy in a folder
// of our own, and nothing of the user's is replaced or left behind.
//
// The folder is "VyrLog-import-<pid>-XXXXXX" in the temporary folder
// ($TMPDIR, else /tmp), made 0700 by mkdtemp. It holds ".lock", which the
// importing process keeps locked (flock) for as long as the folder lives;
// the folder is removed when the import ends, whatever happened.
//
// A process killed during an import leaves its folder behind. The next
// import removes such a folder when all of these hold:
//  - its name has our pattern with a pid, it is a folder (not a link) and
//    belongs to our user;
//  - it holds our lock file, a plain file: a folder of that name without
//    one is somebody else's, whatever its name says, and stays;
//  - no process holds its lock (the kernel drops a lock with its process);
//  - the pid of its name is no running process, or is our own (a lock of
//    ours that is free belongs to no import of ours). This covers the
//    moment between making the lock file and locking it.
// A pid used again by another process only keeps a folder longer, and a
// process killed between making its folder and its lock file leaves an
// empty folder behind.
#pragma once

#include <string>

class TImportWorkFolder {
public:
    enum class TTake { Ok, CannotRead, CannotWrite };

    // base: where the folder goes; empty for the temporary folder.
    explicit TImportWorkFolder(std::string base = std::string());
    ~TImportWorkFolder();
    TImportWorkFolder(const TImportWorkFolder &) = delete;
    TImportWorkFolder &operator=(const TImportWorkFolder &) = delete;

    // Removes stale folders, makes the folder and copies the .adi into it
    // under its own name. On failure `reason` is the system's words; a
    // failure to read the user's file and one to write in the temporary
    // folder (a full disk) are told apart.
    TTake Take(const std::string &adiPath, std::string &reason);

    const std::string &Base() const { return base_; }
    const std::string &Folder() const { return folder_; }
    const std::string &Copy() const { return copy_; }

    // $TMPDIR when it is a folder, else /tmp.
    static std::string TempFolder();
    // Removes the stale work folders in base; the number removed.
    static int RemoveStale(const std::string &base);
    static constexpr const char *kPrefix = "VyrLog-import-";

private:
    std::string base_;
    std::string folder_;
    std::string copy_;
    int lockFd_ = -1;
};
