// A prompt that records what the code showed and answers from a script.
#pragma once

#include "logdb/Prompt.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

class FakePrompt : public TVyrPrompt {
public:
    void ShowMessage(const std::string &text) override { shown.push_back(text); }
    bool AskYesNo(const std::string &text) override { return Answer(text); }
    bool AskOkCancel(const std::string &text) override { return Answer(text); }

    std::vector<std::string> shown; // message boxes
    std::vector<std::string> asked; // questions
    std::deque<bool> answers;       // next answers; Yes/OK when empty
    // Called with each question while it is open, to look at the screen.
    std::function<void(const std::string &)> onAsk;

private:
    bool Answer(const std::string &text)
    {
        asked.push_back(text);
        if (onAsk)
            onAsk(text);
        if (answers.empty())
            return true;
        bool a = answers.front();
        answers.pop_front();
        return a;
    }
};
