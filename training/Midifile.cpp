/*
 * Writes Morse tones and rests as a one-track MIDI file, and reads such a file back for playing.
 * TMidiWriter collects the whole track in memory and hands it to the file only in MidiCloseFile,
 * so an abandoned writer leaves no finished file. TMidiReader walks the bytes and gives
 * MidiPlayFile one tone or rest at a time. Durations are passed as ticks and milliseconds alike,
 * which the tempo in MidiFileStart makes nearly equal.
 */
#include "training/Midifile.h"

#include "core/Flanguage.h"
#include "training/Fileutl.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// One MIDI file open in the whole program: the conversion and the decoder's
// recording take turns.
std::atomic<bool> midiFileOpen{false};

// Highest byte first, as MIDI wants its numbers: 96 in two bytes gives 00 60.
void PutBigEndian(std::string &out, std::uint32_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void PutMeta(std::string &out, int type, const std::string &data)
{
    out.append({0, static_cast<char>(0xFF), static_cast<char>(type)});
    out.push_back(static_cast<char>(data.size()));
    out += data;
}

} // namespace

// Seven bits per byte, highest group first, with the top bit set on each byte but the last: 200
// becomes 81 48. The groups are found lowest first, hence the reversed output. The limit has to
// fit in 28 bits, or the four-byte buffer would overflow.
void MidiWriteVarLen(std::string &out, std::uint32_t value)
{
    value = std::min(value, kMidiMaxVarLen);
    char bytes[4];
    int n = 0;
    bytes[n++] = static_cast<char>(value & 0x7F);
    while ((value >>= 7) != 0)
        bytes[n++] = static_cast<char>((value & 0x7F) | 0x80);
    while (n > 0)
        out.push_back(bytes[--n]);
}

// Reverses MidiWriteVarLen: 81 48 gives 1 * 128 + 72 = 200. False when the data ends inside the
// quantity; pos has then moved to the end.
bool MidiReadVarLen(const std::uint8_t *&pos, const std::uint8_t *end, std::uint32_t &value)
{
    value = 0;
    for (int i = 0; i < 4; ++i) {
        if (pos >= end)
            return false;
        const std::uint8_t b = *pos++;
        value = (value << 7) | (b & 0x7F);
        if ((b & 0x80) == 0)
            return true;
    }
    // A fifth byte would go beyond the format: the quantity ends here.
    return true;
}

// The header block takes 14 bytes and "MTrk" 4, so the track length lies at offset 18, where
// MidiCloseFile patches it. The tempo event sets 97560 microseconds per quarter note; over 96
// ticks that is about 1.016 ms a tick.
std::string MidiFileStart(int instrument, const std::string &copyright)
{
    std::string out("MThd", 4);
    PutBigEndian(out, 6, 4);
    PutBigEndian(out, 1, 2);  // format 1
    PutBigEndian(out, 1, 2);  // one track
    PutBigEndian(out, 96, 2); // ticks per quarter note
    out.append("MTrk", 4);
    PutBigEndian(out, 0, 4); // patched at close
    PutMeta(out, 0x02, copyright.substr(0, 127));
    PutMeta(out, 0x03, "CW song");
    PutMeta(out, 0x04, "DEDudodevav");
    PutMeta(out, 0x58, std::string("\x04\x02\x12\x08", 4));
    PutMeta(out, 0x51, std::string("\x01\x7D\x18", 3));
    // A data byte must stay below 0x80, or readers take it for a status.
    out.append({0, static_cast<char>(0xC0), static_cast<char>(std::clamp(instrument, 0, 127))});
    return out;
}

TMidiWriter::TMidiWriter(TMidiReport report_) : report(std::move(report_)) {}

// Discards an unfinished file; keeping it takes a MidiCloseFile first.
TMidiWriter::~TMidiWriter()
{
    Drop();
}

int TMidiWriter::MidiOpenFile(const std::string &path, int instrument)
{
    const std::string name = ChangeFileExt(path, ".mid");
    auto fail = [&] {
        if (report)
            report(FormatMsg("Ouverture du fichier (%s) impossible. Abandon\n", name));
        return -1;
    };
    if (file != nullptr || PathTooLong(name))
        return fail();
    bool expected = false;
    // Test and claim in one step, so two threads cannot both get the file. Each later failure must
    // give the claim back.
    if (!midiFileOpen.compare_exchange_strong(expected, true))
        return fail();
    auto replace = std::make_unique<vyr::TReplaceFile>(name);
    if (!replace->Open()) {
        error = replace->Error();
        midiFileOpen = false;
        return fail();
    }
    file = std::move(replace);
    fileName = name;
    error.clear();
    note = kMidiNote;
    pendingRest = 0;
    bytes = MidiFileStart(instrument);
    return 0;
}

// Returns 0 when nothing is open. After a failed write the file is given up as well, and the
// writer can be opened again.
int TMidiWriter::MidiCloseFile()
{
    if (file == nullptr)
        return 0;
    bytes.append("\x00\xFF\x2F\x00", 4);
    std::string length;
    PutBigEndian(length, static_cast<std::uint32_t>(bytes.size() - kMidiHeaderBytes), 4);
    bytes.replace(18, 4, length);
    const bool written = file->Write(bytes) && file->Commit();
    // Read before Drop, which destroys the file object.
    if (!written)
        error = file->Error();
    Drop();
    return written ? 0 : -1;
}

