// Fakes for the file generator tests: a wait window that can cancel after
// some steps, a host that answers from a script, a library loader that
// hides libmp3lame or some of its functions, and the outside tools.
#pragma once

#include "engine/Pasndutils.h"
#include "training/Wavrender.h"
#include "waitwin/WaitProgress.h"

#include <cstdio>
#include <deque>
#include <set>
#include <string>
#include <vector>

namespace filegentest {

class FakeWait : public IWaitProgress {
public:
    bool CancelRequested() const override { return cancelled; }
    void AddLine(const std::string &text) override
    {
        lines.push_back(text);
        if (text == cancelAfterLine)
            cancelAtPump = pumps + 20;
    }
    void SetProgressRange(std::int64_t total) override
    {
        maxUnits = total;
        position = 0;
    }
    void StepProgress(std::int64_t units) override { position += units; }
    void Pump() override
    {
        ++pumps;
        if (cancelAtPump > 0 && pumps >= cancelAtPump)
            cancelled = true;
    }

    bool cancelled = false;
    long cancelAtPump = 0;       // Cancel clicked at this pump; 0 = never
    std::string cancelAfterLine; // Cancel clicked 20 pumps after this line
    long pumps = 0;
    std::int64_t maxUnits = 0, position = 0;
    std::vector<std::string> lines;
};

class FakeHost : public IWavRenderHost {
public:
    std::string MsgText(const std::string &id) override
    {
        if (id == "00013")
            return "Replace %s?";
        if (id == "00016")
            return "Cannot write";
        if (id == "00018")
            return "Cannot delete %s";
        return "msg " + id;
    }
    void ShowMessage(const std::string &text) override { shown.push_back(text); }
    bool AskYesNo(const std::string &text) override
    {
        asked.push_back(text);
        if (answers.empty())
            return true;
        bool a = answers.front();
        answers.pop_front();
        return a;
    }
    TVoiceClip VoiceClip(unsigned char ch) override
    {
        if ((ch != 'A' && ch != 'a') || voice.empty())
            return {};
        TVoiceClip c;
        c.monoData = voice.data();
        c.monoBytes = static_cast<int>(voice.size());
        c.durationMs = voiceMs;
        c.sampleRate = voiceRate;
        return c;
    }

    std::vector<std::string> shown, asked;
    std::deque<bool> answers;
    std::vector<std::uint8_t> voice; // the recording of 'A'
    int voiceMs = 0, voiceRate = 0;
};

// The system's loader with some names hidden, or the library itself.
class HidingLoader : public TPaLibraryLoader {
public:
    void *Open(const char *fileName) override
    {
        return hideLibrary ? nullptr : SystemLibraryLoader().Open(fileName);
    }
    void *Symbol(void *module, const char *name) override
    {
        return hidden.count(name) ? nullptr : SystemLibraryLoader().Symbol(module, name);
    }
    int Close(void *module) override { return SystemLibraryLoader().Close(module); }

    bool hideLibrary = false;
    std::set<std::string> hidden;
};

inline bool HaveTool(const char *name)
{
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Standard output of a command.
inline std::string RunCommand(const std::string &command)
{
    std::string out;
    if (FILE *p = popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

inline std::string Quote(const std::string &path)
{
    std::string q = "'";
    for (char c : path)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

} // namespace filegentest
