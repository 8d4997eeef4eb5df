// The decoder thread's message handler and timing classifier with any run
// lengths, key events and flushes: the event table never fills, the dot
// length stays positive, and what is shown for an unknown pattern is its
// dots and dashes in brackets.
//
// Input: 4 bytes per message: kind, state, run length (16 bits).
#include "fuzz/FuzzCheck.h"

#include "decoder/VyrDecode.h"
#include "engine/EngineMessages.h"
#include "platform/VirtualClock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 40000)
        return 0;
    vyrfuzz::Input in(data, size);
    vyr::VirtualClock clock;
    TVyrDecode dec(clock, nullptr, nullptr, in.Byte() & 1, nullptr);
    dec.Begin(in.Byte() & 1);
    dec.decoderOn = true;
    std::string text;
    int dit = 0, wpm = 0;
    while (in.Left() >= 4) {
        const uint8_t kind = in.Byte();
        const int state = in.Byte();
        int length = in.Byte() << 8;
        length |= in.Byte();
        length -= 64; // a few negative lengths too
        switch (kind % 8) {
        case 0:
            dec.HandleMessage(UM_DEC_FLUSH, 0, length);
            break;
        case 1:
            dec.HandleMessage(UM_DEC_KEY, state & 1, 0);
            break;
        case 2:
            clock.advanceNs(static_cast<std::int64_t>(length & 0xFFFF) * 1000000);
            break;
        case 3:
            dec.TakeDecodedText(text, dit, wpm);
            break;
        case 4: // an extreme length now and then
            dec.HandleMessage(UM_DEC_MARKSPACE, state & 1, state & 2 ? INT32_MAX : INT32_MIN);
            break;
        default:
            dec.HandleMessage(UM_DEC_MARKSPACE, state & 1, length);
        }
        FUZZ_CHECK(dec.Decoder().Count() < TCWDecoder::kMaxEvents);
        FUZZ_CHECK(dec.Decoder().GetDitMs() > 0);
    }
    dec.TakeDecodedText(text, dit, wpm);
    for (size_t p = text.find('('); p != std::string::npos; p = text.find('(', p + 1)) {
        const size_t close = text.find(')', p);
        FUZZ_CHECK(close != std::string::npos);
        FUZZ_CHECK(text.find_first_not_of(".-", p + 1) == close);
    }
    return 0;
}
