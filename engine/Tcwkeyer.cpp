#include "engine/Tcwkeyer.h"

#include "core/Morseutl.h"

#include <algorithm>
#include <climits>
#include <new>

#ifdef __GLIBC__
#include <malloc.h>
#endif

TCWContext::TCWContext() : lstMac(new (std::nothrow) TListeAssoc) {}

TCWContext::~TCWContext()
{
    delete lstMac;
}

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

TCWKeyer::TCWKeyer(TCWContext *context, std::vector<std::string> chain, int *macroCharsLeft)
    : context(context), macroChain_(std::move(chain)), budget_(macroCharsLeft)
{
    Build();
}

namespace {

// The event blocks of a long text are heap memory that the allocator keeps
// after they are freed: a keyer that lives on (the keying thread's, the
// estimates') would hold a hundred megabytes after one long text.
void giveBackFreedMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

} // namespace

TCWKeyer::~TCWKeyer()
{
    const bool large = blocks_.size() >= TrimAfterBlocks;
    FreeEvents();
    if (large) {
        giveBackFreedMemory();
    }
}

void TCWKeyer::Build()
{
    if (context->text == nullptr || context->length < 0) {
        context->length = 0;
    }
    Reset();
    if (macroChain_.empty()) {
        macroCharsLeft_ = MaxMacroChars;
    }
    macrosCut = false;
    Compile();
}

int TCWKeyer::Rebuild(TCWContext *)
{
    try {
        const std::size_t blocksBefore = blocks_.size();
        FreeEvents();
        Build();
        // Only when the new list is much shorter: recompiling a long text
        // again reuses the memory, and giving it back would cost the page
        // faults of touching it anew.
        if (blocksBefore >= TrimAfterBlocks && blocks_.size() * 4 < blocksBefore) {
            giveBackFreedMemory();
        }
        return 0;
    } catch (...) {
        return -1;
    }
}

int TCWKeyer::FreeEvents()
{
    blocks_.clear();
    blockUsed_ = 0;
    blockSize_ = 0;
    head = nullptr;
    tail = nullptr;
    std::fill(std::begin(labels), std::end(labels), nullptr);
    return 0;
}

int TCWKeyer::Reset()
{
    FreeEvents();
    runningMs = 0;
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
    SetSpeed(context->wpm);
    return 0;
}

int TCWKeyer::SetSpeed(int wpm)
{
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
    TCWEvent *event = NewEvent();
    event->kind = kind;
    event->value = value;
    event->startMs = runningMs;
    event->next = nullptr;
    switch (kind) {
    case ceDit:
    case ceDah:
    case ceSilence:
        event->value = clampMs(static_cast<std::int64_t>(value) * unitMs);
        runningMs += event->value;
        break;
    case ceSleep:
        event->value = clampMs(value);
        event->kind = ceSilence;
        runningMs += event->value;
        break;
    case ceSayLetter:
    case ceSayIntlLetter:
        if (context->vocal) {
            runningMs += std::max(0, context->vocal->VoiceDurationMs(static_cast<unsigned char>(value)));
        }
        break;
    case ceLabel:
        if (value >= 0 && value < LabelSlots) {
            labels[value] = event;
        }
        break;
    default:
        break;
    }
    if (tail) {
        tail->next = event;
    } else {
        head = event;
    }
    tail = event;
    return 0;
}

int TCWKeyer::AppendEvents(const TCWKeyer *other)
{
    for (const TCWEvent *from = other->head; from; from = from->next) {
        TCWEvent *event = NewEvent();
        event->kind = from->kind;
        event->value = from->value;
        event->startMs = runningMs;
        event->next = nullptr;
        if (from->kind == ceDit || from->kind == ceDah || from->kind == ceSilence) {
            runningMs += from->value;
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

int TCWKeyer::OnKeyerEvent(TCWEvent *)
{
    return 0;
}
