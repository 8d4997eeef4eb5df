// The text compiler with its macros and commands, and the playback of the
// list with every jump taken: the list is well formed (each event starts
// where the durations before it end, macro marks pair up, the list ends with
// ceEnd), positions stay within their text, the macro expansion of one text
// stays within its bound, and playback ends.
//
// Input: the text, then up to six macro values (names "a", "b", "c",
// "callsign", "name", "" in that order), split at 0xFF bytes; the first byte
// sets speed, gaps, long gap and say mode.
#include "fuzz/FuzzCheck.h"

#include "engine/Tcwkeyer.h"

#include <climits>
#include <cstring>

namespace {

class Player : public TCWKeyer {
public:
    using TCWKeyer::TCWKeyer;
    int steps = 0;
    int OnKeyerEvent(TCWEvent *e) override
    {
        if (e->kind == ceGoto)
            e->kind = ceJump;
        return ++steps < 20000 ? 0 : -2;
    }
};

void CheckList(const TCWKeyer &keyer, int textLength)
{
    FUZZ_CHECK(keyer.head && keyer.head->kind == ceSpeed);
    FUZZ_CHECK(keyer.tail && keyer.tail->kind == ceEnd && keyer.tail->next == nullptr);
    std::int64_t t = 0;
    int depth = 0;
    long chars = 0;
    for (const TCWEvent *e = keyer.head; e; e = e->next) {
        FUZZ_CHECK(e->startMs == t);
        FUZZ_CHECK(e->kind != ceSleep);
        if (e->kind == ceDit || e->kind == ceDah || e->kind == ceSilence) {
            FUZZ_CHECK(e->value >= 0);
            t += e->value;
        }
        if (e->kind == ceSpeed)
            FUZZ_CHECK(e->value >= 5 && e->value <= 200);
        if (e->kind == ceMacroBegin)
            ++depth;
        if (e->kind == ceMacroEnd)
            --depth;
        FUZZ_CHECK(depth >= 0 && depth <= TCWKeyer::MaxMacroDepth);
        // Positions of the outer text; those inside a macro count in the
        // macro's own text, at most as long as the budget.
        if (e->kind == cePosition || e->kind == ceEnd) {
            FUZZ_CHECK(e->value >= 0);
            FUZZ_CHECK(e->value <= (depth == 0 ? textLength : TCWKeyer::MaxMacroChars + 64));
        }
        chars += e->kind == ceChar && depth > 0;
    }
    FUZZ_CHECK(depth == 0);
    FUZZ_CHECK(t == keyer.runningMs);
    FUZZ_CHECK(keyer.tail->value == keyer.position);
    FUZZ_CHECK(chars <= TCWKeyer::MaxMacroChars);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        return 0;
    vyrfuzz::Input in(data, size);
    const uint8_t setup = in.Byte();
    const std::string text = in.Text(2048);
    static const char *const names[] = {"a", "b", "c", "callsign", "name", ""};

    TCWContext ctx;
    std::string keep = text;
    ctx.text = keep.data();
    ctx.length = static_cast<int>(keep.size());
    ctx.wpm = (setup & 0x0F) * 14 - 10; // below, inside and above 5..200
    ctx.charGap = (setup >> 4) & 3;
    ctx.wordGap = ((setup >> 4) & 3) * 3;
    ctx.lineGap = (setup & 0x40) ? INT_MAX / 2 : 7;
    ctx.longGap = setup & 0x80;
    ctx.sayMode = (setup & 0x30) == 0x30;
    FUZZ_CHECK(ctx.lstMac != nullptr);
    for (const char *name : names) {
        if (in.Empty())
            break;
        ctx.lstMac->Put(name, in.Text(512));
    }

    TCWKeyer keyer(&ctx);
    CheckList(keyer, static_cast<int>(keep.size()));
    // The same text compiles to the same list again.
    const std::int64_t first = keyer.runningMs;
    const bool cut = keyer.macrosCut;
    ctx.wpm = (setup & 0x0F) * 14 - 10; // \speed leaves its speed in the context
    keyer.Rebuild(&ctx);
    FUZZ_CHECK(keyer.runningMs == first);
    FUZZ_CHECK(keyer.macrosCut == cut);

    Player player(&ctx);
    player.Play();
    FUZZ_CHECK(player.steps <= 20000);
    return 0;
}
