/*
 * Plain functions with PortAudio's signatures answer from one shared State, and Loader hands out
 * their addresses by symbol name. A test fills State through AddHostApi and the device list, calls
 * Publish to turn devices into PortAudio records, and then lets the code under test resolve and
 * call the functions. Calls leave counters, a stream call log and the open parameters in the same
 * State for the test to check. State outlives a single test, so Reset has to come before a new
 * setup.
 */
#include "FakePortAudio.h"

#include <cstring>
#include <map>

namespace fakepa {

namespace {

State theState;
int moduleToken;

const PaDeviceInfo *GetDeviceInfo(PaDeviceIndex i)
{
    ++theState.anyCalls;
    // The bound is infos, not devices, so a device added without Publish gets null here although
    // GetDeviceCount already includes it. With three records and nullInfoDevice 1, indexes 0 and 2
    // answer and 1 gives null.
    if (i < 0 || i >= static_cast<int>(theState.infos.size()) || i == theState.nullInfoDevice)
        return nullptr;
    return &theState.infos[i];
}

const PaHostApiInfo *GetHostApiInfo(PaHostApiIndex i)
{
    ++theState.anyCalls;
    if (i < 0 || i >= static_cast<int>(theState.hostApis.size()))
        return nullptr;
    return &theState.hostApis[i];
}

PaError Initialize()
{
    ++theState.anyCalls;
    ++theState.initializeCalls;
    return theState.initializeResult;
}

PaError Terminate()
{
    ++theState.anyCalls;
    ++theState.terminateCalls;
    return paNoError;
}

PaDeviceIndex GetDeviceCount()
{
    ++theState.anyCalls;
    if (theState.deviceCountError < 0)
        return theState.deviceCountError;
    return static_cast<int>(theState.devices.size());
}

PaDeviceIndex GetDefaultInputDevice()
{
    ++theState.anyCalls;
    return theState.defaultInput;
}

PaDeviceIndex GetDefaultOutputDevice()
{
    ++theState.anyCalls;
    return theState.defaultOutput;
}

// A null direction counts as accepted. Otherwise device must index State.devices, since at()
// throws outside it, and the rate must equal a listed one exactly.
bool Accepts(const PaStreamParameters *p, double rate)
{
    if (!p)
        return true;
    const Device &d = theState.devices.at(p->device);
    return d.rates.count(rate) && p->sampleFormat == paInt16;
}

PaError IsFormatSupported(const PaStreamParameters *in, const PaStreamParameters *out, double rate)
{
    ++theState.anyCalls;
    // A wrong sample format is also reported as paInvalidSampleRate; the two causes are not told
    // apart.
    return Accepts(in, rate) && Accepts(out, rate) ? paFormatIsSupported : paInvalidSampleRate;
}

const char *GetErrorText(PaError code)
{
    ++theState.anyCalls;
    switch (code) {
    case paInvalidDevice:
        return "Invalid device";
    case paUnanticipatedHostError:
        return "Unanticipated host error";
    default:
        return "Fake error";
    }
}

const PaHostErrorInfo *GetLastHostErrorInfo()
{
    ++theState.anyCalls;
    return &theState.hostError;
}

PaError AsioBufferSizes(PaDeviceIndex, long *minSize, long *maxSize, long *preferred, long *granularity)
{
    *minSize = 64;
    *maxSize = 2048;
    *preferred = 256;
    *granularity = -1;
    return paNoError;
}

// Only the address is used, as a non-null stream handle. Start, stop and close ignore the handle,
// so State describes a single stream.
int streamToken;

// Layout of the ASIO stream information PortAudio publishes.
struct AsioInfo {
    unsigned long size;
    PaHostApiTypeId hostApiType;
    unsigned long version;
    unsigned long flags;
    int *channelSelectors;
};

PaError OpenStream(PaStream **stream, const PaStreamParameters *in, const PaStreamParameters *out,
                   double rate, unsigned long frames, PaStreamFlags flags, PaStreamCallback *callback,
                   void *userData)
{
    ++theState.anyCalls;
    // Logged before any check, so a failed open still shows up in streamCalls and in the opened
    // fields.
    theState.streamCalls.push_back("open");
    theState.openedWithInput = in != nullptr;
    theState.openedAsio = false;
    if (out) {
        theState.openedOutput = *out;
        // The copy above keeps only the pointer to this block, so the two selectors are read out
        // now, during the call.
        if (out->hostApiSpecificStreamInfo) {
            const auto *asio = static_cast<const AsioInfo *>(out->hostApiSpecificStreamInfo);
            theState.openedAsio = asio->size == sizeof(AsioInfo) && asio->hostApiType == paASIO &&
                                  asio->version == 1 && asio->flags == 1;
            theState.openedSelectors[0] = asio->channelSelectors[0];
            theState.openedSelectors[1] = asio->channelSelectors[1];
        }
    }
    theState.openedRate = rate;
    theState.openedFrames = frames;
    theState.openedFlags = flags;
    // A forced failure leaves before the stream handle, callback and streamOpen are touched.
    if (theState.openResult != paNoError)
        return theState.openResult;
    if (!out || out->device < 0 || out->device >= static_cast<int>(theState.devices.size()))
        return paInvalidDevice;
    // Kept so a test can invoke the callback itself; nothing here calls it.
    theState.callback = callback;
    theState.userData = userData;
    theState.streamOpen = true;
    *stream = &streamToken;
    return paNoError;
}

PaError StartStream(PaStream *)
{
    theState.streamCalls.push_back("start");
    // As the library does: a running stream cannot be started again.
    if (theState.streamRunning)
        return paStreamIsNotStopped;
    // Checked after the running test, so a second start gives paStreamIsNotStopped whatever
    // startResult holds.
    if (theState.startResult != paNoError)
        return theState.startResult;
    theState.streamRunning = true;
    return paNoError;
}

PaError StopStream(PaStream *)
{
    theState.streamCalls.push_back("stop");
    // As the library does: a stopped stream cannot be stopped again.
    if (!theState.streamRunning)
        return paStreamIsStopped;
    theState.streamRunning = false;
    // The running flag is already cleared, so a forced stop error still leaves the stream stopped.
    return theState.stopResult;
}

PaError CloseStream(PaStream *)
{
    theState.streamCalls.push_back("close");
    // Closing also ends a running stream, without a "stop" entry in the log, and does so even when
    // closeResult is an error.
    theState.streamOpen = false;
    theState.streamRunning = false;
    return theState.closeResult;
}

// Gives unimplemented names a non-null address. Its signature matches none of them, so it must not
// be called through such a pointer.
void NeverCalled() {}

void *Address(auto function)
{
    return reinterpret_cast<void *>(function);
}

} // namespace

State &state()
{
    return theState;
}

void Reset()
{
    // Pointers handed out earlier into infos, hostApis or the names dangle after this. A Loader's
    // own libraryMissing and missing are not part of State and stay as set.
    theState = State{};
}

int AddHostApi(const std::string &name, PaHostApiTypeId type, int defaultIn, int defaultOut)
{
    theState.hostApiNames.push_back(name);
    PaHostApiInfo info{};
    info.structVersion = 1;
    info.type = type;
    info.defaultInputDevice = defaultIn;
    info.defaultOutputDevice = defaultOut;
    theState.hostApis.push_back(info);
    // Growing hostApiNames can move the strings, and short ones carry their characters inside the
    // object, so earlier name pointers are renewed along with the new one.
    for (size_t i = 0; i < theState.hostApis.size(); ++i)
        theState.hostApis[i].name = theState.hostApiNames[i].c_str();
    return static_cast<int>(theState.hostApis.size()) - 1;
}

// The records point at the name text inside devices, so any later change to that list needs
// another call. Each hostApi must be a valid index, because the counting loop below does not check
// it.
void Publish()
{
    theState.infos.clear();
    for (const Device &d : theState.devices) {
        PaDeviceInfo info{};
        info.structVersion = 2;
        info.name = d.name.c_str();
        info.hostApi = d.hostApi;
        info.maxInputChannels = d.maxInputs;
        info.maxOutputChannels = d.maxOutputs;
        info.defaultLowInputLatency = 0.005;
        info.defaultLowOutputLatency = 0.0087;
        info.defaultHighInputLatency = 0.05;
        info.defaultHighOutputLatency = 0.1;
        info.defaultSampleRate = 48000;
        theState.infos.push_back(info);
    }
    for (auto &api : theState.hostApis) {
        api.deviceCount = 0;
        // Devices with hostApi 0, 0 and 1 give counts of 2 and 1.
        for (const Device &d : theState.devices)
            if (&theState.hostApis[d.hostApi] == &api)
                ++api.deviceCount;
    }
}

void *Loader::Open(const char *fileName)
{
    if (libraryMissing || std::strcmp(fileName, PortAudioLibraryName) != 0)
        return nullptr;
    ++theState.opens;
    return &moduleToken;
}

void *Loader::Symbol(void *, const char *name)
{
    // Tested first, so a listed name is withheld even if it is implemented below.
    if (missing.count(name))
        return nullptr;
    static const std::map<std::string, void *> functions = {
        {"Pa_GetDeviceInfo", Address(&GetDeviceInfo)},
        {"Pa_GetHostApiInfo", Address(&GetHostApiInfo)},
        {"Pa_Initialize", Address(&Initialize)},
        {"Pa_Terminate", Address(&Terminate)},
        {"Pa_GetDeviceCount", Address(&GetDeviceCount)},
        {"Pa_GetDefaultInputDevice", Address(&GetDefaultInputDevice)},
        {"Pa_GetDefaultOutputDevice", Address(&GetDefaultOutputDevice)},
        {"Pa_IsFormatSupported", Address(&IsFormatSupported)},
        {"Pa_GetErrorText", Address(&GetErrorText)},
        {"Pa_GetLastHostErrorInfo", Address(&GetLastHostErrorInfo)},
        {"Pa_OpenStream", Address(&OpenStream)},
        {"Pa_StartStream", Address(&StartStream)},
        {"Pa_StopStream", Address(&StopStream)},
        {"Pa_CloseStream", Address(&CloseStream)},
    };
    auto it = functions.find(name);
    if (it != functions.end())
        return it->second;
    // Kept out of the static map because the answer depends on withAsio at the time of the call,
    // while the map is built once.
    if (std::strcmp(name, "PaAsio_GetAvailableBufferSizes") == 0)
        return theState.withAsio ? Address(&AsioBufferSizes) : nullptr;
    // Windows-only names are absent, as in the Debian library.
    if (std::strncmp(name, "PaAsio_", 7) == 0 || std::strncmp(name, "PaWasapi_", 9) == 0 ||
        std::strncmp(name, "PaUtil_", 7) == 0)
        return nullptr;
    return Address(&NeverCalled);
}

int Loader::Close(void *)
{
    ++theState.closes;
    return 0;
}

} // namespace fakepa
