// PortAudio bound at run time: the program-wide table of entry points, and
// TPortAudio, the sound output thread's PortAudio context (library, device
// list, the device named in the settings, error texts).
//
// Threads. The sound output thread loads the table and builds TPortAudio
// before it signals its start; afterwards any thread only reads them (the
// capture thread and the settings dialog). Nothing here blocks beyond the
// PortAudio calls themselves.
#pragma once

#include <portaudio.h>

#include <memory>
#include <string>
#include <vector>

// The Windows-only entry points have no header here; their signatures as the
// library publishes them, for the ones that are called.
using PaAsioGetAvailableBufferSizesFn = PaError (*)(PaDeviceIndex device, long *minBufferSizeFrames,
                                                    long *maxBufferSizeFrames,
                                                    long *preferredBufferSizeFrames, long *granularity);
using PaAsioShowControlPanelFn = PaError (*)(PaDeviceIndex device, void *systemSpecific);
using PaAsioGetChannelNameFn = PaError (*)(PaDeviceIndex device, int channelIndex, const char **channelName);
using PaUtilInitializeConvertersFn = void (*)();
using PaUtilSetDebugPrintFunctionFn = void (*)(void (*)(const char *));
using PaWasapiEntryFn = void *; // looked up only

// name, type, required on this platform
#define VYR_PORTAUDIO_ENTRIES(X)                                                                             \
    X(Pa_GetVersion, decltype(&::Pa_GetVersion), true)                                                       \
    X(Pa_GetVersionText, decltype(&::Pa_GetVersionText), true)                                               \
    X(Pa_GetErrorText, decltype(&::Pa_GetErrorText), true)                                                   \
    X(Pa_Initialize, decltype(&::Pa_Initialize), true)                                                       \
    X(Pa_Terminate, decltype(&::Pa_Terminate), true)                                                         \
    X(Pa_GetHostApiCount, decltype(&::Pa_GetHostApiCount), true)                                             \
    X(Pa_GetDefaultHostApi, decltype(&::Pa_GetDefaultHostApi), true)                                         \
    X(Pa_GetHostApiInfo, decltype(&::Pa_GetHostApiInfo), true)                                               \
    X(Pa_HostApiTypeIdToHostApiIndex, decltype(&::Pa_HostApiTypeIdToHostApiIndex), true)                     \
    X(Pa_HostApiDeviceIndexToDeviceIndex, decltype(&::Pa_HostApiDeviceIndexToDeviceIndex), true)             \
    X(Pa_GetLastHostErrorInfo, decltype(&::Pa_GetLastHostErrorInfo), true)                                   \
    X(Pa_GetDeviceCount, decltype(&::Pa_GetDeviceCount), true)                                               \
    X(Pa_GetDefaultInputDevice, decltype(&::Pa_GetDefaultInputDevice), true)                                 \
    X(Pa_GetDefaultOutputDevice, decltype(&::Pa_GetDefaultOutputDevice), true)                               \
    X(Pa_GetDeviceInfo, decltype(&::Pa_GetDeviceInfo), true)                                                 \
    X(Pa_IsFormatSupported, decltype(&::Pa_IsFormatSupported), true)                                         \
    X(Pa_OpenStream, decltype(&::Pa_OpenStream), true)                                                       \
    X(Pa_OpenDefaultStream, decltype(&::Pa_OpenDefaultStream), true)                                         \
    X(Pa_CloseStream, decltype(&::Pa_CloseStream), true)                                                     \
    X(Pa_SetStreamFinishedCallback, decltype(&::Pa_SetStreamFinishedCallback), true)                         \
    X(Pa_StartStream, decltype(&::Pa_StartStream), true)                                                     \
    X(Pa_StopStream, decltype(&::Pa_StopStream), true)                                                       \
    X(Pa_AbortStream, decltype(&::Pa_AbortStream), true)                                                     \
    X(Pa_IsStreamStopped, decltype(&::Pa_IsStreamStopped), true)                                             \
    X(Pa_IsStreamActive, decltype(&::Pa_IsStreamActive), true)                                               \
    X(Pa_GetStreamInfo, decltype(&::Pa_GetStreamInfo), true)                                                 \
    X(Pa_GetStreamTime, decltype(&::Pa_GetStreamTime), true)                                                 \
    X(Pa_GetStreamCpuLoad, decltype(&::Pa_GetStreamCpuLoad), true)                                           \
    X(Pa_ReadStream, decltype(&::Pa_ReadStream), true)                                                       \
    X(Pa_WriteStream, decltype(&::Pa_WriteStream), true)                                                     \
    X(Pa_GetStreamReadAvailable, decltype(&::Pa_GetStreamReadAvailable), true)                               \
    X(Pa_GetStreamWriteAvailable, decltype(&::Pa_GetStreamWriteAvailable), true)                             \
    X(Pa_GetSampleSize, decltype(&::Pa_GetSampleSize), true)                                                 \
    X(Pa_Sleep, decltype(&::Pa_Sleep), true)                                                                 \
    X(PaAsio_GetAvailableBufferSizes, PaAsioGetAvailableBufferSizesFn, false)                                \
    X(PaAsio_ShowControlPanel, PaAsioShowControlPanelFn, false)                                              \
    X(PaAsio_GetInputChannelName, PaAsioGetChannelNameFn, false)                                             \
    X(PaAsio_GetOutputChannelName, PaAsioGetChannelNameFn, false)                                            \
    X(PaUtil_InitializeX86PlainConverters, PaUtilInitializeConvertersFn, false)                              \
    X(PaUtil_SetDebugPrintFunction, PaUtilSetDebugPrintFunctionFn, false)                                    \
    X(PaWasapi_GetDeviceDefaultFormat, PaWasapiEntryFn, false)                                               \
    X(PaWasapi_GetDeviceRole, PaWasapiEntryFn, false)                                                        \
    X(PaWasapi_ThreadPriorityBoost, PaWasapiEntryFn, false)                                                  \
    X(PaWasapi_ThreadPriorityRevert, PaWasapiEntryFn, false)                                                 \
    X(PaWasapi_GetFramesPerHostBuffer, PaWasapiEntryFn, false)                                               \
    X(PaWasapi_GetJackDescription, PaWasapiEntryFn, false)                                                   \
    X(PaWasapi_GetJackCount, PaWasapiEntryFn, false)

