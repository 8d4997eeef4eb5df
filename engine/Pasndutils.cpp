/*
 * Binds libportaudio at run time into one program-wide table of function pointers, then lists and
 * probes the sound devices through it. TPortAudio's constructor fills the table, silences the
 * sound libraries and initialises PortAudio, in that order; GetSoundDeviceList needs both the load
 * and the initialisation to have succeeded, and otherwise returns 0 with nothing listed.
 * FindDevice then maps a settings text to a PortAudio index using that list. The destructor
 * terminates PortAudio before it gives the library handle back. The table is shared state, so a
 * new load replaces the pointers for all its users.
 */
#include "engine/Pasndutils.h"

#include "engine/EngineTrace.h"

#include <dlfcn.h>

#include <cstdio>

TPortAudioFunctionTable PortAudioFunctionTable;

namespace {

class TDlLoader final : public TPaLibraryLoader {
public:
    // Kept mapped after dlclose: the sound-server libraries PortAudio pulls in
    // (JACK) are not made to be unloaded and keep static state.
    void *Open(const char *fileName) override
    {
        // RTLD_NOW makes unresolved symbols fail here, at load, instead of at a first call later
        // on, and RTLD_LOCAL keeps the library's symbols out of other libraries' look-ups.
        return dlopen(fileName, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    }
    void *Symbol(void *module, const char *name) override { return dlsym(module, name); }
    int Close(void *module) override { return dlclose(module); }
};

// The parameter list has to match ALSA's handler type exactly, because ALSA calls this through a
// plain function pointer.
void QuietAlsa(const char *, int, const char *, int, const char *, ...) {}
void QuietJack(const char *) {}

// The sound-system libraries under PortAudio report every device they fail
// to probe on stderr (ALSA's PCM aliases without a card, an absent JACK
// server). Noise for the user: it is let through only while the trace is on.
void QuietSoundSystemLibraries()
{
    if (EngineTraceEnabled())
        return;
    // RTLD_NOLOAD returns a handle only if the library is already mapped, so nothing is pulled in
    // just to be silenced. A handle obtained this way still counts as a reference, which the
    // dlclose below gives back.
    if (void *alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_NOLOAD)) {
        using Handler = void (*)(const char *, int, const char *, int, const char *, ...);
        if (auto set = reinterpret_cast<int (*)(Handler)>(dlsym(alsa, "snd_lib_error_set_handler")))
            set(&QuietAlsa);
        dlclose(alsa);
    }
    if (void *jack = dlopen("libjack.so.0", RTLD_NOW | RTLD_NOLOAD)) {
        using Setter = void (*)(void (*)(const char *));
        for (const char *name : {"jack_set_error_function", "jack_set_info_function"})
            if (auto set = reinterpret_cast<Setter>(dlsym(jack, name)))
                set(&QuietJack);
        dlclose(jack);
    }
}

#define VYR_PA_COUNT(name, type, required) +1
// Each entry expands to +1, so adding or removing one in the list without changing
// PortAudioEntryCount stops the build.
static_assert((0 VYR_PORTAUDIO_ENTRIES(VYR_PA_COUNT)) == PortAudioEntryCount);
#undef VYR_PA_COUNT

// Delphi's Trim: blanks and control characters at both ends.
std::string Trim(const char *text)
{
    std::string s = text ? text : "";
    size_t begin = 0;
    // The cast matters where char is signed: bytes of 0x80 and above, as in UTF-8 names, would be
    // negative and be trimmed as if they were blanks.
    while (begin < s.size() && static_cast<unsigned char>(s[begin]) <= ' ')
        ++begin;
    size_t end = s.size();
    // Stopping at begin makes an all-blank text come out empty.
    while (end > begin && static_cast<unsigned char>(s[end - 1]) <= ' ')
        --end;
    return s.substr(begin, end - begin);
}

} // namespace

TPaLibraryLoader &SystemLibraryLoader()
{
    // The table keeps a pointer to its loader until the library is freed, so the loader must
    // outlive the load; a static does.
    static TDlLoader loader;
    return loader;
}

