// The decoder's recording of marks and spaces into "test.mid" in the data
// folder. The decoder thread opens, writes and closes; the GUI thread only
// asks whether a recording runs (to keep the player off the file).
#pragma once

#include "decoder/VyrDecode.h"
#include "training/Midifile.h"

#include <atomic>
#include <string>

class TMidiDecodeRecorder : public IDecodeRecorder {
public:
    // folder ends with '/'; a relative name given to Open lands there.
    // report runs on the decoder thread: it must hand the text to the GUI.
    TMidiDecodeRecorder(std::string folder, int instrument, TMidiReport report);
    // A recording still open is kept as far as it went.
    ~TMidiDecodeRecorder() override;

    // Decoder thread.
    int Open(const std::string &path) override;
    void WriteNote(int ms) override;
    void AddRest(int ms) override;
    void Close() override;

    // Any thread.
    bool Recording() const { return recording.load(); }
    // The file a recording named "test" writes.
    std::string FileName(const std::string &name = "test") const;

private:
    std::string folder;
    int instrument;
    TMidiReport report;
    TMidiWriter writer;
    std::atomic<bool> recording{false};
};
