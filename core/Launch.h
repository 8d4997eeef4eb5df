// Runs one outside console program with its standard input, output and error
// on pipes, hands its output to the caller piece by piece and keeps the
// caller's window events flowing (pumpCallback) until the program has ended.
// Runs on the calling (GUI) thread; the callbacks run on it too, from inside
// Run(). The program is started from an argument vector, never by a shell.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

// Callbacks get the user pointer set beside them; their result is ignored
// except for the input callback, which returns the number of bytes to write.
typedef int (*TLaunchCallback)(void *user);
// Shows one box (caption, text) to the user; both texts Windows-1252.
typedef void (*TLaunchMessageCallback)(void *user, const std::string &caption, const std::string &text);

class TLaunch {
public:
    static constexpr std::uint32_t OutputBufferSize = 32768; // [bytes], one read gives at most size - 1
    static constexpr std::uint32_t InputPieceSize = 16384;   // [bytes] written per piece

    TLaunch();
    ~TLaunch();
    TLaunch(const TLaunch &) = delete;
    TLaunch &operator=(const TLaunch &) = delete;

    // The program path first, then its arguments, each passed as is.
    void SetCommandLine(const std::vector<std::string> &arguments);

    // 0 when the program ran and ended; -1, -2, -3 when the output, input or
    // error pipe cannot be made; -4 when the program cannot be started (its
    // message goes to messageCallback and to lastError).
    int Run();

    void ReadOutput(); // drains standard output into outputCallback
    void ReadError();  // drains standard error into errorCallback
    void WriteInput(); // asks inputCallback; writes its bytes once, then closes the input
    // Ends the running program at once (SIGKILL); meant for a callback of
    // Run(), which then collects the program and returns 0 as for any end,
    // with exitCode -1 and exitSignal SIGKILL. True when the signal went
    // out; false, and nothing happens, when no program runs or it has ended
    // and been collected already (its id may belong to another process by
    // then).
    bool Kill();
    // The program of the current run has ended and been collected.
    bool Collected() const { return collected; }
    void ShowSystemError(int errorCode);

    std::vector<std::string> commandLine;
    TLaunchCallback outputCallback = nullptr;
    void *outputUser = nullptr;
    TLaunchCallback inputCallback = nullptr;
    void *inputUser = nullptr;
    TLaunchCallback errorCallback = nullptr;
    void *errorUser = nullptr;
    // Called once per polling pass and while a long input is written: the
    // window side processes its pending events here.
    TLaunchCallback pumpCallback = nullptr;
    void *pumpUser = nullptr;
    TLaunchMessageCallback messageCallback = nullptr;
    void *messageUser = nullptr;

    const char *inputData = nullptr; // set by the input callback
    char *outputBuffer = nullptr;    // the bytes just read, NUL-terminated
    std::uint32_t outputCount = 0;   // [bytes] of the last read
    std::uint32_t inputCount = 0;    // [bytes] the input callback asked for last
    bool inputWritten = false;
    bool running = false;
    int exitCode = -1;  // of the program that ended last; -1 when it did not exit normally
    int exitSignal = 0; // the signal that ended that program (killed, crashed); 0 when it exited
    std::string lastError; // text of the last failure, Windows-1252

private:
    void Drain(int &fd, TLaunchCallback callback, void *user);
    void CloseAll();
    void Pump();
    void WaitForEvents(int timeoutMs);
    bool ChildEnded();

    pid_t child = -1;
    bool collected = false;
    int pidFd = -1;
    int inWrite = -1;
    int outRead = -1;
    int errRead = -1;
};
