#include "platform/OutsideClose.h"

#include "platform/TermSignals.h"
#include "platform/WmClose.h"

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QWidget>

namespace vyr {

namespace {
bool g_ending = false; // GUI thread only
} // namespace

int dismissModalWidgets(QWidget *window)
{
    int dismissed = 0;
    // Each answer closes one box; a box that refuses to go stops the loop.
    for (QWidget *m = QApplication::activeModalWidget(); m && m != window && dismissed < 16;
         m = QApplication::activeModalWidget()) {
        if (auto *dialog = qobject_cast<QDialog *>(m))
            dialog->done(QDialog::Rejected);
        else
            m->close();
        ++dismissed;
        if (QApplication::activeModalWidget() == m)
            break;
    }
    return dismissed;
}

bool endingFromOutside()
{
    return g_ending;
}

void setEndingFromOutside()
{
    g_ending = true;
}

OutsideClose::OutsideClose(QWidget *window, std::function<void()> onClose)
{
    if (TermSignals::fd() >= 0) {
        termNotifier_ = std::make_unique<QSocketNotifier>(TermSignals::fd(), QSocketNotifier::Read);
        QObject::connect(termNotifier_.get(), &QSocketNotifier::activated, [onClose] {
            TermSignals::take();
            onClose();
        });
    }
    // Qt alone would drop the window manager's close while a box is open.
    wmClose_ = std::make_unique<WmCloseWhileBlocked>(window, onClose);
}

OutsideClose::~OutsideClose() = default;

} // namespace vyr
