// A PortAudio stand-in behind the run-time binding: a loader that hands out
// these functions by name, with devices, host APIs and results set per test.
#pragma once

#include "engine/Pasndutils.h"

#include <set>
#include <string>
#include <vector>

namespace fakepa {

struct Device {
    std::string name;
    int hostApi = 0;
    int maxInputs = 0;
    int maxOutputs = 0;
    std::set<double> rates; // rates PortAudio would accept
};

struct State {
    std::vector<PaHostApiInfo> hostApis;
    std::vector<std::string> hostApiNames; // storage for hostApis[i].name
    std::vector<Device> devices;
    std::vector<PaDeviceInfo> infos; // built from devices by Reset
    int defaultInput = paNoDevice;
    int defaultOutput = paNoDevice;
    PaError initializeResult = paNoError;
    int deviceCountError = 0; // returned instead of the count when negative
    int nullInfoDevice = -1;  // Pa_GetDeviceInfo gives null for this index
    PaHostErrorInfo hostError{};
    bool withAsio = true; // PaAsio_GetAvailableBufferSizes present

    // Stream: results to give, and what the open asked for.
    PaError openResult = paNoError;
    PaError startResult = paNoError;
    PaError stopResult = paNoError;
    PaError closeResult = paNoError;
    bool streamOpen = false;
    bool streamRunning = false;
    PaStreamParameters openedOutput{};
    bool openedAsio = false; // ASIO stream information came with the open
    int openedSelectors[2] = {-1, -1};
    bool openedWithInput = false;
    double openedRate = 0;
    unsigned long openedFrames = 0;
    PaStreamFlags openedFlags = 0;
    PaStreamCallback *callback = nullptr;
    void *userData = nullptr;
    std::vector<std::string> streamCalls; // "open", "start", "stop", "close"

    // Calls seen.
    int initializeCalls = 0;
    int terminateCalls = 0;
    int anyCalls = 0;
    int opens = 0;
    int closes = 0;
};

State &state();
// Fresh state: no devices, no host APIs.
void Reset();
// Adds a host API; returns its index.
int AddHostApi(const std::string &name, PaHostApiTypeId type, int defaultIn = paNoDevice,
               int defaultOut = paNoDevice);
// Rebuilds the PaDeviceInfo records after devices changed.
void Publish();

class Loader final : public TPaLibraryLoader {
public:
    bool libraryMissing = false;
    std::set<std::string> missing; // names to leave out
    void *Open(const char *fileName) override;
    void *Symbol(void *module, const char *name) override;
    int Close(void *module) override;
};

} // namespace fakepa
