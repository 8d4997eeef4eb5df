// PortAudio binding: load codes, device list, device look-up and error texts,
// on the fake library; one load of the real library when it is installed.
#include "FakePortAudio.h"

#include "engine/Pasndutils.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

// Fixture for the tests on the fake library. The fake's state and the binding's function table are
// both global, so each test starts from a reset fake and ends with the library released, even when
// an assertion leaves the test early.
class PortAudioBinding : public testing::Test {
protected:
    void SetUp() override { fakepa::Reset(); }
    // Harmless when the test has already released the library: a second call just returns -1.
    void TearDown() override { FreePortAudioDll(); }

    // The device set most tests list.
    static void MakeDevices()
    {
        auto &s = fakepa::state();
        // The last two arguments are the default input and output of this host API, given as
        // positions in the device list below. They are separate from the global defaults: ALSA's
        // own default output is device 4, the global one is device 1.
        int alsa = fakepa::AddHostApi("ALSA", paALSA, 0, 4);
        int jack = fakepa::AddHostApi(" JACK Audio Connection Kit\n", paJACK, paNoDevice, 3);
        int asio = fakepa::AddHostApi("ASIO", paASIO, paNoDevice, 5);
        // A device's position here is its PortAudio index. Each row gives name, host API, input
        // channels, output channels and supported rates. The stray blanks in some names exercise
        // trimming, and "no rates" leaves a gap at index 2 once the list is filtered.
        s.devices = {
            {" hw:0 \t", alsa, 2, 2, {44100, 48000}},
            {"output only", alsa, 0, 2, {48000}},
            {"no rates", alsa, 2, 2, {}},
            {"system", jack, 0, 2, {96000}},
            {"hw:0", alsa, 2, 2, {32000}},
            {"Fake ASIO", asio, 8, 8, {44100, 48000, 96000}},
            {"input only", alsa, 1, 0, {32000, 44100}},
        };
        s.defaultInput = 0;
        s.defaultOutput = 1;
        fakepa::Publish();
    }
};

} // namespace