int LoadPortAudioDll(TPaLibraryLoader *loader)
{
    if (!loader)
        loader = &SystemLibraryLoader();
    // A table left from an earlier load must not be called through.
    PortAudioFunctionTable = TPortAudioFunctionTable{};
    void *module = loader->Open(PortAudioLibraryName);
    if (!module)
        return -1;
    // Stored before the look-ups, so that FreePortAudioDll can still close the library when a
    // required entry turns out to be missing.
    PortAudioFunctionTable.module = module;
    PortAudioFunctionTable.loader = loader;
    // Counts the entries passed before the first missing required one; an absent optional entry
    // counts too. If Pa_GetVersionText is missing, k is 1 and the result is -3. The offset of 2
    // keeps -1 free for a failed load.
    int k = 0;
    bool missing = false;
#define VYR_PA_RESOLVE(name, type, required)                                                                 \
    if (!missing) {                                                                                          \
        void *symbol = loader->Symbol(module, #name);                                                        \
        PortAudioFunctionTable.name = reinterpret_cast<type>(symbol);                                        \
        if (!symbol && (required))                                                                           \
            missing = true;                                                                                  \
        else                                                                                                 \
            ++k;                                                                                             \
    }
    // After the first missing required entry the remaining look-ups are skipped and their pointers
    // stay null.
    VYR_PORTAUDIO_ENTRIES(VYR_PA_RESOLVE)
#undef VYR_PA_RESOLVE
    return missing ? -(k + 2) : 0;
}

int FreePortAudioDll()
{
    if (!PortAudioFunctionTable.module || !PortAudioFunctionTable.loader)
        return -1;
    int result = PortAudioFunctionTable.loader->Close(PortAudioFunctionTable.module);
    // The entry points stay: the library is loaded never to be unmapped, so a
    // thread that still calls through the table after the sound thread ended
    // gets PortAudio's own "not initialised" instead of a null call.
    PortAudioFunctionTable.module = nullptr;
    PortAudioFunctionTable.loader = nullptr;
    return result;
}

TSndDevList::~TSndDevList()
{
    while (!list.empty())
        list.pop_back();
}

int TSndDevList::Add(std::unique_ptr<TDevCapa> record)
{
    // Refused here because Item, Name and FindDevice dereference records without a check.
    if (!record)
        return -1;
    list.push_back(std::move(record));
    return 0;
}

std::string DeviceIdentification(const TDevCapa &device)
{
    return device.hostApiName + ":" + device.deviceName;
}

TPortAudio::TPortAudio(TPaLibraryLoader *loader)
{
    // On failure devices stays null and paInitResult stays paNotInitialized, which the other
    // methods test.
    if (LoadPortAudioDll(loader) != 0) {
        ok = false;
        return;
    }
    devices = std::make_unique<TSndDevList>();
    // Has to sit between the load, which maps the sound libraries, and Pa_Initialize, which probes
    // the devices and would print the messages.
    QuietSoundSystemLibraries();
    paInitResult = PortAudioFunctionTable.Pa_Initialize();
}

TPortAudio::~TPortAudio()
{
    // Pa_Terminate may only be paired with a Pa_Initialize that succeeded.
    if (ok && paInitResult == paNoError)
        PortAudioFunctionTable.Pa_Terminate();
    devices.reset();
    FreePortAudioDll();
}

int TPortAudio::GetSoundDeviceList(const std::string &hostApiFilter)
{
    if (!ok || paInitResult != paNoError || !devices)
        return 0;
    const TPortAudioFunctionTable &pa = PortAudioFunctionTable;
    deviceCount = pa.Pa_GetDeviceCount();
    if (deviceCount < 0)
        return deviceCount;
    defaultInputDevice = pa.Pa_GetDefaultInputDevice();
    defaultOutputDevice = pa.Pa_GetDefaultOutputDevice();

    for (int i = 0; i < deviceCount; ++i) {
        const PaDeviceInfo *info = pa.Pa_GetDeviceInfo(i);
        const PaHostApiInfo *api = info ? pa.Pa_GetHostApiInfo(info->hostApi) : nullptr;
        if (!info || !api)
            continue;
        std::string apiName = Trim(api->name);
        if (!hostApiFilter.empty() && hostApiFilter != apiName)
            continue;
        auto d = std::make_unique<TDevCapa>();
        // PortAudio's own number, not the list position: if device 0 is skipped, device 1 is at
        // position 0 with index 1.
        d->index = i;
        d->defaultInDev = i == defaultInputDevice;
        d->defaultOutDev = i == defaultOutputDevice;
        d->defaultSpecInDev = i == api->defaultInputDevice;
        d->defaultSpecOutDev = i == api->defaultOutputDevice;
        d->deviceName = Trim(info->name);
        d->hostApiName = apiName;
        d->maxInputs = info->maxInputChannels;
        d->maxOutputs = info->maxOutputChannels;
        d->defLowInputLatency = static_cast<float>(info->defaultLowInputLatency);
        d->defLowOutputLatency = static_cast<float>(info->defaultLowOutputLatency);
        d->defHighInputLatency = static_cast<float>(info->defaultHighInputLatency);
        d->defHighOutputLatency = static_cast<float>(info->defaultHighOutputLatency);
        d->defSampleRate = static_cast<float>(info->defaultSampleRate);
        if (api->type == paASIO && pa.PaAsio_GetAvailableBufferSizes) {
            long minSize = -1, maxSize = -1, preferred = -1, granularity = -1;
            pa.PaAsio_GetAvailableBufferSizes(i, &minSize, &maxSize, &preferred, &granularity);
            d->asioMinLatency = static_cast<int>(minSize);
            d->asioMaxLatency = static_cast<int>(maxSize);
            d->asioPreferredLatency = static_cast<int>(preferred);
            d->asioGranularity = static_cast<int>(granularity);
        }

        PaStreamParameters in{i, d->maxInputs, paInt16, 0, nullptr};
        PaStreamParameters out{i, d->maxOutputs, paInt16, 0, nullptr};
        // A direction without channels is not queried and keeps "0000".
        if (d->maxInputs > 0)
            GetSupportedSampleRates(&in, nullptr, d->halfDupInSptdSampRate);
        if (d->maxOutputs > 0)
            GetSupportedSampleRates(nullptr, &out, d->halfDupOutSptdSampRate);
        // Asked separately, since a device may support a rate in each direction alone but not in
        // both at once.
        if (d->maxInputs > 0 && d->maxOutputs > 0)
            GetSupportedSampleRates(&in, &out, d->fulldupSptdSampRate);

        // A device with no standard rate in either direction cannot be chosen.
        if (std::string(d->halfDupInSptdSampRate) != "0000" ||
            std::string(d->halfDupOutSptdSampRate) != "0000")
            devices->Add(std::move(d));
    }
    return 0;
}

int TPortAudio::GetSupportedSampleRates(const PaStreamParameters *input, const PaStreamParameters *output,
                                        char *flags)
{
    // A device that supports only 44100 and 48000 gives "0110". The caller's buffer must hold five
    // characters.
    for (int j = 0; j < 4; ++j)
        flags[j] = PortAudioFunctionTable.Pa_IsFormatSupported(input, output, rates[j]) == paFormatIsSupported
                       ? '1'
                       : '0';
    flags[4] = '\0';
    return 0;
}

int TPortAudio::FindDevice(const std::string &text) const
{
    if (!devices)
        return -1;
    // The comparison is exact and the first match wins, so of two devices with the same text the
    // lower index is returned. A text without a colon, such as "NULL", never matches.
    for (const auto &d : devices->list)
        if (DeviceIdentification(*d) == text)
            return d->index;
    return -1;
}

int TPortAudio::SetErrorText(PaError code)
{
    const TPortAudioFunctionTable &pa = PortAudioFunctionTable;
    const char *text = pa.Pa_GetErrorText ? pa.Pa_GetErrorText(code) : nullptr;
    lastErrorText = text ? text : "";
    // For other codes the host error fields keep their earlier values.
    if (code != paUnanticipatedHostError)
        return 0;
    hostErrorType = 0;
    hostErrorCode = 0;
    hostErrorText = nullptr;
    const PaHostErrorInfo *info = pa.Pa_GetLastHostErrorInfo ? pa.Pa_GetLastHostErrorInfo() : nullptr;
    if (!info)
        return 0;
    hostErrorType = info->hostApiType;
    hostErrorCode = static_cast<int>(info->errorCode);
    hostErrorText = info->errorText;

    // Indexed by PaHostApiTypeId. Type 8 with code -19 and text "No such device" appends
    // "/ALSA/-19/No such device".
    static const char *const suffixes[] = {
        nullptr, "/DirectSound", "/MME",  "/ASIO",  "/Sound Manager", "/CoreAudio", nullptr,           "/OSS",
        "/ALSA", "/AL",          "/BeoS", "/WdmKS", "/Jack",          "/WASAPI",    "/AudioScienceHPI"};
    char buffer[64];
    // The limit is the array's length and must grow with it; a type without a name, such as 6,
    // becomes "/6 (?)".
    if (hostErrorType >= 0 && hostErrorType < 15 && suffixes[hostErrorType]) {
        lastErrorText += suffixes[hostErrorType];
    } else {
        std::snprintf(buffer, sizeof buffer, "/%d (?)", hostErrorType);
        lastErrorText += buffer;
    }
    if (hostErrorCode != 0) {
        std::snprintf(buffer, sizeof buffer, "/%d", hostErrorCode);
        lastErrorText += buffer;
    }
    if (hostErrorText && *hostErrorText) {
        lastErrorText += "/";
        lastErrorText += hostErrorText;
    }
    return 0;
}
