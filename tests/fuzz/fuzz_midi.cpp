// The MIDI files of the text conversion and the decoder's recording: any
// bytes are read without reading past them and played to their end; notes
// and rests written by the writer read back as the same tones and
// silences (held to the largest variable-length quantity); every number
// survives the variable-length code.
//
// Input: a count byte, then per note a rest and a length (4 bytes each);
// the whole input is also read and played as a file.
#include "fuzz/FuzzCheck.h"

#include "training/Midifile.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

int Int32(vyrfuzz::Input &in)
{
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v = (v << 8) | in.Byte();
    int out;
    std::memcpy(&out, &v, 4);
    return out;
}


} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return 0;
    const std::string bytes(reinterpret_cast<const char *>(data), size);

    // Any file: each step consumes bytes, so the walk ends.
    TMidiReader any(bytes);
    TMidiStep step{};
    size_t steps = 0;
    while (any.Next(step)) {
        FUZZ_CHECK(step.flag == 0 || step.flag == 1);
        FUZZ_CHECK(++steps <= size);
    }

    const std::string folder = vyrfuzz::ScratchFolder("midi");
    {
        std::ofstream out(folder + "any.mid", std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    TMidiPlayback state;
    state.playing = true;
    size_t played = 0;
    TMidiPlayer player;
    player.callback = [&](int flag, int ms) {
        FUZZ_CHECK(flag == 0 || flag == 1);
        FUZZ_CHECK(ms >= 0 && static_cast<std::uint32_t>(ms) <= kMidiMaxWaitMs);
        return static_cast<int>(++played);
    };
    player.waitPump = [](int) {};
    MidiPlayFile(folder + "any.mid", state, player);
    FUZZ_CHECK(played == steps);

    // Written notes read back.
    vyrfuzz::Input in(data, size);
    const int notes = in.Byte() % 64;
    std::vector<TMidiStep> expected;
    std::uint64_t rest = 0;
    TMidiWriter writer;
    FUZZ_CHECK(writer.MidiOpenFile(folder + "notes.mid", in.Byte()) == 0);
    for (int i = 0; i < notes && in.Left() >= 8; ++i) {
        const int r = Int32(in);
        const int ticks = Int32(in);
        writer.MidiAddRest(r);
        if (r > 0)
            rest = std::min<std::uint64_t>(rest + static_cast<std::uint64_t>(r), kMidiMaxVarLen);
        FUZZ_CHECK(writer.MidiWriteNote(ticks) == 0);
        expected.push_back({0, static_cast<std::uint32_t>(rest)});
        expected.push_back({1, std::min<std::uint32_t>(static_cast<std::uint32_t>(std::max(ticks, 0)), kMidiMaxVarLen)});
        rest = 0;
    }
    FUZZ_CHECK(writer.MidiCloseFile() == 0);
    const std::string written = vyrfuzz::ReadFile(folder + "notes.mid");
    TMidiReader back(written);
    FUZZ_CHECK(back.HeaderOk());
    for (const TMidiStep &e : expected) {
        FUZZ_CHECK(back.Next(step));
        FUZZ_CHECK(step.flag == e.flag && step.ms == e.ms);
    }
    FUZZ_CHECK(!back.Next(step));

    // The variable-length code.
    std::uint32_t value = 0;
    for (size_t i = 0; i + 4 <= size && i < 64; i += 4) {
        std::memcpy(&value, data + i, 4);
        std::string code;
        MidiWriteVarLen(code, value);
        FUZZ_CHECK(code.size() >= 1 && code.size() <= 4);
        const auto *p = reinterpret_cast<const std::uint8_t *>(code.data());
        std::uint32_t read = 0;
        FUZZ_CHECK(MidiReadVarLen(p, p + code.size(), read));
        FUZZ_CHECK(read == std::min(value, kMidiMaxVarLen));
        FUZZ_CHECK(p == reinterpret_cast<const std::uint8_t *>(code.data()) + code.size());
    }
    return 0;
}
