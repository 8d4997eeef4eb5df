// Morse code as Standard MIDI Files: every mark one note, every space the
// time before the next note, one tick per millisecond of keying.
//
//   "MThd" 0 0 0 6 | 0 1 | 0 1 | 0 0x60          format 1, one track, 96 ticks/quarter
//   "MTrk" <length = file size - 22, patched at close>
//   0 FF 02 n <copyright> | 0 FF 03 7 "CW song" | 0 FF 04 11 "DEDudodevav"
//   0 FF 58 4 4 2 18 8    | 0 FF 51 3 01 7D 18 (97560 us/quarter) | 0 C0 <program>
//   per mark: VLQ(rest) 90 50 7F VLQ(length) 80 50 7F
//   0 FF 2F 0
//
// At this tempo and division a standard player takes a tick as 1016.25 us
// (1.6 % slow); our own player takes it as 1 ms.
//
// Writers: the text conversion (GUI thread) and the decoder's recording
// (decoder thread) each own a TMidiWriter; only one MIDI file is open at a
// time in the program, so the second open fails. The reader is a plain
// class over bytes; the player runs on the GUI thread.
#pragma once

#include "engine/Tcwkeyer.h"
#include "platform/ReplaceFile.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

inline constexpr int kMidiNote = 80;
// The largest value a four-byte variable-length quantity holds.
inline constexpr std::uint32_t kMidiMaxVarLen = (1u << 28) - 1;
inline constexpr int kMidiHeaderBytes = 22; // header chunk and track chunk header
inline constexpr const char *kMidiCopyright = "Made with vyrCw";

// Where the MIDI code tells the user what went wrong (the caller decides
// which thread shows it).
using TMidiReport = std::function<void(const std::string &text)>;

// Appends value as a variable-length quantity of one to four bytes; values
// beyond kMidiMaxVarLen are written as kMidiMaxVarLen.
void MidiWriteVarLen(std::string &out, std::uint32_t value);

// Reads a variable-length quantity of at most four bytes from pos; pos moves
// past what was read. False when the data ends before its last byte.
bool MidiReadVarLen(const std::uint8_t *&pos, const std::uint8_t *end, std::uint32_t &value);

// The bytes MidiOpenFile writes before the first note.
std::string MidiFileStart(int instrument, const std::string &copyright = kMidiCopyright);

// One MIDI file being written, through the one file writer: the file is
// kept whole until its close, when its track length is known, and then
// replaces the file of that name; until then, and after any failure, that
// file stays as it was. One thread at a time.
class TMidiWriter {
public:
    explicit TMidiWriter(TMidiReport report = {});
    // A file still open is dropped: the file it was to replace stays.
    ~TMidiWriter();
    TMidiWriter(const TMidiWriter &) = delete;
    TMidiWriter &operator=(const TMidiWriter &) = delete;

    // Begins path with its extension replaced by ".mid": the header, the
    // track header and the six opening events; the program number is
    // instrument held to 0..127. 0, or -1 after a report when the name is
    // too long, another MIDI file is open or the file cannot be created.
    int MidiOpenFile(const std::string &path, int instrument);
    // Adds the end of track and the track length and puts the file in
    // place. 0; -1 when it could not be written (Error() says why): the
    // file of that name stays as it was.
    int MidiCloseFile();
    // One note of ticks after the pending rest. 0; -1 when nothing is open.
    int MidiWriteNote(int ticks);
    int MidiWriteNoteEvents(int note, int ticks);
    // Adds silence before the next note; writes nothing. Always 0.
    int MidiAddRest(int ticks);

    bool IsOpen() const { return file != nullptr; }
    const std::string &FileName() const { return fileName; }
    // The system's reason of the last failure to create or write the file
    // ("No space left on device"); empty after a success.
    const std::string &Error() const { return error; }

private:
    void Drop();

    TMidiReport report;
    std::unique_ptr<vyr::TReplaceFile> file;
    std::string bytes; // the whole file so far
    std::string fileName;
    std::string error;
    int note = kMidiNote;
    std::uint64_t pendingRest = 0; // [ticks]
};

// One step of a playback: a tone (flag 1) or a silence (flag 0) of ms.
struct TMidiStep {
    int flag;
    std::uint32_t ms;
};

// Walks the events of a file written by TMidiWriter; other files are read
// as far as they make sense and never beyond their bytes. The bytes must
// outlive the reader.
class TMidiReader {
public:
    explicit TMidiReader(std::string_view bytes);
    // The 22 header bytes are there (their contents are not examined).
    bool HeaderOk() const { return headerOk; }
    // The next note-on (silence of its delta) or note-off (tone of its
    // delta); false at the end of the data.
    bool Next(TMidiStep &step);

private:
    const std::uint8_t *pos;
    const std::uint8_t *end;
    bool headerOk;
};

// The playback's state, shared by the play loop and the buttons of the GUI.
struct TMidiPlayback {
    std::atomic<bool> playing{false};
    std::atomic<bool> paused{false};
};

// The longest single wait of a playback [ms]: a damaged or odd file cannot
// hold the player for hours on one event.
inline constexpr std::uint32_t kMidiMaxWaitMs = 60000;
// The largest file the player reads [bytes].
inline constexpr std::int64_t kMidiMaxPlayBytes = 64 * 1024 * 1024;

// What a playback calls: the step (tone or silence), a wait that keeps the
// GUI turning, and where its errors go.
struct TMidiPlayer {
    std::function<int(int flag, int ms)> callback;
    // Waits ms [ms] while processing pending window messages.
    std::function<void(int ms)> waitPump;
    TMidiReport report;
};

// Plays path through player.callback while state.playing stays set; waits
// 100 ms at a time while paused. Returns the last callback result, 0 when
// nothing was played. A file that cannot be read reports "Lecture midi
// impossible. Abandon". GUI thread.
int MidiPlayFile(const std::string &path, TMidiPlayback &state, const TMidiPlayer &player);

// Waits ms in slices of at most 10 ms through waitPump, ending early when
// the playback stops.
void MidiWait(TMidiPlayback &state, int ms, const std::function<void(int ms)> &waitPump);

// The keyer that writes the marks and spaces of its text as notes. It
// stops the play when its writer has no file open. afterEvent, when set,
// is called after each event on the playing thread.
class TCWKeyerMidi : public TCWKeyer {
public:
    TCWKeyerMidi(TCWContext *context, TMidiWriter &writer, std::function<void()> afterEvent = {});
    int OnKeyerEvent(TCWEvent *event) override;

private:
    TMidiWriter &writer;
    std::function<void()> afterEvent;
};
