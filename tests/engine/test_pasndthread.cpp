// The sound output thread on the fake PortAudio: stream states, key requests,
// voice letters, and the message loop run as a real thread.
#include "FakePortAudio.h"

#include "engine/EngineMessages.h"
#include "engine/EngineTrace.h"
#include "engine/Pasndthread.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

// Runs TPaSndThread against a fake PortAudio, whose settings and recorded calls live in
// fakepa::state(), and against a fake host that supplies the settings and records line keying,
// posted messages, status texts and voice requests. Many cases build the thread object with
// Prepared() and call OpenStream, KeyDown or HandleMessage on the test thread, so results can be
// read at once. Others queue messages, call Start and read the records after WaitFor. SetUp resets
// the fake but not the host, so loops over rows call it again and clear the host's lists
// themselves.
class FakeHost : public IPaSndHost {
public:
    std::string paOutDevice = "NULL";
    std::string outChannels = "1-2";
    std::string speedCaption = "18";
    int toneFreq = 700;
    int riseTime = 20;
    int volume = 0, pan = 0, pan2 = 0;
    bool soundKeying = true;
    bool onAir = false;
    std::vector<int16_t> voice = std::vector<int16_t>(4410, 1000); // 0.1 s at 44100 Hz

    std::string PaOutDevice() const override { return paOutDevice; }
    std::string OutChannels() const override { return outChannels; }
    std::string SpeedCaption() const override { return speedCaption; }
    int ToneFreq() const override { return toneFreq; }
    int RiseTime() const override { return riseTime; }
    int VolumePosition() const override { return volume; }
    int PanPosition() const override { return pan; }
    int Pan2Position() const override { return pan2; }
    bool SoundKeying() const override { return soundKeying; }
    bool OnAir() const override { return onAir; }
    void KeyComLine(bool on) override
    {
        std::lock_guard lock(mutex);
        lines.push_back(on);
    }
    TVoiceClip GetVoc(unsigned char character) const override
    {
        asked.push_back(character);
        // Only these two letters have a clip. Lower-case 'a' shows that PlayWavLetter asks for the
        // letter as given, while upper-case 'B' is found for 'b' only because PlayWavIntlLetter
        // raises it first.
        if (character != 'a' && character != 'B')
            return {};
        // The clip points into voice, so the vector must stay unchanged while the clip is in use.
        // The length is in bytes: 4410 samples are 8820 bytes, or 100 ms at 44100 Hz.
        return {reinterpret_cast<const uint8_t *>(voice.data()), static_cast<int>(voice.size() * 2), 100,
                44100, nullptr};
    }
    void PostMain(uint32_t msg, int wParam, int lParam) override
    {
        std::lock_guard lock(mutex);
        posted.push_back({msg, wParam, lParam});
    }
    void ShowStatus(const std::string &text) override
    {
        std::lock_guard lock(mutex);
        status.push_back(text);
    }
    void ThreadStarted() override { started.set(); }

    // Comparable as a whole, so a test can check the full list of messages, with their order and
    // arguments, in one expectation.
    struct Post {
        uint32_t msg;
        int wParam, lParam;
        bool operator==(const Post &) const = default;
    };
    std::mutex mutex;
    std::vector<bool> lines;
    std::vector<Post> posted;
    std::vector<std::string> status;
    // Mutable because GetVoc is const but still records each request. It is not covered by the
    // mutex; the cases that read it handle the voice letters on the test thread.
    mutable std::vector<unsigned char> asked;
    vyr::ManualResetEvent started;
};

// The trace sink is a plain function with no object behind it, so its lines have to go to globals.
// The lock is needed because the sound thread calls the sink.
std::mutex traceMutex;
std::vector<std::string> traceLines;
void RecordTrace(const char *text)
{
    std::lock_guard lock(traceMutex);
    traceLines.emplace_back(text);
}

