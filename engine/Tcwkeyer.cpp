/*
 * Builds the timed event list of a Morse text and plays it. Build resets the state, then Compile
 * feeds AddEvent, which converts units to milliseconds and links each event at the tail. Macro
 * expansions are keyers of their own whose events AppendEvents copies in, all drawing on one
 * character budget. A timing-only keyer runs the same steps but keeps just the running time. Play
 * walks the finished list and passes each event to OnKeyerEvent.
 */
#include "engine/Tcwkeyer.h"

#include "core/Morseutl.h"
#include "platform/Memory.h"

#include <algorithm>
#include <climits>
#include <new>


// The allocation may fail quietly and leave lstMac null, so users of the list test it first.
TCWContext::TCWContext() : lstMac(new (std::nothrow) TListeAssoc) {}

TCWContext::~TCWContext()
{
    delete lstMac;
}

// Copies the text pointer, not the characters, so the source text must outlive this context. Each
// context keeps its own lstMac object, since each destructor deletes one. longGap and vocal are
// left as they were; ExpandMacro sets longGap itself.
TCWContext &TCWContext::operator=(const TCWContext &other)
{
    if (&other == this) {
        return *this;
    }
    text = other.text;
    length = other.length;
    wpm = other.wpm;
    charGap = other.charGap;
    wordGap = other.wordGap;
    lineGap = other.lineGap;
    sayMode = other.sayMode;
    if (lstMac && other.lstMac) {
        lstMac->Assign(*other.lstMac);
    }
    return *this;
}

TCWKeyer::TCWKeyer(TCWContext *context) : context(context)
{
    Build();
}

TCWKeyer::TCWKeyer(TCWContext *context, std::vector<std::string> chain, int *macroCharsLeft, bool timingOnly)
    : context(context), macroChain_(std::move(chain)), budget_(macroCharsLeft), timingOnly_(timingOnly)
{
    Build();
}

// Compiles without storing events, yet still writes to the context: zero gaps get their defaults
// and wpm ends at the last speed set.
std::int64_t TCWKeyer::MeasureMs(TCWContext *context, bool *macrosCut)
{
    TCWKeyer measure(context, {}, nullptr, true);
    if (macrosCut)
        *macrosCut = measure.macrosCut;
    return measure.runningMs;
}


TCWKeyer::~TCWKeyer()
{
    FreeEvents();
}

void TCWKeyer::Build()
{
    if (context->text == nullptr || context->length < 0) {
        context->length = 0;
    }
    Reset();
    // Only the outermost keyer owns a budget. An expansion has a non-empty chain and must be given
    // its parent's pointer, so nested macros count against one total.
    if (macroChain_.empty()) {
        macroCharsLeft_ = MaxMacroChars;
        budget_ = &macroCharsLeft_;
    }
    macrosCut = false;
    Compile();
}

int TCWKeyer::Rebuild(TCWContext *)
{
    try {
        const std::size_t blocksBefore = blocks_.size();
        DropEvents();
        Build();
        // Only when the new list is shorter by a long list's worth: a text
        // of about the same length reuses the memory, and giving it back
        // would cost the page faults of touching it anew.
        if (blocksBefore >= blocks_.size() + TrimAfterBlocks) {
            vyr::giveBackFreedMemory();
        }
        return 0;
    } catch (...) {
        return -1;
    }
}

int TCWKeyer::FreeEvents()
{
    // Taken before DropEvents, which empties blocks_.
    const bool large = blocks_.size() >= TrimAfterBlocks;
    DropEvents();
    if (large) {
        vyr::giveBackFreedMemory();
    }
    return 0;
}

// head, tail and labels point into the blocks, so they must be cleared together with them.
void TCWKeyer::DropEvents()
{
    blocks_.clear();
    blockUsed_ = 0;
    blockSize_ = 0;
    head = nullptr;
    tail = nullptr;
    std::fill(std::begin(labels), std::end(labels), nullptr);
}

int TCWKeyer::Reset()
{
    DropEvents();
    runningMs = 0;
    elementMs_ = 0;
    sayMode = context->sayMode;
    longGap = context->longGap;
    dahUnits = 3;
    if (context->charGap == 0) {
        context->charGap = 3;
    }
    if (context->wordGap == 0) {
        context->wordGap = 5;
    }
    if (context->lineGap == 0) {
        context->lineGap = 7;
    }
    // Comes last because it already adds an event, which needs the cleared list and clock. The
    // list thus starts with a ceSpeed event.
    SetSpeed(context->wpm);
    return 0;
}

int TCWKeyer::SetSpeed(int wpm)
{
    // The clamped speed goes back into the context: 3 becomes 5, 500 becomes 200. Elements already
    // added keep their durations, since AddEvent stored them in milliseconds.
    context->wpm = std::clamp(wpm, 5, 200);
    ComputeUnit();
    AddEvent(ceSpeed, context->wpm);
    return 0;
}

int TCWKeyer::ComputeUnit()
{
    unitMs = MorseUnitMs(context->wpm);
    return 0;
}

