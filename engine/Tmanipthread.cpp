/*
 * Sends queued texts as timed Morse code. Execute waits for a queue message and fetches the head
 * of the queue through Synchronize; SendText compiles that text into the keyer's event list and
 * plays it. OnKeyerEvent turns the events into posts to the sound, plug-in and main threads, and
 * Wait holds the time between them. The record is shared with other threads under recordMutex_.
 * Ending takes both the terminate flag and a wake-up message, since the thread may be asleep in a
 * message wait.
 */
#include "engine/Tmanipthread.h"

#include "engine/EngineMessages.h"
#include "engine/EngineTrace.h"
#include "platform/RealTime.h"
#include "platform/MsgQueue.h"

#include <string>
#include <sys/prctl.h>

// The match is exact, including case; an empty name gives 0 like any other class.
int CaretModeOf(const std::string &sourceClass)
{
    if (sourceClass == "TMemo")
        return 1;
    if (sourceClass == "TRichEdit")
        return 2;
    return 0;
}

// ---------------------------------------------------------------- keyer

TCWKeyerAuto::TCWKeyerAuto(TCWContext *context, TManipThread &thread)
    : TCWKeyer(context), thread_(thread), timer_(thread.Clock())
{
}

// Blocks for one element, timed from the previous deadline so that small delays do not add up. If
// the last deadline was 1000 ms and the call comes at 1002 ms, a 60 ms dit (halfMs 120) ends at
// 1060, not 1062, provided 2 ms lies within kCatchUpNs. After a longer stall, timing starts afresh
// from now. Returns -1 when the timer cannot be armed; OnKeyerEvent ignores that and goes on with
// the text.
int TCWKeyerAuto::Wait(int halfMs)
{
    vyr::IClock &clock = thread_.Clock();
    const std::int64_t now = clock.monotonicNs();
    const std::int64_t dueNs = static_cast<std::int64_t>(halfMs) * 500000;
    const std::int64_t start = (chained_ && now <= lastDeadlineNs_ + kCatchUpNs) ? lastDeadlineNs_ : now;
    if (dueNs < 0 || !thread_.ArmTimer(timer_, start + dueNs)) {
        // The element goes untimed; the user hears of it once per text.
        chained_ = false;
        if (thread_.TakeTimerFailureReport())
            thread_.Host().ShowMessage("00007");
        return -1;
    }
    lastDeadlineNs_ = start + dueNs;
    chained_ = true;
    for (;;) {
        thread_.ProcessMessages();
        // Shutting down: the rest of the element does not matter.
        if (thread_.Terminated()) {
            chained_ = false;
            break;
        }
        // Catches a deadline that passed while messages were being handled.
        const std::int64_t left = lastDeadlineNs_ - clock.monotonicNs();
        if (left <= 0)
            break;
        if (left <= kLastStretchNs) {
            // The last stretch sleeps on the deadline itself: a message that
            // comes now waits at most this long, and the edge is not late by
            // the wake-up of a message wait.
            clock.waitUntil(lastDeadlineNs_, false);
            break;
        }
        if (timer_.waitMessageAware(1) == vyr::WaitResult::Signalled)
            break;
    }
    return 0;
}