// The early return matters: a writer without a file must not clear a claim that another writer
// holds.
void TMidiWriter::Drop()
{
    if (file == nullptr)
        return;
    // The writer removes its scratch file unless it was committed.
    file.reset();
    bytes.clear();
    bytes.shrink_to_fit();
    midiFileOpen = false;
}

int TMidiWriter::MidiWriteNote(int ticks)
{
    return MidiWriteNoteEvents(note, ticks);
}

// The pending rest becomes the delta before note-on, the tone the delta before note-off. A rest of
// 50 and a tone of 100 give 32 90 key 7F 64 80 key 7F.
int TMidiWriter::MidiWriteNoteEvents(int note_, int ticks)
{
    if (file == nullptr)
        return -1;
    const char key = static_cast<char>(std::clamp(note_, 0, 127));
    MidiWriteVarLen(bytes, static_cast<std::uint32_t>(std::min<std::uint64_t>(pendingRest, kMidiMaxVarLen)));
    pendingRest = 0;
    bytes.append({static_cast<char>(0x90), key, 0x7F});
    MidiWriteVarLen(bytes, static_cast<std::uint32_t>(std::max(ticks, 0)));
    bytes.append({static_cast<char>(0x80), key, 0x7F});
    return 0;
}

// Rests in a row add up until the next note writes them; one after the last note stays out of the
// file.
int TMidiWriter::MidiAddRest(int ticks)
{
    if (ticks > 0)
        pendingRest =
            std::min<std::uint64_t>(pendingRest + static_cast<std::uint64_t>(ticks), kMidiMaxVarLen);
    return 0;
}

// Skips the header by size without checking its content. The bytes are not copied, so they must
// outlive the reader.
TMidiReader::TMidiReader(std::string_view bytes)
    : pos(reinterpret_cast<const std::uint8_t *>(bytes.data())), end(pos + bytes.size()),
      headerOk(bytes.size() >= static_cast<std::size_t>(kMidiHeaderBytes))
{
    pos = headerOk ? pos + kMidiHeaderBytes : end;
}

// Gives the next tone (flag 1) or rest (flag 0), passing over meta and program events together
// with their deltas. The skips are cut at the end of the data, so a damaged length cannot carry
// pos beyond it.
bool TMidiReader::Next(TMidiStep &step)
{
    while (pos < end) {
        std::uint32_t delta = 0;
        if (!MidiReadVarLen(pos, end, delta) || pos >= end)
            return false;
        const std::uint8_t status = *pos++;
        if (status == 0x80 || status == 0x90) {
            // The delta before a note-off is the tone, before a note-on the rest.
            pos += std::min<std::ptrdiff_t>(2, end - pos);
            step.flag = status == 0x80 ? 1 : 0;
            step.ms = delta;
            return true;
        }
        if (status == 0xFF) {
            std::uint32_t length = 0;
            if (pos >= end)
                return false;
            ++pos; // meta type
            if (!MidiReadVarLen(pos, end, length))
                return false;
            pos += std::min<std::ptrdiff_t>(length, end - pos);
        } else if (status >= 0xC0 && status <= 0xCF) {
            pos += std::min<std::ptrdiff_t>(1, end - pos);
        }
        // Anything else: read on from the next byte.
    }
    return false;
}

// Waits in slices of at most 10, so a stop is noticed early: 25 is waited as 10, 10 and 5.
void MidiWait(TMidiPlayback &state, int ms, const std::function<void(int ms)> &waitPump)
{
    while (ms > 0 && state.playing) {
        const int slice = std::min(ms, 10);
        waitPump(slice);
        ms -= slice;
    }
}

// The caller must set state.playing first, or no step is played. The result is that of the last
// callback, 0 if there was none.
int MidiPlayFile(const std::string &path, TMidiPlayback &state, const TMidiPlayer &player)
{
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        if (in) {
            in.seekg(0, std::ios::end);
            const std::streamoff size = in.tellg();
            // An empty, oversized or unreadable file leaves bytes empty, which the header test
            // below turns into the report.
            if (size > 0 && size <= kMidiMaxPlayBytes) {
                bytes.resize(static_cast<std::size_t>(size));
                in.seekg(0);
                if (!in.read(bytes.data(), size))
                    bytes.clear();
            }
        }
    }
    TMidiReader reader(bytes);
    if (!reader.HeaderOk()) {
        if (player.report)
            player.report("Lecture midi impossible. Abandon");
        return 0;
    }
    int result = 0;
    TMidiStep step{};
    while (state.playing && reader.Next(step)) {
        // Tests playing too, so that a stop also ends a pause.
        while (state.paused && state.playing)
            player.waitPump(100);
        if (!state.playing)
            break;
        result = player.callback(step.flag, static_cast<int>(std::min(step.ms, kMidiMaxWaitMs)));
    }
    return result;
}

TCWKeyerMidi::TCWKeyerMidi(TCWContext *context, TMidiWriter &writer_, std::function<void()> afterEvent_)
    : TCWKeyer(context), writer(writer_), afterEvent(std::move(afterEvent_))
{
}

// Dits and dahs become notes, silences become rests, and other events write nothing. afterEvent
// runs even when the note could not be written.
int TCWKeyerMidi::OnKeyerEvent(TCWEvent *event)
{
    int result = 0;
    if (event->kind == ceDit || event->kind == ceDah)
        result = writer.MidiWriteNote(event->value);
    else if (event->kind == ceSilence)
        writer.MidiAddRest(event->value);
    if (afterEvent)
        afterEvent();
    // With no file open there is nowhere for the rest of the text to go.
    return result == 0 ? 0 : -3;
}