class SoundThread : public testing::Test {
protected:
    void SetUp() override
    {
        // Clears results and call records of the case before, so it comes first. Publish() comes
        // last, after the devices and defaults are filled in.
        fakepa::Reset();
        auto &s = fakepa::state();
        int alsa = fakepa::AddHostApi("ALSA", paALSA, 0, 0);
        int asio = fakepa::AddHostApi("ASIO", paASIO, 2, 2);
        // The position in this list is the device index: 0 is the default, 1 the output-only
        // device and 2 the ASIO one.
        s.devices = {
            {"default", alsa, 2, 2, {44100, 48000}},
            {"output only", alsa, 0, 2, {48000}},
            {"Fake ASIO", asio, 8, 8, {48000}},
        };
        s.defaultInput = 0;
        s.defaultOutput = 0;
        fakepa::Publish();
        // A global that outlives each case, so it is set anew here. The expected sample counts
        // below rest on 48000.
        OutputSampleRate = 48000;
    }

    // A thread object whose start-up steps run on the test thread.
    std::unique_ptr<TPaSndThread> Prepared()
    {
        // CreatePortAudio has to run before OpenStream, since it looks up the device named by the
        // host and leaves its number in deviceIndex, which the tests pass on.
        auto t = std::make_unique<TPaSndThread>(host, &loader);
        t->CreatePortAudio();
        return t;
    }

    // Host and loader belong to the fixture, so they outlive the thread objects that refer to them
    // and are created inside the tests.
    FakeHost host;
    fakepa::Loader loader;
};

} // namespace