// Durations arrive in ms and are passed on doubled, to Wait and to the plug-ins alike: a dah of
// 180 ms goes out as 360.
int TCWKeyerAuto::OnKeyerEvent(TCWEvent *e)
{
    IManipHost &host = thread_.Host();
    const int v = e->value;
    switch (e->kind) {
    case ceDit:
    case ceDah: {
        const int element = e->kind == ceDit ? 1 : 2;
        thread_.KeyTone(true, element, 1);
        if (host.HasPluginThread())
            host.PostPlugin(e->kind == ceDit ? UM_PLG_AUTO_DIT : UM_PLG_AUTO_DAH, 2 * v, 0);
        Wait(2 * v);
        // Reached whatever Wait returned, also on a timer failure or at shutdown, so no element
        // leaves the key down.
        thread_.KeyTone(false, element, 1);
        break;
    }
    case ceSilence:
        if (host.HasPluginThread())
            host.PostPlugin(UM_PLG_SILENCE, 2 * v, 0);
        Wait(2 * v);
        break;
    case ceSpeed:
        if (host.HasPluginThread())
            host.PostPlugin(UM_PLG_SPEED, v, host.ToneFreq());
        if (host.HasSoundThread())
            host.PostSound(UM_SND_TONE, v, host.ToneFreq());
        break;
    case cePosition:
        // position counts from the start of the source, v from the start of the text being sent.
        // With a start offset of 100, v = 5 gives the plug-ins 105, while the main thread gets 5.
        position = v + thread_.StartOffset();
        if (host.HasPluginThread())
            host.PostPlugin(UM_PLG_POSITION, position, 0);
        if (thread_.Follow()) {
            if (inMacro)
                thread_.PostNextLetter(v);
            else
                host.PostMain(UM_CARET_POS, v, 0);
        }
        host.PostMain(UM_CHAR_SENT, 0, 0);
        break;
    case ceMacroBegin: {
        inMacro = true;
        std::string macro;
        // Looks ahead in the list, so the whole word is posted before its first letter is keyed.
        // The mask undoes the signed storage: -23 becomes 0xE9 again.
        for (TCWEvent *n = e; n && n->kind != ceMacroEnd; n = n->next)
            if (n->kind == ceChar)
                macro += static_cast<char>(n->value & 0xFF);
        thread_.PostShowWord(macro, position);
        break;
    }
    case ceMacroEnd:
        inMacro = false;
        thread_.PostHideWord();
        break;
    case ceChar:
        if (host.HasPluginThread())
            host.PostPlugin(UM_PLG_CHAR, v, 0);
        break;
    case ceSayLetter:
    case ceSayIntlLetter: {
        if (!context->vocal)
            break; // no voice set: the letter is skipped
        const int ms = context->vocal->VoiceDurationMs(static_cast<unsigned char>(v & 0xFF));
        if (host.HasSoundThread() &&
            !host.PostSound(e->kind == ceSayLetter ? UM_SND_VOICE : UM_SND_VOICE_INTL, v, 0))
            host.ShowStatus(PostFailedText());
        // Holds the time line while the letter is spoken on the sound thread. It waits even if the
        // post failed, so the text keeps its timing.
        Wait(2 * ms);
        break;
    }
    case ceGoto:
        // This changes the event in the list itself, so a loop that comes round again finds a
        // ceJump here.
        e->kind = ceJump;
        break;
    default:
        break;
    }
    // A thread asked to end stops like a stop of all sending.
    if (host.Idle() || thread_.Terminated()) {
        // The test runs after each event, so a text looping through a goto can be stopped too.
        // Idle does not cut an element short, as Wait looks only at Terminated. The word is hidden
        // here because playback will not reach its ceMacroEnd.
        thread_.PostHideWord();
        inMacro = false;
        return -2;
    }
    return 0;
}

// ---------------------------------------------------------------- thread

TManipThread::TManipThread(IManipHost &host, vyr::IClock &clock) : host_(host), clock_(clock)
{
    SetName("VyrManip");
    SetPriority(vyr::tpHigher);
}

// The wait cannot be left to the base class: the thread body uses members that are gone before a
// base destructor runs.
TManipThread::~TManipThread()
{
    if (!Finished())
        RequestEnd();
    WaitFor();
}

void TManipThread::RequestEnd()
{
    // The flag must come before the message, or the woken thread could find nothing changed and go
    // back to sleep.
    Terminate();
    vyr::postThreadMessage(ThreadID(), UM_MANIP_WAKE, 0, 0);
}

TManipThread::Record TManipThread::GetRecord() const
{
    std::lock_guard<std::mutex> lock(recordMutex_);
    return record_;
}

void TManipThread::ClearMacroText()
{
    std::lock_guard<std::mutex> lock(recordMutex_);
    record_.macroText.clear();
}

// Takes messages without acting on them. UM_QUEUE_READY is handled only in Execute, so one taken
// here starts no text.
void TManipThread::ProcessMessages()
{
    vyr::Msg m;
    while (vyr::peekMessage(m, 0, 0, true)) {
    }
}

// Either receiver may be absent; the element keeps its length, since Wait does not depend on them.
int TManipThread::KeyTone(bool on, int wParam, int lParam)
{
    if (host_.HasSoundThread())
        host_.PostSound(on ? UM_SND_KEYDOWN : UM_SND_KEYUP, wParam, lParam);
    if (host_.HasPluginThread())
        host_.PostPlugin(on ? UM_PLG_KEYDOWN : UM_PLG_KEYUP, wParam, lParam);
    ProcessMessages();
    return 0;
}

