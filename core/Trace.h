// The diagnostic trace file: time-stamped lines from the main thread, the
// sound thread, the plug-in thread and the MIDI input callback. One object
// lives as long as the main window; any thread may call Trace().
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

class TVyrTrace {
public:
    // Opens documentsDir + "VyrCW/" + fileName, emptied unless append is set.
    // The folder is not created: without it the object is disabled and every
    // Trace() answers -1.
    TVyrTrace(const std::string &documentsDir, const std::string &fileName, bool append);
    // The same in the user's documents folder; disabled when it is unknown.
    TVyrTrace(const std::string &fileName, bool append);
    ~TVyrTrace();
    TVyrTrace(const TVyrTrace &) = delete;
    TVyrTrace &operator=(const TVyrTrace &) = delete;

    // Writes "yyyy/mm/dd hh:nn:ss text" in local time and flushes. 0 when the
    // line was written, -1 when disabled or the write failed. Thread-safe.
    int Trace(const std::string &text);

    bool Enabled() const { return enabled; }
    const std::string &Path() const { return path; }

    // The file path that the constructor opens.
    static std::string PathFor(const std::string &documentsDir, const std::string &fileName);

private:
    std::FILE *file = nullptr;
    bool enabled = false; // set once by the constructor, read-only afterwards
    std::mutex lock;      // held from formatting to flush so lines never interleave
    std::string path;
};

// The program's trace object while the main window exists, else null. Set and
// cleared by the main thread while no worker runs.
extern TVyrTrace *traceFile;