// Runs one load per row and checks the return code: 0 for success, -1 for no library, and from -2
// downwards for the first required entry that is missing. Pa_GetVersion gives -2 and Pa_Sleep, the
// last one, -35, so inserting or reordering required entries shifts these codes.
TEST_F(PortAudioBinding, LoadCodes)
{
    struct Row {
        const char *what;
        bool libraryMissing;
        std::set<std::string> missing;
        int expected;
    };
    // In the row with two missing names the result is -6, the code right after Pa_Initialize's -5.
    // The search stops at the first gap in table order, so the second missing name has no effect.
    const Row rows[] = {
        {"success: every required entry found, Windows-only ones absent", false, {}, 0},
        {"failure: no library", true, {}, -1},
        {"failure: first entry missing", false, {"Pa_GetVersion"}, -2},
        {"failure: Pa_Initialize missing", false, {"Pa_Initialize"}, -5},
        {"failure: the first missing one counts", false, {"Pa_OpenStream", "Pa_Terminate"}, -6},
        {"failure: last required entry missing", false, {"Pa_Sleep"}, -35},
        {"success: a missing ASIO entry is no load error", false, {"PaAsio_GetAvailableBufferSizes"}, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        fakepa::Loader loader;
        loader.libraryMissing = r.libraryMissing;
        loader.missing = r.missing;
        EXPECT_EQ(LoadPortAudioDll(&loader), r.expected);
        if (r.expected == 0) {
            EXPECT_NE(PortAudioFunctionTable.Pa_Sleep, nullptr);
            EXPECT_EQ(PortAudioFunctionTable.PaWasapi_GetJackCount, nullptr);
            EXPECT_EQ(PortAudioFunctionTable.PaAsio_ShowControlPanel, nullptr);
        }
        // Releases the library inside the loop so that the next row loads afresh; TearDown runs
        // only once, after the last row.
        FreePortAudioDll();
    }
}

TEST_F(PortAudioBinding, FreeWithoutLibraryAndAfterFree)
{
    EXPECT_EQ(FreePortAudioDll(), -1);
    fakepa::Loader loader;
    ASSERT_EQ(LoadPortAudioDll(&loader), 0);
    EXPECT_EQ(FreePortAudioDll(), 0);
    EXPECT_EQ(fakepa::state().closes, 1);
    // Freeing resets only the module handle, so a non-null function pointer does not prove that a
    // library is loaded. The module field tells that.
    EXPECT_NE(PortAudioFunctionTable.Pa_Initialize, nullptr)
        << "the table is never cleared: a late caller must not call through null";
    EXPECT_EQ(PortAudioFunctionTable.module, nullptr);
    EXPECT_EQ(FreePortAudioDll(), -1);
}

TEST_F(PortAudioBinding, MissingLibraryMakesNoCall)
{
    MakeDevices();
    fakepa::Loader loader;
    loader.libraryMissing = true;
    {
        TPortAudio pa(&loader);
        EXPECT_FALSE(pa.ok);
        // Without a library the list object is not even created, and callers must check for null.
        // After a failed Pa_Initialize it exists but is empty.
        EXPECT_EQ(pa.devices, nullptr);
        EXPECT_EQ(pa.GetSoundDeviceList(""), 0);
        EXPECT_EQ(pa.FindDevice("ALSA:hw:0"), -1);
    }
    EXPECT_EQ(fakepa::state().anyCalls, 0);
}

TEST_F(PortAudioBinding, MissingEntryMakesNoCallAndUnloads)
{
    MakeDevices();
    fakepa::Loader loader;
    loader.missing = {"Pa_GetDeviceCount"};
    {
        TPortAudio pa(&loader);
        EXPECT_FALSE(pa.ok);
        EXPECT_EQ(pa.GetSoundDeviceList(""), 0);
    }
    EXPECT_EQ(fakepa::state().anyCalls, 0);
    // Read before TearDown, so this one close comes from the load or from TPortAudio itself, not
    // from the fixture.
    EXPECT_EQ(fakepa::state().closes, 1);
}

TEST_F(PortAudioBinding, FailedInitializeListsNothingAndIsNotTerminated)
{
    MakeDevices();
    fakepa::state().initializeResult = paInsufficientMemory;
    fakepa::Loader loader;
    {
        TPortAudio pa(&loader);
        // ok says only that the library and its entries were loaded. Whether PortAudio started is
        // told by paInitResult.
        EXPECT_TRUE(pa.ok);
        EXPECT_EQ(pa.paInitResult, paInsufficientMemory);
        EXPECT_EQ(pa.GetSoundDeviceList(""), 0);
        EXPECT_EQ(pa.devices->Count(), 0);
    }
    EXPECT_EQ(fakepa::state().initializeCalls, 1);
    // Pa_Terminate may only match a successful Pa_Initialize, so the destructor has to skip it
    // here.
    EXPECT_EQ(fakepa::state().terminateCalls, 0);
}

TEST_F(PortAudioBinding, DeviceListKeepsDevicesWithAStandardRate)
{
    MakeDevices();
    fakepa::Loader loader;
    {
        TPortAudio pa(&loader);
        ASSERT_EQ(pa.GetSoundDeviceList(""), 0);
        // The raw PortAudio count, including the device that is dropped from the list;
        // devices->Count() gives 6.
        EXPECT_EQ(pa.deviceCount, 7);
        EXPECT_EQ(pa.defaultInputDevice, 0);
        EXPECT_EQ(pa.defaultOutputDevice, 1);
        // The rate strings hold one digit per standard rate, in the order 32000, 44100, 48000,
        // 96000. A device with 44100 and 48000 thus reads "0110". A direction without channels
        // stays "0000", and so does the duplex string when either direction is missing.
        struct Row {
            const char *what;
            int index;
            const char *host, *name, *in, *out, *full;
            bool defIn, defOut, apiDefOut;
        };
        const Row rows[] = {
            {"names trimmed, both directions", 0, "ALSA", "hw:0", "0110", "0110", "0110", true, false, false},
            {"outputs only: input and duplex stay 0000", 1, "ALSA", "output only", "0000", "0010", "0000",
             false, true, false},
            {"another host API, trimmed", 3, "JACK Audio Connection Kit", "system", "0000", "0001", "0000",
             false, false, true},
            {"a second hw:0", 4, "ALSA", "hw:0", "1000", "1000", "1000", false, false, true},
            {"ASIO device", 5, "ASIO", "Fake ASIO", "0111", "0111", "0111", false, false, true},
            {"inputs only", 6, "ALSA", "input only", "1100", "0000", "0000", false, false, false},
        };
        // Must be an ASSERT: the loop below reads six items and would run past a shorter list.
        ASSERT_EQ(pa.devices->Count(), 6) << "the device with no standard rate is dropped";
        for (int i = 0; i < 6; ++i) {
            const Row &r = rows[i];
            SCOPED_TRACE(r.what);
            const TDevCapa &d = pa.devices->Item(i);
            EXPECT_EQ(d.index, r.index);
            EXPECT_EQ(d.hostApiName, r.host);
            EXPECT_EQ(d.deviceName, r.name);
            EXPECT_EQ(pa.devices->Name(i), r.name);
            EXPECT_STREQ(d.halfDupInSptdSampRate, r.in);
            EXPECT_STREQ(d.halfDupOutSptdSampRate, r.out);
            EXPECT_STREQ(d.fulldupSptdSampRate, r.full);
            EXPECT_EQ(d.defaultInDev, r.defIn);
            EXPECT_EQ(d.defaultOutDev, r.defOut);
            EXPECT_EQ(d.defaultSpecOutDev, r.apiDefOut);
        }
        const TDevCapa &hw0 = pa.devices->Item(0);
        EXPECT_TRUE(hw0.defaultSpecInDev);
        EXPECT_FLOAT_EQ(hw0.defLowOutputLatency, 0.0087f);
        EXPECT_FLOAT_EQ(hw0.defSampleRate, 48000.0f);
        EXPECT_EQ(hw0.asioMinLatency, -1);
        EXPECT_EQ(hw0.asioGranularity, -1);
        // List position 4 is PortAudio device 5, because device 2 was dropped. Granularity is -1
        // here as well as on the ALSA device, so the minimum latency is what shows that the ASIO
        // sizes were fetched.
        const TDevCapa &asio = pa.devices->Item(4);
        EXPECT_EQ(asio.asioMinLatency, 64);
        EXPECT_EQ(asio.asioMaxLatency, 2048);
        EXPECT_EQ(asio.asioPreferredLatency, 256);
        EXPECT_EQ(asio.asioGranularity, -1);
    }
    EXPECT_EQ(fakepa::state().terminateCalls, 1);
}

TEST_F(PortAudioBinding, HostApiFilterAndCountErrors)
{
    struct Row {
        const char *what;
        std::string filter;
        int countError;
        int nullInfo;
        int result;
        int listed;
    };
    const Row rows[] = {
        {"filter ALSA keeps ALSA only", "ALSA", 0, -1, 0, 4},
        {"filter compares exactly", "alsa", 0, -1, 0, 0},
        {"filter on a trimmed name", "JACK Audio Connection Kit", 0, -1, 0, 1},
        {"device count error is returned, nothing listed", "", paNotInitialized, -1, paNotInitialized, 0},
        {"a device without information is skipped", "", 0, 0, 0, 5},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        // Each row rebuilds the fake, since the previous row changed it. The overrides must
        // follow, as a reset after them would wipe them. The previous TPortAudio is already
        // destroyed by then.
        fakepa::Reset();
        MakeDevices();
        fakepa::state().deviceCountError = r.countError;
        // -1 matches no device. With 0, device 0 has no information, which leaves five of the six
        // usable devices.
        fakepa::state().nullInfoDevice = r.nullInfo;
        fakepa::Loader loader;
        TPortAudio pa(&loader);
        EXPECT_EQ(pa.GetSoundDeviceList(r.filter), r.result);
        EXPECT_EQ(pa.devices->Count(), r.listed);
    }
}

TEST_F(PortAudioBinding, AsioBufferSizesWithoutTheAsioEntry)
{
    MakeDevices();
    // Set before TPortAudio is constructed, because the entries are looked up during the load.
    fakepa::state().withAsio = false;
    fakepa::Loader loader;
    TPortAudio pa(&loader);
    ASSERT_EQ(pa.GetSoundDeviceList(""), 0);
    EXPECT_EQ(pa.devices->Item(4).hostApiName, "ASIO");
    EXPECT_EQ(pa.devices->Item(4).asioMinLatency, -1);
}

// The text is host API name, colon, device name, and the device name may itself contain a colon,
// as in "ALSA:hw:0". The result is the PortAudio index, not the list position: the ASIO device is
// found as 5 although it is item 4. Only listed devices can be found, so the list is filled first.
TEST_F(PortAudioBinding, FindDevice)
{
    MakeDevices();
    fakepa::Loader loader;
    TPortAudio pa(&loader);
    ASSERT_EQ(pa.GetSoundDeviceList(""), 0);
    struct Row {
        const char *what;
        const char *text;
        int expected;
    };
    const Row rows[] = {
        {"two devices with one name: the first in PortAudio order", "ALSA:hw:0", 0},
        {"an output-only device", "ALSA:output only", 1},
        {"another host API", "JACK Audio Connection Kit:system", 3},
        {"ASIO", "ASIO:Fake ASIO", 5},
        {"a dropped device is not found", "ALSA:no rates", -1},
        {"case matters", "alsa:hw:0", -1},
        {"the settings' NULL", "NULL", -1},
        {"empty", "", -1},
        {"a device that no longer exists", "ALSA:USB Audio", -1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(pa.FindDevice(r.text), r.expected);
    }
}

// A plain error yields PortAudio's text alone and ignores the host details. For
// paUnanticipatedHostError the parts are joined by slashes: host type, then the code unless it is
// 0, then the text unless it is null or empty. A type without a name is shown as its number, such
// as "6 (?)".
TEST_F(PortAudioBinding, SetErrorText)
{
    fakepa::Loader loader;
    TPortAudio pa(&loader);
    struct Row {
        const char *what;
        PaError code;
        PaHostApiTypeId type;
        long hostCode;
        const char *hostText;
        const char *expected;
    };
    const Row rows[] = {
        {"plain error: PortAudio's text", paInvalidDevice, paALSA, -16, "busy", "Invalid device"},
        {"host error with code and text", paUnanticipatedHostError, paALSA, -16, "Device or resource busy",
         "Unanticipated host error/ALSA/-16/Device or resource busy"},
        {"host code 0 and no text", paUnanticipatedHostError, paJACK, 0, "", "Unanticipated host error/Jack"},
        {"type without a name", paUnanticipatedHostError, paInDevelopment, 3, nullptr,
         "Unanticipated host error/0 (?)/3"},
        {"type 6 has no name either", paUnanticipatedHostError, static_cast<PaHostApiTypeId>(6), 0, nullptr,
         "Unanticipated host error/6 (?)"},
        {"type beyond the table", paUnanticipatedHostError, static_cast<PaHostApiTypeId>(15), 0, nullptr,
         "Unanticipated host error/15 (?)"},
        {"WASAPI", paUnanticipatedHostError, paWASAPI, 0, "x", "Unanticipated host error/WASAPI/x"},
        {"AudioScience", paUnanticipatedHostError, paAudioScienceHPI, 0, nullptr,
         "Unanticipated host error/AudioScienceHPI"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        fakepa::state().hostError = PaHostErrorInfo{r.type, r.hostCode, r.hostText};
        EXPECT_EQ(pa.SetErrorText(r.code), 0);
        EXPECT_EQ(pa.lastErrorText, r.expected);
    }
    // The type of the last row, paAudioScienceHPI, stays readable as a number after the call.
    EXPECT_EQ(pa.hostErrorType, 14);
}

// Uses no fixture, so nothing resets or frees for it and the test must release the library itself.
// PortAudio is never initialized here, so no sound hardware is needed.
TEST(PortAudioLibrary, RealLibraryLoadsWithoutWindowsEntries)
{
    // Tries the same name the binding uses, so that a machine without the library skips the test
    // instead of failing it. The probe handle is closed again before the binding opens its own.
    void *probe = dlopen(PortAudioLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (!probe)
        GTEST_SKIP() << PortAudioLibraryName << " is not installed (package libportaudio2)";
    dlclose(probe);
    ASSERT_EQ(LoadPortAudioDll(), 0);
    EXPECT_NE(PortAudioFunctionTable.Pa_GetVersion, nullptr);
    EXPECT_NE(PortAudioFunctionTable.Pa_Sleep, nullptr);
    EXPECT_EQ(PortAudioFunctionTable.PaAsio_ShowControlPanel, nullptr);
    EXPECT_GE(PortAudioFunctionTable.Pa_GetVersion(), 1900);
    EXPECT_EQ(FreePortAudioDll(), 0);
}