// The record is filled before the message goes out, so the receiver finds the new text. The lock
// is released first, because a host calling GetRecord from within PostMain would otherwise
// deadlock. The serial tells apart two showings of the same macro.
void TManipThread::PostShowWord(const std::string &macroText, int position)
{
    {
        std::lock_guard<std::mutex> lock(recordMutex_);
        record_.macroText = macroText;
        record_.position = position;
        ++record_.macroSerial;
    }
    host_.PostMain(UM_WORD_SHOW, 0, 0);
}

void TManipThread::PostHideWord()
{
    host_.PostMain(UM_WORD_HIDE, 0, 0);
}

void TManipThread::PostNextLetter(int index)
{
    host_.PostMain(UM_WORD_NEXT, index, 0);
}

void TManipThread::SendText(const IManipHost::QueueHead &head)
{
    follow_ = head.item.follow;
    startOffset_ = head.item.startOffset;
    {
        std::lock_guard<std::mutex> lock(recordMutex_);
        record_.source = head.item.source;
        record_.caretMode = CaretModeOf(head.sourceClass);
        record_.startOffset = head.item.startOffset;
    }
    // context_.text points into text_, so text_ is set first and must stay unchanged while the
    // keyer compiles.
    text_ = head.text;
    context_.text = text_.data();
    context_.length = static_cast<int>(text_.size());
    context_.sayMode = head.item.sayMode;
    context_.wpm = head.item.wpm;
    // The gaps are set again for each text because the keyer writes its defaults back into the
    // context, such as 3 for a charGap of 0.
    context_.charGap = head.charGap;
    context_.wordGap = head.wordGap;
    if (context_.lstMac) {
        // Put only adds, so without this the macros of the previous text would still expand in
        // this one.
        context_.lstMac->Clear();
        for (const auto &[name, value] : head.macros)
            context_.lstMac->Put(name, value);
    }
    context_.vocal = host_.Vocal();
    timerFailureShown_ = false;
    keyer_->RestartTiming();
    keyer_->inMacro = false;
    keyer_->Rebuild(&context_);
    if (keyer_->macrosCut)
        host_.ShowStatus("The macros of this text expand to more than " + std::to_string(TCWKeyer::MaxMacroChars) +
                         " characters: it is sent up to there.");
    keyer_->Play();
    // The thread lives on: a long text sent (or stopped) leaves no list and
    // no copy of itself behind.
    keyer_->FreeEvents();
    // The swap gives the memory back, which clear() need not do. It also ends the buffer the
    // context pointed to, so that pointer is set again.
    std::string().swap(text_);
    context_.text = text_.data();
    context_.length = 0;
}

// Setup belongs here and not in the constructor: the timer slack, 1000 ns, applies to the calling
// thread.
void TManipThread::Execute()
{
    // Timer slack would make every element wait up to 50 us late.
    prctl(PR_SET_TIMERSLACK, 1000UL, 0, 0, 0);
    // Element edges on the air: real-time where the user's limits allow it.
    // Runs on a virtual clock (tests) keep the scheduling they were given.
    if (&clock_ == &vyr::systemClock()) {
        const std::string got = "VyrManip scheduling: " + vyr::RequestRealTimeScheduling(30).Text();
        EngineTrace(got.c_str());
    }
    // The keyer compiles its context while being constructed, so the context must already describe
    // an empty text.
    text_.clear();
    context_.text = text_.data();
    context_.length = 0;
    context_.wpm = 20;
    context_.longGap = false;
    context_.vocal = host_.Vocal();
    keyer_ = std::make_unique<TCWKeyerAuto>(&context_, *this);
    {
        std::lock_guard<std::mutex> lock(recordMutex_);
        record_.macroText.clear();
    }
    vyr::currentThreadId();
    while (!Terminated()) {
        vyr::waitMessage();
        vyr::Msg m;
        while (!Terminated() && vyr::peekMessage(m, UM_MANIP_FIRST, UM_MANIP_LAST, true)) {
            if (m.message != UM_QUEUE_READY || pendingCount_.load() == 0)
                continue;
            IManipHost::QueueHead head;
            bool found = false;
            // head and found are captured by reference, so they must outlive the call. An
            // exception stays inside the lambda and counts as no text.
            Synchronize([&] {
                try {
                    found = host_.TakeQueueHead(head);
                } catch (...) {
                    found = false;
                }
            });
            if (!found)
                continue;
            if (!Terminated())
                SendText(head);
            // A text stopped by Idle is reported like one sent to its end; a thread asked to end
            // reports nothing.
            if (!Terminated())
                host_.SendMain(UM_TEXT_SENT);
        }
    }
    // The keyer is freed on the thread that used it, while the context it points to still exists.
    keyer_.reset();
}