// Blocks grow 64, 128, 256 and so on up to 4096 events and never move, so event pointers stay
// valid while the list grows; 100 events take two blocks.
TCWEvent *TCWKeyer::NewEvent()
{
    if (blockUsed_ == blockSize_) {
        // Small first block for the short lists of macro expansions. Not
        // zeroed: the callers write every field of a new event.
        const std::size_t size = blockSize_ == 0 ? 64 : std::min<std::size_t>(blockSize_ * 2, 4096);
        blocks_.push_back(std::make_unique_for_overwrite<TCWEvent[]>(size));
        blockSize_ = size;
        blockUsed_ = 0;
    }
    return &blocks_.back()[blockUsed_++];
}

namespace {

// A duration [ms] for an event value: never negative, never beyond int.
int clampMs(std::int64_t ms)
{
    return static_cast<int>(std::clamp<std::int64_t>(ms, 0, INT_MAX));
}

} // namespace

int TCWKeyer::AddEvent(int kind, int value)
{
    // What the node stores, and how far it moves the running time.
    int storedKind = kind;
    int storedValue = value;
    std::int64_t advanceMs = 0;
    bool element = false;
    switch (kind) {
    case ceDit:
    case ceDah:
    case ceSilence:
        // The value comes in units: 3 at a unitMs of 60 is stored as 180.
        storedValue = clampMs(static_cast<std::int64_t>(value) * unitMs);
        advanceMs = storedValue;
        element = true;
        break;
    case ceSleep:
        storedValue = clampMs(value);
        // A sleep is already in milliseconds and is stored as plain silence, so list walkers need
        // no case for it.
        storedKind = ceSilence;
        advanceMs = storedValue;
        element = true;
        break;
    case ceSayLetter:
    case ceSayIntlLetter:
        if (context->vocal) {
            // The cast turns a negative character code back into its byte, -28 into 228, and max
            // keeps the clock from running backwards. Voice time moves runningMs but not
            // elementMs_.
            advanceMs = std::max(0, context->vocal->VoiceDurationMs(static_cast<unsigned char>(value)));
        }
        break;
    default:
        break;
    }
    if (timingOnly_) {
        runningMs += advanceMs;
        if (element) {
            elementMs_ += advanceMs;
        }
        return 0;
    }
    TCWEvent *event = NewEvent();
    event->kind = storedKind;
    event->value = storedValue;
    event->startMs = runningMs;
    event->next = nullptr;
    runningMs += advanceMs;
    if (element) {
        elementMs_ += advanceMs;
    }
    // A repeated label number moves the target to the later event; a number out of range is stored
    // but cannot be jumped to.
    if (kind == ceLabel && value >= 0 && value < LabelSlots) {
        labels[value] = event;
    }
    if (tail) {
        tail->next = event;
    } else {
        head = event;
    }
    tail = event;
    return 0;
}

// Copies the nodes instead of linking them, because the other keyer frees its blocks when it dies.
// Start times are recomputed from this keyer's clock. Both paths count only dits, dahs and
// silences, so a measured text and a built one agree.
int TCWKeyer::AppendEvents(const TCWKeyer *other)
{
    if (timingOnly_ || other->timingOnly_) {
        // Only the time of the other's elements; a measured keyer has no
        // list to copy, and this one keeps none.
        std::int64_t ms = other->elementMs_;
        if (!other->timingOnly_) {
            ms = 0;
            for (const TCWEvent *from = other->head; from; from = from->next) {
                if (from->kind == ceDit || from->kind == ceDah || from->kind == ceSilence) {
                    ms += from->value;
                }
            }
        }
        runningMs += ms;
        elementMs_ += ms;
        return 0;
    }
    for (const TCWEvent *from = other->head; from; from = from->next) {
        TCWEvent *event = NewEvent();
        event->kind = from->kind;
        event->value = from->value;
        event->startMs = runningMs;
        event->next = nullptr;
        if (from->kind == ceDit || from->kind == ceDah || from->kind == ceSilence) {
            runningMs += from->value;
            elementMs_ += from->value;
        }
        if (tail) {
            tail->next = event;
        } else {
            head = event;
        }
        tail = event;
    }
    return 0;
}

int TCWKeyer::Play()
{
    for (TCWEvent *event = head; event;) {
        const int result = OnKeyerEvent(event);
        // After a jump the walk goes on behind the label, whose own event is not passed on. A jump
        // to an unset label is ignored. A jump backwards repeats until OnKeyerEvent returns -2 or
        // -3.
        if (event->kind == ceJump && event->value >= 0 && event->value < LabelSlots && labels[event->value]) {
            event = labels[event->value];
        }
        if (result == -2 || result == -3) {
            break;
        }
        event = event->next;
    }
    return 0;
}

// Does nothing by default; any result other than -2 and -3 lets Play continue.
int TCWKeyer::OnKeyerEvent(TCWEvent *)
{
    return 0;
}