TEST(AsioChannels, Selectors)
{
    struct Row {
        const char *what;
        const char *text;
        // The selectors are the two channel numbers less one. They are used only if there are
        // exactly two parts and the second is above the first; otherwise the result is 0, 1. A
        // part that is no number reads as 1 or 2 by its place: "x-4" becomes 1-4 and gives 0, 3,
        // while "3-y" becomes 3-2 and falls back.
        int a, b;
    };
    const Row rows[] = {
        {"default 1-2", "1-2", 0, 1},
        {"third and fourth", "3-4", 2, 3},
        {"reversed falls back", "4-3", 0, 1},
        {"2-1 falls back", "2-1", 0, 1},
        {"same channel twice falls back", "3-3", 0, 1},
        {"first not a number reads 1", "x-4", 0, 3},
        {"second not a number reads 2, below the first", "3-y", 0, 1},
        {"three parts", "1-2-3", 0, 1},
        {"one part", "12", 0, 1},
        {"empty", "", 0, 1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        // Starts at a value no row expects, so a selector left unwritten is noticed.
        int sel[2] = {-9, -9};
        AsioChannelSelectors(r.text, sel);
        EXPECT_EQ(sel[0], r.a);
        EXPECT_EQ(sel[1], r.b);
    }
}

TEST_F(SoundThread, OpenUsesTheDefaultDeviceWhenNoneIsChosen)
{
    struct Row {
        const char *what;
        const char *setting;
        // -1 means that no chosen device was found. OpenStream then takes the default output,
        // which is why opened is 0 in those rows.
        int deviceIndex;
        int opened;
    };
    const Row rows[] = {
        {"NULL: the default output device", "NULL", -1, 0},
        {"a device that is not found: the default", "ALSA:USB headset", -1, 0},
        {"the chosen device", "ALSA:output only", 1, 1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        host.paOutDevice = r.setting;
        auto t = Prepared();
        EXPECT_EQ(t->deviceIndex, r.deviceIndex);
        ASSERT_EQ(t->OpenStream(t->deviceIndex), 0);
        const auto &s = fakepa::state();
        EXPECT_EQ(s.openedOutput.device, r.opened);
        EXPECT_EQ(s.openedOutput.channelCount, 2);
        EXPECT_EQ(s.openedOutput.sampleFormat, paFloat32);
        EXPECT_DOUBLE_EQ(s.openedOutput.suggestedLatency, 0.0087);
        EXPECT_EQ(s.openedOutput.hostApiSpecificStreamInfo, nullptr) << "not ASIO: OutChannels ignored";
        EXPECT_FALSE(s.openedWithInput);
        EXPECT_EQ(s.openedRate, 48000);
        EXPECT_EQ(s.openedFrames, 64u);
        EXPECT_EQ(s.openedFlags, paClipOff);
        // The stream gets the address of sounds as its user data, the same pointer PaSndCallback
        // works on, so sounds must stay in place while the stream is open.
        EXPECT_EQ(s.userData, &t->sounds);
        EXPECT_TRUE(t->running.load());
        EXPECT_NE(t->stream.load(), nullptr);
        // The tones were built at the speed shown.
        EXPECT_NE(t->sounds.tracks[1].chain.load(), nullptr);
        EXPECT_EQ(t->CloseStream(), 0);
        // Closing also empties the tracks, so no tone built for the old stream is left over.
        EXPECT_EQ(t->sounds.tracks[1].chain.load(), nullptr);
    }
}

TEST_F(SoundThread, AsioDeviceGetsChannelSelectors)
{
    host.paOutDevice = "ASIO:Fake ASIO";
    host.outChannels = "3-4";
    auto t = Prepared();
    ASSERT_EQ(t->OpenStream(t->deviceIndex), 0);
    EXPECT_TRUE(fakepa::state().openedAsio);
    EXPECT_EQ(fakepa::state().openedSelectors[0], 2);
    EXPECT_EQ(fakepa::state().openedSelectors[1], 3);
    t->CloseStream();

    // Changed between two opens of the same object: the channel text is read at each open, not
    // once at creation.
    host.outChannels = "2-1";
    ASSERT_EQ(t->OpenStream(t->deviceIndex), 0);
    EXPECT_EQ(fakepa::state().openedSelectors[0], 0);
    EXPECT_EQ(fakepa::state().openedSelectors[1], 1);
    t->CloseStream();
}

TEST_F(SoundThread, OpenFailures)
{
    struct Row {
        const char *what;
        bool noDefault;
        PaError openResult, startResult;
        const char *text;
        // The stream calls that reached the fake. With no device nothing is tried, and after a
        // refused start the stream that did open must be closed again.
        std::vector<std::string> calls;
    };
    const Row rows[] = {
        {"no chosen and no default device", true, paNoError, paNoError, "Invalid device", {}},
        {"the open is refused", false, paDeviceUnavailable, paNoError, "Fake error", {"open"}},
        {"the start is refused: the opened stream is closed",
         false,
         paNoError,
         paDeviceUnavailable,
         "Fake error",
         {"open", "start", "close"}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        // Each row needs a fresh fake, because the results and the call list set by the row before
        // would carry over.
        SetUp();
        auto &s = fakepa::state();
        // Has to be set after SetUp, which puts the default output back to 0. The host names no
        // device here, so none is left to open.
        if (r.noDefault)
            s.defaultOutput = paNoDevice;
        s.openResult = r.openResult;
        s.startResult = r.startResult;
        auto t = Prepared();
        EXPECT_EQ(t->OpenStream(t->deviceIndex), -1);
        EXPECT_EQ(t->LastErrorText(), r.text);
        EXPECT_EQ(t->stream.load(), nullptr);
        EXPECT_FALSE(t->running.load());
        EXPECT_EQ(s.streamCalls, r.calls);
        // Without a stream the key requests still key the line.
        host.onAir = true;
        // The host is shared by all rows and not reset by SetUp, so its lines are cleared before
        // the two key calls are counted.
        host.lines.clear();
        t->KeyDown(1, 1);
        t->KeyUp(1, 1);
        EXPECT_EQ(host.lines, (std::vector<bool>{true, false}));
        EXPECT_FALSE(t->sounds.tracks[1].IsPlaying());
        host.onAir = false;
    }
}

TEST_F(SoundThread, MissingLibraryOpensNothingWithAnEmptyText)
{
    loader.libraryMissing = true;
    auto t = Prepared();
    EXPECT_FALSE(t->portAudio->ok);
    // With the library missing, start-up goes on: no device number is found, the open fails and no
    // PortAudio function is called. The error text stays empty, unlike "Invalid device", which the
    // open reports when the library is there but no device is.
    EXPECT_EQ(t->deviceIndex, -1);
    EXPECT_EQ(t->OpenStream(-1), -1);
    EXPECT_EQ(t->LastErrorText(), "");
    EXPECT_EQ(fakepa::state().anyCalls, 0);
}

TEST_F(SoundThread, StopStartCloseReopen)
{
    auto t = Prepared();
    ASSERT_EQ(t->OpenStream(t->deviceIndex), 0);
    // Kept to show that stop and start work on one and the same stream, while close ends it.
    PaStream *first = t->stream.load();

    // Stop then start: the same stream and tracks go on.
    EXPECT_EQ(t->StopStream(), 0);
    EXPECT_FALSE(t->running.load());
    EXPECT_EQ(t->stream.load(), first);
    EXPECT_NE(t->sounds.tracks[0].chain.load(), nullptr);
    EXPECT_EQ(t->StartStream(), 0);
    EXPECT_TRUE(t->running.load());
    EXPECT_EQ(t->stream.load(), first);

    // Close empties the tracks; a reopen rebuilds them at the speed shown then
    // and applies the track bars again.
    EXPECT_EQ(t->CloseStream(), 0);
    EXPECT_EQ(t->stream.load(), nullptr);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(t->sounds.tracks[i].chain.load(), nullptr);
    EXPECT_EQ(t->CloseStream(), 0) << "nothing to close";
    // Changed while the stream is closed, so the values below prove that the next open reads the
    // host again instead of reusing the old ones.
    host.speedCaption = "25";
    host.volume = 250;
    host.pan2 = 1000;
    ASSERT_EQ(t->OpenStream(t->deviceIndex), 0);
    // 25 wpm: dit 48 ms, 2305 samples at 48000 Hz, in whole periods 136 + 2040 + 136.
    EXPECT_EQ(t->sounds.tracks[1].chain.load()->SampleCount(), 2312);
    // Volume position 250 gives 1 - 250 / 1000 = 0.75, and pan2 at 1000 moves the dit fully to the
    // right, so its left gain is 0.
    EXPECT_FLOAT_EQ(t->sounds.masterVolume.load(), 0.75f);
    EXPECT_FLOAT_EQ(t->sounds.tracks[1].leftGain.load(), 0.0f);
    // The second close found no stream and adds nothing to the list, which therefore holds one
    // "close" for two requests.
    EXPECT_EQ(fakepa::state().streamCalls,
              (std::vector<std::string>{"open", "start", "stop", "start", "stop", "close", "open", "start"}));
    t->CloseStream();

    // A speed caption that is not a number builds at 18 wpm.
    host.speedCaption = "fast";
    ASSERT_EQ(t->OpenStream(t->deviceIndex), 0);
    // 3196 samples are the 18 wpm dit at 48000 Hz and 700 Hz.
    EXPECT_EQ(t->sounds.tracks[1].chain.load()->SampleCount(), 3196);
    t->CloseStream();
}

// Requests in a state the program itself never asks them in: one mixer never
// gets a second stream, and a running stream is never forgotten.
TEST_F(SoundThread, ReopenAndStartInAnUnusualState)
{
    struct Row {
        const char *what;
        bool stopFirst;
        uint32_t message;
        std::vector<std::string> calls; // after the first open and start
    };
    const Row rows[] = {
        {"reopen without a close: the open stream is closed first",
         false,
         UM_SND_REOPEN,
         {"stop", "close", "open", "start"}},
        {"reopen of a stopped stream: closed first, without a second stop",
         true,
         UM_SND_REOPEN,
         {"close", "open", "start"}},
        {"start of a running stream: nothing to do", false, UM_SND_START, {}},
        {"start of a stopped stream", true, UM_SND_START, {"start"}},
        {"stop of a stopped stream: nothing to do", true, UM_SND_STOP, {}},
        {"close of a stopped stream: closed without a second stop", true, UM_SND_CLOSE, {"close"}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        SetUp();
        auto t = Prepared();
        ASSERT_EQ(t->OpenStream(t->deviceIndex), 0);
        if (r.stopFirst) {
            ASSERT_EQ(t->StopStream(), 0);
        }
        auto &s = fakepa::state();
        // Drops the calls of the open above and of the optional stop, so the list holds only what
        // the message caused.
        s.streamCalls.clear();
        t->HandleMessage(r.message, 0, 0);
        EXPECT_EQ(s.streamCalls, r.calls);
        EXPECT_TRUE(host.posted.empty()) << "no failure to report";
        EXPECT_EQ(t->LastErrorText(), "");
        // Close is the one message here that leaves no stream, and stop the one that leaves it
        // open but not running. After all the others it must be open and running, whatever the
        // state before.
        const bool closed = r.message == UM_SND_CLOSE;
        const bool stopped = r.message == UM_SND_STOP;
        EXPECT_EQ(t->stream.load() != nullptr, !closed);
        EXPECT_EQ(t->running.load(), !closed && !stopped);
        EXPECT_EQ(s.streamRunning, !closed && !stopped);
        // Still one stream, and known: a close ends it for good.
        EXPECT_EQ(t->CloseStream(), 0);
        EXPECT_FALSE(s.streamOpen);
        EXPECT_EQ(t->stream.load(), nullptr);
    }
}

TEST_F(SoundThread, StreamErrorsForgetTheStream)
{
    struct Row {
        const char *what;
        PaError stopResult, closeResult;
        // A pointer to a member function, so one loop can run both CloseStream and StopStream.
        int (TPaSndThread::*operation)();
        bool tracksKept;
    };
    const Row rows[] = {
        {"stop refused on close", paInternalError, paNoError, &TPaSndThread::CloseStream, true},
        {"close refused", paNoError, paInternalError, &TPaSndThread::CloseStream, true},
        {"stop refused", paInternalError, paNoError, &TPaSndThread::StopStream, true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        SetUp();
        auto t = Prepared();
        ASSERT_EQ(t->OpenStream(t->deviceIndex), 0);
        // Set only after the open has succeeded, so the refusal hits the operation under test.
        fakepa::state().stopResult = r.stopResult;
        fakepa::state().closeResult = r.closeResult;
        EXPECT_EQ(((*t).*r.operation)(), -1);
        EXPECT_EQ(t->stream.load(), nullptr);
        EXPECT_FALSE(t->running.load());
        EXPECT_EQ(t->LastErrorText(), "Fake error");
        // After a refused stop or close the stream is forgotten, but the tracks keep their chains;
        // they are emptied only when a close succeeds.
        EXPECT_EQ(t->sounds.tracks[0].chain.load() != nullptr, r.tracksKept);
        EXPECT_EQ(t->StartStream(), -1) << "no stream left to start";
        fakepa::state().stopResult = paNoError;
        fakepa::state().closeResult = paNoError;
    }
}

TEST_F(SoundThread, KeyRequests)
{
    struct Row {
        const char *what;
        bool soundKeying, onAir, running;
        // Mode 1 picks the track by element: 1 is the dit on track 1 and 2 the dah on track 2,
        // while other elements sound nothing. Mode 0 is hand keying and takes track 0 whatever the
        // element.
        int element, mode;
        int track; // the track that sounds after the key-down, -1 none
        // On air each key-down puts true here and each key-up false, whether or not anything
        // sounds. Off air the list stays empty.
        std::vector<bool> lines;
    };
    const Row rows[] = {
        {"automatic dit", true, false, true, 1, 1, 1, {}},
        {"automatic dah", true, false, true, 2, 1, 2, {}},
        {"hand keying whatever the element", true, false, true, 2, 0, 0, {}},
        {"mode 1 with element 0: nothing", true, false, true, 0, 1, -1, {}},
        {"element 3: nothing", true, false, true, 3, 1, -1, {}},
        {"mode 2: nothing", true, false, true, 1, 2, -1, {}},
        {"sound keying off, on air: the line only", false, true, true, 1, 1, -1, {true, false}},
        {"on air and sound: both", true, true, true, 1, 1, 1, {true, false}},
        {"stream stopped: the line only", true, true, false, 1, 1, -1, {true, false}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        SetUp();
        host.soundKeying = r.soundKeying;
        host.onAir = r.onAir;
        host.lines.clear();
        auto t = Prepared();
        ASSERT_EQ(t->OpenStream(t->deviceIndex), 0);
        // A stopped stream keeps its tracks, so here it is the running flag, not a missing tone,
        // that holds the sound back.
        if (!r.running)
            t->StopStream();
        t->KeyDown(r.element, r.mode);
        // Looks at all four tracks, so a second track started by mistake fails too.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(t->sounds.tracks[i].IsPlaying(), i == r.track) << "track " << i;
        t->KeyUp(r.element, r.mode);
        if (r.track >= 0) {
            // Mode 1 elements play to their end; the continuous tone is asked to stop.
            EXPECT_TRUE(t->sounds.tracks[r.track].IsPlaying());
            EXPECT_EQ(t->sounds.tracks[r.track].stopRequest.load(), r.mode == 0);
        }
        EXPECT_EQ(host.lines, r.lines);
        t->CloseStream();
    }
}

TEST_F(SoundThread, KeyDownWhileTheToneFinishesIsNotActedUpon)
{
    auto t = Prepared();
    ASSERT_EQ(t->OpenStream(t->deviceIndex), 0);
    TTrack &tone = t->sounds.tracks[0];
    t->KeyDown(0, 0);
    // The bits above the lowest count how often the track was started: a Play that is accepted
    // raises the number by one. Comparing it tells a restart from a track that merely goes on
    // playing.
    uint32_t generation = tone.state.load() >> 1;
    t->KeyUp(0, 0);
    // This key-down arrives after Stop was requested but before the tone has ended. It must
    // neither start the track again nor withdraw the request.
    t->KeyDown(0, 0);
    EXPECT_EQ(tone.state.load() >> 1, generation);
    EXPECT_TRUE(tone.stopRequest.load()) << "the tone still ends with its decay";
    // A dit while a dit plays restarts it.
    t->KeyDown(1, 1);
    generation = t->sounds.tracks[1].state.load() >> 1;
    t->KeyDown(1, 1);
    EXPECT_EQ(t->sounds.tracks[1].state.load() >> 1, generation + 1);
    t->CloseStream();
}

TEST_F(SoundThread, VoiceLetters)
{
    auto t = Prepared();
    OutputSampleRate = 48000;
    // The return value is the clip's 100 ms, or 0 when the host has no clip, as for '#'. No stream
    // has been opened in this test, so the letter is prepared from OutputSampleRate alone.
    EXPECT_EQ(t->PlayWavLetter('a'), 100);
    EXPECT_TRUE(t->sounds.tracks[3].IsPlaying());
    // Recorded at 44100 Hz, played at 48000 Hz in its own duration.
    EXPECT_EQ(t->sounds.tracks[3].chain.load()->SampleCount(), 4800);
    EXPECT_EQ(t->PlayWavIntlLetter('b'), 100);
    EXPECT_EQ(t->PlayWavLetter('#'), 0);
    EXPECT_EQ(host.asked, (std::vector<unsigned char>{'a', 'B', '#'}));
}

TEST_F(SoundThread, ToneThatCannotBeBuiltIsReported)
{
    host.toneFreq = 0;
    auto t = Prepared();
    // A tone that cannot be built does not fail the open. The stream runs with empty tracks, the
    // reason goes to ShowStatus, and key-downs stay silent.
    ASSERT_EQ(t->OpenStream(t->deviceIndex), 0);
    ASSERT_EQ(host.status.size(), 1u);
    EXPECT_NE(host.status[0].find("0 Hz"), std::string::npos);
    t->KeyDown(1, 1);
    EXPECT_FALSE(t->sounds.tracks[1].IsPlaying());
    t->CloseStream();
}

TEST_F(SoundThread, MessageLoopRunsQueuedMessagesThenEnds)
{
    host.onAir = true;
    host.soundKeying = true;
    traceLines.clear();
    SetEngineTraceSink(RecordTrace);
    TPaSndThread t(host, &loader);
    // The thread has an id that takes messages before Start, which makes the order of the queue
    // below certain.
    const vyr::ThreadId id = t.ThreadID();
    // Queued before the thread runs: it finds them all on its first wake.
    ASSERT_TRUE(vyr::postThreadMessage(id, UM_SND_VOLUME, 500, 0));
    // The parameter is unsigned, so -1000 travels as a very large number that the handler has to
    // turn back into a signed value.
    ASSERT_TRUE(vyr::postThreadMessage(id, UM_SND_PAN, static_cast<uintptr_t>(-1000), 0));
    ASSERT_TRUE(vyr::postThreadMessage(id, UM_SND_KEYDOWN, 0, 0));
    ASSERT_TRUE(vyr::postThreadMessage(id, UM_SND_KEYUP, 0, 0));
    ASSERT_TRUE(vyr::postThreadMessage(id, 1084, 0, 0));
    ASSERT_TRUE(vyr::postThreadMessage(id, 1085, 0, 0));
    ASSERT_TRUE(vyr::postThreadMessage(id, UM_SND_STOP, 0, 0));
    ASSERT_TRUE(vyr::postThreadMessage(id, UM_SND_START, 0, 0));
    ASSERT_TRUE(vyr::postThreadMessage(id, UM_SND_CLOSE, 0, 0));
    ASSERT_TRUE(vyr::postThreadMessage(id, UM_SND_REOPEN, 0, 0));
    ASSERT_TRUE(vyr::postThreadMessage(id, UM_SND_QUIT, 0, 0));
    ASSERT_TRUE(vyr::postThreadMessage(id, UM_SND_KEYDOWN, 1, 1)); // still handled
    t.Start();
    t.WaitFor();
    SetEngineTraceSink(nullptr);

    EXPECT_TRUE(host.started.isSet());
    EXPECT_TRUE(host.posted.empty());
    // The first two entries come from the hand-keyed pair. The third comes from the key-down
    // queued behind UM_SND_QUIT, so quitting still empties the queue.
    EXPECT_EQ(host.lines, (std::vector<bool>{true, false, true}));
    // The first open and start belong to the thread's own start-up and the last stop and close to
    // its end. The six calls between them answer the stop, start, close and reopen messages.
    EXPECT_EQ(fakepa::state().streamCalls,
              (std::vector<std::string>{"open", "start", "stop", "start", "stop", "close", "open", "start",
                                        "stop", "close"}));
    // The thread gives PortAudio back itself before it ends, and exactly once.
    EXPECT_EQ(t.portAudio, nullptr);
    EXPECT_EQ(fakepa::state().terminateCalls, 1);

    std::vector<std::string> startup;
    // The build and the volume and pan setters trace lines of their own. They are left out so that
    // the order of the start-up steps can be compared exactly.
    for (const std::string &line : traceLines)
        if (line.find("GenDitDah") == std::string::npos && line.find("Volumes") == std::string::npos &&
            line.find("Pan") == std::string::npos && line.find("Buffers") == std::string::npos &&
            line.find("GenSinPer") == std::string::npos)
            startup.push_back(line);
    EXPECT_EQ(startup, (std::vector<std::string>{"Creating PortAudio Object", "Getting sound device list",
                                                 "Search for the VyrCW.ini selected device",
                                                 "Starting PortAudio Callback",
                                                 "Signaling Event to main thread", "Entering thread loop"}));

    // The ended thread keeps its object; posting to it fails with 1444.
    EXPECT_TRUE(t.Finished());
    EXPECT_FALSE(vyr::postThreadMessage(id, UM_SND_KEYDOWN, 1, 1));
    EXPECT_EQ(vyr::getLastError(), 1444u);
}

TEST_F(SoundThread, FailedOpenIsReportedAndTheThreadServesTheLine)
{
    // With "NULL" chosen and no default output, each open fails, the one at start-up as well as
    // the one asked for by UM_SND_REOPEN.
    fakepa::state().defaultOutput = paNoDevice;
    host.onAir = true;
    TPaSndThread t(host, &loader);
    vyr::postThreadMessage(t.ThreadID(), UM_SND_KEYDOWN, 1, 1);
    vyr::postThreadMessage(t.ThreadID(), UM_SND_KEYUP, 1, 1);
    vyr::postThreadMessage(t.ThreadID(), UM_SND_REOPEN, 0, 0);
    vyr::postThreadMessage(t.ThreadID(), UM_SND_QUIT, 0, 0);
    t.Start();
    t.WaitFor();
    EXPECT_TRUE(host.started.isSet()) << "signalled whether or not the stream opened";
    using Post = FakeHost::Post;
    // One report for each failed open, each with -1. The lists are read without the mutex, which
    // is fine once WaitFor has returned.
    EXPECT_EQ(host.posted, (std::vector<Post>{{UM_AUDIO_FAILED, -1, 0}, {UM_AUDIO_FAILED, -1, 0}}));
    EXPECT_EQ(host.lines, (std::vector<bool>{true, false}));
}

TEST_F(SoundThread, OwnerThatForgetsToEndTheThreadDoesNotHang)
{
    auto t = std::make_unique<TPaSndThread>(host, &loader);
    t->Start();
    // Waits until start-up is over, so the stream is certainly open when the object is destroyed.
    // Without it the calls expected below might not all have happened.
    ASSERT_TRUE(host.started.wait(10000));
    // No UM_SND_QUIT was posted, so the destructor has to end the thread, wait for it and let it
    // stop and close its stream.
    t.reset();
    EXPECT_EQ(fakepa::state().streamCalls, (std::vector<std::string>{"open", "start", "stop", "close"}));
}

TEST_F(SoundThread, MessagesReachTheirOperations)
{
    auto t = Prepared();
    ASSERT_EQ(t->OpenStream(t->deviceIndex), 0);
    // The speed travels in the first parameter and the tone in the second. At 25 wpm the dit has
    // 2312 samples instead of 3196, which shows that the rebuild took place.
    t->HandleMessage(UM_SND_TONE, 25, 700);
    EXPECT_EQ(t->sounds.tracks[1].chain.load()->SampleCount(), 2312) << "rebuilt at 25 wpm";
    t->HandleMessage(UM_SND_VOLUME, 400, 0);
    // 1 - 400 / 1000 = 0.6.
    EXPECT_FLOAT_EQ(t->sounds.masterVolume.load(), 0.6f);
    t->HandleMessage(UM_SND_PAN, static_cast<uintptr_t>(-1000), 0);
    EXPECT_FLOAT_EQ(t->sounds.tracks[0].rightGain.load(), 0.0f);
    t->HandleMessage(UM_SND_PAN2, 1000, 0);
    EXPECT_FLOAT_EQ(t->sounds.tracks[2].leftGain.load(), 0.0f);
    // The voice letter takes the low byte of wParam.
    t->HandleMessage(UM_SND_VOICE, 0x100 + 'a', 0);
    EXPECT_TRUE(t->sounds.tracks[3].IsPlaying());
    t->HandleMessage(UM_SND_VOICE_INTL, 'b', 0);
    EXPECT_EQ(host.asked, (std::vector<unsigned char>{'a', 'B'}));
    t->HandleMessage(UM_SND_KEYDOWN, 2, 1);
    EXPECT_TRUE(t->sounds.tracks[2].IsPlaying());
    // These two numbers are accepted without effect: the stream keeps running and the thread is
    // not asked to end.
    t->HandleMessage(1084, 0, 0);
    t->HandleMessage(1085, 0, 0);
    EXPECT_TRUE(t->running.load());
    EXPECT_FALSE(t->Terminated());
    t->HandleMessage(UM_SND_QUIT, 0, 0);
    EXPECT_TRUE(t->Terminated());
    t->CloseStream();
}