// The ASIO host API's stream information (its header exists only where
// PortAudio is built with ASIO); the sound output and capture streams fill it
// to choose their channels.
struct PaAsioStreamInfo {
    unsigned long size;
    PaHostApiTypeId hostApiType;
    unsigned long version;
    unsigned long flags;
    int *channelSelectors;
};
inline constexpr unsigned long paAsioUseChannelSelectors = 1;

// Opens a shared library and finds its symbols: dlopen by default, a fake in tests.
class TPaLibraryLoader {
public:
    virtual ~TPaLibraryLoader() = default;
    virtual void *Open(const char *fileName) = 0;
    virtual void *Symbol(void *module, const char *name) = 0;
    virtual int Close(void *module) = 0;
};

// The 47 entry points in look-up order, then the library's module handle.
// An optional entry (ASIO, WASAPI, PaUtil) is null when the library lacks it.
struct TPortAudioFunctionTable {
#define VYR_PA_MEMBER(name, type, required) type name = nullptr;
    VYR_PORTAUDIO_ENTRIES(VYR_PA_MEMBER)
#undef VYR_PA_MEMBER
    void *module = nullptr;
    TPaLibraryLoader *loader = nullptr; // the loader that opened module
};

constexpr int PortAudioEntryCount = 47;
inline constexpr const char *PortAudioLibraryName = "libportaudio.so.2";

extern TPortAudioFunctionTable PortAudioFunctionTable;

// The dlopen loader.
TPaLibraryLoader &SystemLibraryLoader();

// Loads the library and fills the table. 0; -1 when the library cannot be
// loaded; -(k + 2) when the required entry point at position k is missing
// (-2 for Pa_GetVersion ... -35 for Pa_Sleep). Sound output thread only.
int LoadPortAudioDll(TPaLibraryLoader *loader = nullptr);
// Unloads the library: the loader's close result, -1 when none is loaded.
// The entry points are kept (the system loader never unmaps the library).
int FreePortAudioDll();

// One listed device.
class TDevCapa {
public:
    int index = -1; // PortAudio device index
    std::string deviceName, hostApiName;
    int maxInputs = 0, maxOutputs = 0;
    bool defaultInDev = false, defaultOutDev = false;         // PortAudio's defaults
    bool defaultSpecInDev = false, defaultSpecOutDev = false; // its host API's defaults
    float defLowInputLatency = 0, defLowOutputLatency = 0;    // [s]
    float defHighInputLatency = 0, defHighOutputLatency = 0;  // [s]
    float defSampleRate = 0;                                  // [Hz]
    // '1' or '0' per entry of TPortAudio::rates, NUL-terminated.
    char halfDupInSptdSampRate[5] = "0000";
    char halfDupOutSptdSampRate[5] = "0000";
    char fulldupSptdSampRate[5] = "0000";
    // ASIO buffer sizes [frames]; -1 for other host APIs.
    int asioMinLatency = -1, asioMaxLatency = -1, asioPreferredLatency = -1, asioGranularity = -1;
};

// Devices in PortAudio order; owns its records.
class TSndDevList {
public:
    ~TSndDevList();
    // 0, -1 for a null record.
    int Add(std::unique_ptr<TDevCapa> record);
    int Count() const { return static_cast<int>(list.size()); }
    const TDevCapa &Item(int i) const { return *list[i]; }
    const std::string &Name(int i) const { return list[i]->deviceName; }

    std::vector<std::unique_ptr<TDevCapa>> list;
};

class TPortAudio {
public:
    // Loads the library and initialises PortAudio; `ok` false when loading failed.
    explicit TPortAudio(TPaLibraryLoader *loader = nullptr);
    ~TPortAudio();
    TPortAudio(const TPortAudio &) = delete;
    TPortAudio &operator=(const TPortAudio &) = delete;

    // Lists the devices of the host API named filter (all when empty) that
    // support one of the standard rates. 0, or PortAudio's negative device count error.
    int GetSoundDeviceList(const std::string &hostApiFilter);
    // Fills flags[0..3] with '1' per supported rate of `rates`. 0.
    int GetSupportedSampleRates(const PaStreamParameters *input, const PaStreamParameters *output,
                                char *flags);
    // PortAudio index of the first device whose "host API:device" text equals text; -1 when none.
    int FindDevice(const std::string &text) const;
    // lastErrorText := PortAudio's text for code, with the host error details
    // for an unanticipated host error. 0.
    int SetErrorText(PaError code);

    std::unique_ptr<TSndDevList> devices;
    bool ok = true;
    double rates[4] = {32000, 44100, 48000, 96000};
    int paInitResult = paNotInitialized;
    int hostErrorType = 0;
    int hostErrorCode = 0;
    const char *hostErrorText = nullptr; // owned by PortAudio
    int deviceCount = 0;
    int defaultInputDevice = paNoDevice;
    int defaultOutputDevice = paNoDevice;
    std::string lastErrorText;
};

// "host API:device", as the settings file names a device.
std::string DeviceIdentification(const TDevCapa &device);
