// The one door through which the log code talks to the user: message boxes
// and questions. The program shows real dialogs; tests answer from a script.
// Texts are Windows-1252 like every text below the GUI. GUI thread only.
#pragma once

#include <functional>
#include <string>

class TVyrPrompt {
public:
    virtual ~TVyrPrompt() = default;
    // A modal box with one OK button.
    virtual void ShowMessage(const std::string &text) = 0;
    // Question icon, Yes and No; true for Yes.
    virtual bool AskYesNo(const std::string &text) = 0;
    // OK and Cancel; true for OK.
    virtual bool AskOkCancel(const std::string &text) = 0;
};

// Turns a five-digit message id ("00010") into the text of the current
// language. The owner plugs in its message table.
using TMsgLookup = std::function<std::string(const std::string &id)>;
