#include "decoder/VyrDecode.h"

#include "core/Morseutl.h"

#include "decoder/DecoderPanel.h"
#include "engine/EngineMessages.h"

#include <algorithm>
#include <cstdint>

namespace {

// Milliseconds from since to now on the wrapping 32-bit clock; a stamp older
// than the int range (about 25 days) reads as the longest length, not as a
// negative one.
int Elapsed(uint32_t now, uint32_t since)
{
    return static_cast<int>(std::min<uint32_t>(now - since, INT32_MAX));
}

} // namespace

TVyrDecode::TVyrDecode(vyr::IClock &clock_, IDecoderPanel *panel_, IDecodeRecorder *recorder_, bool autoSpeed,
                       vyr::ManualResetEvent *startEvent_)
    : clock(clock_), panel(panel_), recorder(recorder_), startAutoSpeed(autoSpeed), startEvent(startEvent_)
{
    decoder.SetAutoSpeed(autoSpeed);
}

TVyrDecode::~TVyrDecode()
{
    Stop();
}

void TVyrDecode::Stop()
{
    Terminate();
    vyr::kickThread(ThreadID());
    WaitFor();
}

void TVyrDecode::Execute()
{
    NameThreadForDebugging("VyrDecode");
    Begin(startAutoSpeed);
    if (startEvent != nullptr)
        startEvent->set();
    while (!Terminated()) {
        vyr::waitMessage();
        vyr::Msg m;
        while (!Terminated() && vyr::peekMessage(m, UM_DEC_FIRST, UM_DEC_LAST, true))
            HandleMessage(m.message, static_cast<int>(m.wParam), static_cast<int>(m.lParam));
    }
    if (recording && recorder != nullptr) {
        recorder->Close();
        recording = false;
    }
}

void TVyrDecode::Begin(bool autoSpeed)
{
    recording = false;
    paused = false;
    lastWasMark = false;
    decoderOn = false;
    decoder.SetAutoSpeed(autoSpeed);
}

void TVyrDecode::HandleMessage(unsigned msg, int wParam, int lParam)
{
    const uint32_t now = clock.timeMs();
    switch (msg) {
    case UM_DEC_KEY:
        if (wParam == 1) {
            lastKeyDownTime = now;
            OnSpace(Elapsed(now, lastKeyUpTime), false);
            SetMarkLamp(true);
        } else if (wParam == 0) {
            lastKeyUpTime = now;
            OnMark(Elapsed(now, lastKeyDownTime), false);
            SetMarkLamp(false);
            if (decoderOn)
                ClassifyAndShow();
        }
        break;
    case UM_DEC_RECORD:
        if (wParam == 1) {
            if (recording)
                break;
            if (recorder == nullptr || recorder->Open("test") != 0)
                break; // no file: recording stays off
            if (panel != nullptr)
                panel->Beep();
            lastKeyDownTime = lastKeyUpTime = now;
            paused = false;
            recording = true;
        } else if (wParam == 2) {
            if (!recording)
                break;
            paused = !paused;
            if (!paused)
                lastKeyUpTime = now;
            if (panel != nullptr)
                panel->Beep();
        } else if (wParam == 0) {
            if (!recording)
                break;
            recorder->Close();
            if (panel != nullptr)
                panel->Beep();
            recording = false;
        }
        break;
    case UM_DEC_FLUSH:
        if (decoderOn && lastWasMark) {
            // The sound path says how long its silence has lasted; the key
            // path's silence runs from the last key-up.
            const int space = lParam > 0 ? lParam : Elapsed(now, lastKeyUpTime);
            decoder.AddRun(0, space, 0); // settles held short runs first
            lastKeyUpTime = now;
            decoder.SetFlush(true);
            ClassifyAndShow();
            decoderSilenceTicks = 0;
            decoder.SetFlush(false);
            // The rest of this silence, when it ends, must not end the word twice.
            lastWasMark = false;
            spaceFlushed = true;
        }
        break;
    case UM_DEC_MARKSPACE:
        if (wParam == 1) {
            // A gap that short runs had cut up ends with this mark.
            const bool added = OnMark(lParam, true);
            SetMarkLamp(false);
            if (added)
                ClassifyAndShow();
        } else if (wParam == 0) {
            // A space held as a dropout ends nothing yet.
            const bool added = OnSpace(lParam, true);
            SetMarkLamp(true);
            if (added)
                ClassifyAndShow();
        }
        break;
    default:
        break;
    }
}

bool TVyrDecode::OnMark(int ms, bool fromSound)
{
    decoderSilenceTicks = 1;
    lastWasMark = true;
    spaceFlushed = false;
    if (recording && !paused && recorder != nullptr)
        recorder->WriteNote(ms);
    return decoderOn && Feed(1, ms, fromSound);
}

bool TVyrDecode::OnSpace(int ms, bool fromSound)
{
    decoderSilenceTicks = 0;
    lastWasMark = false;
    if (recording && !paused && recorder != nullptr)
        recorder->AddRest(ms);
    if (spaceFlushed) {
        spaceFlushed = false;
        return false;
    }
    return decoderOn && Feed(0, ms, fromSound);
}

int TVyrDecode::MinRunMs() const
{
    int dot = decoder.GetDitMs();
    if (!decoder.AutoSpeed())
        dot = MorseUnitMs(decoder.GetWpm());
    else if (!decoder.HasDotEstimate())
        return kMinRunStartMs; // the dot may be as short as 40 wpm gives
    return std::min(dot / kMinRunDivisor, kMinRunMaxMs);
}

bool TVyrDecode::Feed(int level, int ms, bool fromSound)
{
    // The key path's lengths are exact: only the sound path's are filtered.
    return decoder.AddRun(level, ms, fromSound ? MinRunMs() : 0);
}

void TVyrDecode::ClassifyAndShow()
{
    decoder.Classify();
    if (decoder.TextLength() == 0)
        return;
    {
        std::lock_guard<std::mutex> lock(shownLock);
        shownText += decoder.GetText();
    }
    decoder.ClearText();
    shownDitMs = decoder.GetDitMs();
    shownWpm = decoder.GetWpm();
    if (panel != nullptr && !textPending.exchange(true))
        panel->DecodedTextReady();
}

bool TVyrDecode::TakeDecodedText(std::string &text, int &ditMs, int &wpm)
{
    textPending = false;
    std::string taken;
    {
        std::lock_guard<std::mutex> lock(shownLock);
        taken.swap(shownText);
    }
    ditMs = shownDitMs;
    wpm = shownWpm;
    if (taken.empty())
        return false;
    text += taken;
    return true;
}

void TVyrDecode::SetMarkLamp(bool on)
{
    if (markOn.exchange(on) != on && panel != nullptr)
        panel->MarkLampChanged();
}
