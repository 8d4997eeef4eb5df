// The prompt as real message boxes over a parent window (or in front of a
// wait window kept on top, see platform/BoxParent.h). GUI thread only.
#pragma once

#include "logdb/Prompt.h"

class QWidget;

class TQtPrompt : public TVyrPrompt {
public:
    explicit TQtPrompt(QWidget *parent = nullptr) : parent_(parent) {}
    void ShowMessage(const std::string &text) override;
    bool AskYesNo(const std::string &text) override;
    bool AskOkCancel(const std::string &text) override;

private:
    QWidget *parent_;
};
