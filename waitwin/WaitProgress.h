// What a long operation sees of the wait window: its log, its progress bar,
// its Cancel flag and a chance to let the window paint. The window implements
// it; tests use a fake. Logic code takes a pointer and treats null as "no
// window": never cancelled, nothing shown. GUI thread only.
#pragma once

#include <cstdint>
#include <string>

class IWaitProgress {
public:
    virtual ~IWaitProgress() = default;
    // Set once Cancel was clicked (or the window was closed); stays set.
    virtual bool CancelRequested() const = 0;
    // Adds one line (Windows-1252) to the log.
    virtual void AddLine(const std::string &text) = 0;
    // Progress from 0 to total units; position back to 0.
    virtual void SetProgressRange(std::int64_t totalUnits) = 0;
    // Moves the progress on by some units.
    virtual void StepProgress(std::int64_t units) = 0;
    // Processes pending window messages so that the window paints and
    // Cancel can be clicked.
    virtual void Pump() = 0;
};

// The null-tolerant reading of the Cancel flag.
inline bool WaitCancelled(const IWaitProgress *wait)
{
    return wait && wait->CancelRequested();
}
