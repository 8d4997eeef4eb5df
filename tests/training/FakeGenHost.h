// A generator host over a temporary data folder: records what the windows
// show and insert, and answers their questions from a script.
#pragma once

#include "training/GenHost.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

class FakeGenHost : public IGeneratorHost {
public:
    explicit FakeGenHost(std::string dataDir) : dataDir_(std::move(dataDir)) {}

    std::string DataDir() const override { return dataDir_; }
    std::string ConfigDir() const override { return dataDir_; }
    std::string ExeDir() const override { return exeDir; }
    int LanguageIndex() const override { return 0; }
    std::string LanguageFile() const override { return dataDir_ + "none.ini"; }
    // The id itself stands for its text, so tests see which message came.
    std::string MsgText(const std::string &id) const override { return id == "00030" ? "00030 %s" : id; }
    int SpeedWpm() const override { return wpm; }
    void InsertText(const std::string &text) override { inserted.push_back(text); }
    std::uint32_t RandomSeed() override { return seed; }
    void ShowMessage(const std::string &text, const std::string & = {}) override { shown.push_back(text); }
    bool AskYesNo(const std::string &text, const std::string & = {}) override
    {
        asked.push_back(text);
        if (answers.empty())
            return true;
        bool a = answers.front();
        answers.pop_front();
        return a;
    }
    bool AskText(const std::string &, const std::string &, std::string &text) override
    {
        if (names.empty())
            return false;
        text = names.front();
        names.pop_front();
        return true;
    }
    bool ChooseOpenFile(const std::string &, std::string &path) override
    {
        if (files.empty())
            return false;
        path = files.front();
        files.pop_front();
        return true;
    }

    std::string exeDir = std::string(VYR_BIN_DIR) + "/"; // where filtText is
    int wpm = 18;
    std::uint32_t seed = 1234;
    std::vector<std::string> inserted, shown, asked;
    std::deque<bool> answers;      // Yes when empty
    std::deque<std::string> names; // input box answers; cancelled when empty
    std::deque<std::string> files; // file dialog answers; cancelled when empty

private:
    std::string dataDir_;
};
