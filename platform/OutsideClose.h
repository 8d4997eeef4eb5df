// Ending a program from outside, shared by both programs: SIGTERM, SIGINT,
// SIGHUP (through TermSignals) and the window manager's close of the main window
// while a box blocks it each run one close function from the event loop,
// which answers the open boxes and closes the main window through its
// normal closing. GUI thread only.
#pragma once

#include <QObject>
#include <functional>
#include <memory>

class QSocketNotifier;
class QWidget;

namespace vyr {

class WmCloseWhileBlocked;

// Answers the modal boxes and dialogs open above window, the top one first
// (a dialog is rejected, any other box closed); how many were answered.
// A box that refuses to go stops it.
int dismissModalWidgets(QWidget *window);

// Set once the program is being ended from outside; a box asked for
// afterwards is not shown (the question counts as answered No).
bool endingFromOutside();
void setEndingFromOutside();

class OutsideClose {
public:
    // TermSignals::install() must have run. onClose runs from the event
    // loop (a box's included) for each signal and for the window manager's
    // close of window while a box blocks it.
    OutsideClose(QWidget *window, std::function<void()> onClose);
    ~OutsideClose();
    OutsideClose(const OutsideClose &) = delete;
    OutsideClose &operator=(const OutsideClose &) = delete;

private:
    std::unique_ptr<QSocketNotifier> termNotifier_;
    std::unique_ptr<WmCloseWhileBlocked> wmClose_;
};

} // namespace vyr
