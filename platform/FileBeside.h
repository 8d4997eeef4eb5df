// A file that replaces another one: written under a scratch name beside the
// target and renamed over it at the end, so the target only ever holds a
// whole file and a failed write leaves it as it was.
//
// The scratch name is the target's with ".part" appended, then ".part1" up
// to ".part99" while those are taken. Each is created new (O_EXCL), so a
// file or a symbolic link that already has the name is never opened,
// truncated or followed: it stays as it is and the next name is tried.
// Paths are the system's bytes. Any thread; one object per writer.
#pragma once

#include <string>
#include <string_view>

namespace vyr {

class TFileBeside {
public:
    explicit TFileBeside(std::string target);
    // Removes the scratch file unless it was committed.
    ~TFileBeside();
    TFileBeside(const TFileBeside &) = delete;
    TFileBeside &operator=(const TFileBeside &) = delete;

    // Creates the scratch file; false with Error() set.
    bool Open();
    // Appends bytes (buffered); false once anything failed.
    bool Write(std::string_view bytes);
    // Writes out, closes and renames over the target; false with Error()
    // set, the scratch file removed and the target untouched.
    bool Commit();

    const std::string &Target() const { return target_; }
    const std::string &Scratch() const { return scratch_; }
    // The system's reason for the first failure ("No space left on
    // device"); empty while all went well.
    const std::string &Error() const { return error_; }
    int ErrorNumber() const { return errorNumber_; }

    // The scratch name number n (0: ".part"); a name too long for the file
    // system is shortened at a character so the suffix still fits.
    static std::string ScratchPath(const std::string &target, int n);
    static constexpr int kMaxScratchNames = 100;

private:
    bool Fail(int errnum);
    bool Flush();
    void Discard();

    std::string target_;
    std::string scratch_;
    std::string buffer_;
    std::string error_;
    int errorNumber_ = 0;
    int fd_ = -1;
    bool committed_ = false;
};

// The whole file in one go; false with the system's reason in *reason.
bool WriteFileBeside(const std::string &target, std::string_view bytes, std::string *reason = nullptr);

} // namespace vyr
