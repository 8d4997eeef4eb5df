// One running copy per data folder.
//
// The first copy for a DataPath takes an flock() lock on "<name>.lock" and
// listens on the Unix socket "<name>.sock", both in a private folder:
// $XDG_RUNTIME_DIR/vyrcw, or /tmp/vyrcw-<uid> when that is not usable; the
// folder must be a real folder of ours with mode 0700. <name> is the DataPath
// with every character outside [A-Za-z0-9._-] replaced and a hash of the
// whole DataPath appended, so no DataPath can reach outside the folder.
//
// A later copy finds the lock taken, connects, and sends the one message
// "activate\n"; the first copy checks that the peer runs under its own uid,
// runs its activation handler and answers "done\n", so the later copy knows
// its request was handled before it exits. Anything else is dropped.
//
// The lock goes with the process, even after a crash; a stale socket file is
// replaced by the next first copy. Used on the GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vyr {

class SingleInstance {
public:
    explicit SingleInstance(std::string dataPath);
    ~SingleInstance();
    SingleInstance(const SingleInstance &) = delete;
    SingleInstance &operator=(const SingleInstance &) = delete;

    // Takes the lock and starts listening. True for the first copy, and
    // also when the lock cannot be set up at all (the start goes on alone,
    // without a listener). False when another copy holds the lock.
    bool acquire();
    bool isFirst() const { return first_; }

    // First copy: descriptor that turns readable when a later copy calls
    // (-1 when not listening); watch it with the event loop.
    int listenFd() const { return listenFd_; }
    // First copy: serves every waiting connection without blocking for long;
    // onActivate runs once per valid request. Returns how many ran.
    int handlePending(const std::function<void()> &onActivate);

    // Later copy: sends the activation and waits up to timeoutMs [ms] for
    // the first copy's answer. True when the first copy handled it.
    bool activateFirst(uint32_t timeoutMs);

    // Where lock and socket live; empty when no usable folder was found.
    const std::string &folder() const { return folder_; }
    std::string socketPath() const;
    std::string lockPath() const;

    // The file-name form of a DataPath.
    static std::string fileNameFor(const std::string &dataPath);
    static constexpr const char *kActivate = "activate\n";
    static constexpr const char *kDone = "done\n";

private:
    std::string dataPath_;
    std::string name_;
    std::string folder_;
    int lockFd_ = -1;
    int listenFd_ = -1;
    bool first_ = false;
};

} // namespace vyr
