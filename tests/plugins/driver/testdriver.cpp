// A plug-in that drives the program from inside, for the tests that run the
// real vyrCw. Loaded on the GUI thread while start-up reads the settings, it
// watches the windows, acts as VYR_DRIVER says and appends what it saw to the
// file VYR_DRIVER_LOG, one line each:
//   "modal <class>"        a box or dialog opened; a message box adds its
//                          text, line breaks as "|"
//   "ready"                start-up is over (the status bar said "Ok.")
//   "action <name>"        the action began
//   "wm close"             the main window was closed as the window manager does it
//   "threads <n> <names>"  the threads still there when the library goes
// Actions: "choixlog" opens the log selection window, "loop" keys
// "\label(0) E \goto(0)" from memory Z1, "close" closes the main window as
// its close button does; each first types "KEEP ME" on the
// keyboard page (VYR_DRIVER_TEXT in its place, UTF-8, when set) and "5 W"
// as the rig power. VYR_DRIVER_CLOSE=wm closes the
// main window as the window manager does once a box or dialog is open (on
// X11 through the server, as a real window manager does).
#include "engine/PluginAbi.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>
#include <cstdlib>
#include <cstring>
#include <string>
#include <xcb/xcb.h>

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

void note(const QString &line)
{
    const char *path = std::getenv("VYR_DRIVER_LOG");
    if (!path || !*path)
        return;
    QFile f(QString::fromLocal8Bit(path));
    if (f.open(QIODevice::Append))
        f.write((line + '\n').toUtf8());
}

QWidget *mainWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == "TfrmAutoManip")
            return w;
    return nullptr;
}

template <typename T> T *control(const char *name)
{
    QWidget *w = mainWindow();
    return w ? w->findChild<T *>(name) : nullptr;
}

class Driver : public QObject {
public:
    Driver() : QObject(qApp)
    {
        action_ = QString::fromLocal8Bit(std::getenv("VYR_DRIVER"));
        wmClose_ = QString::fromLocal8Bit(std::getenv("VYR_DRIVER_CLOSE")) == "wm";
        connect(&poll_, &QTimer::timeout, this, [this] { Look(); });
        poll_.start(5);
    }

private:
    void Look()
    {
        if (!ready_) {
            if (auto *stb = control<QStatusBar>("stb"); stb && stb->currentMessage() == "Ok.") {
                ready_ = true;
                note("ready");
                if (!action_.isEmpty())
                    QTimer::singleShot(0, this, [this] { Act(); });
            }
        }
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal != lastModal_.data()) {
            lastModal_ = modal;
            QString line = QString("modal ") + modal->metaObject()->className();
            if (auto *box = qobject_cast<QMessageBox *>(modal))
                line += " " + box->text().replace('\n', '|');
            note(line);
            if (wmClose_)
                QTimer::singleShot(0, this, [] { CloseAsWindowManager(); });
        }
    }

    // What a window manager sends when its close button is clicked: on X11
    // a WM_DELETE_WINDOW client message through the server; elsewhere the
    // platform's close request.
    static void CloseAsWindowManager()
    {
        QWidget *w = mainWindow();
        if (!w || !w->windowHandle())
            return;
        note("wm close");
        auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        xcb_connection_t *c = x11 ? x11->connection() : nullptr;
        if (!c) {
            w->windowHandle()->close();
            return;
        }
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = static_cast<xcb_window_t>(w->winId());
        e.type = Atom(c, "WM_PROTOCOLS");
        e.data.data32[0] = Atom(c, "WM_DELETE_WINDOW");
        e.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c, 0, e.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&e));
        xcb_flush(c);
    }
    static xcb_atom_t Atom(xcb_connection_t *c, const char *name)
    {
        xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
        const xcb_atom_t atom = r ? r->atom : 0;
        free(r);
        return atom;
    }

    void Act()
    {
        note("action " + action_);
        if (auto *text = control<QTextEdit>("memoClavier")) {
            const char *typed = std::getenv("VYR_DRIVER_TEXT");
            text->setPlainText(typed ? QString::fromUtf8(typed) : QString("KEEP ME"));
        }
        if (auto *power = control<QLineEdit>("txtRigPower"))
            power->setText("5 W");
        if (action_ == "choixlog") {
            if (auto *b = control<QPushButton>("cmdChoixLog"))
                b->click();
        } else if (action_ == "close") {
            // From the event loop, not from inside this library, which the
            // close unloads.
            if (QWidget *w = mainWindow())
                QMetaObject::invokeMethod(w, &QWidget::close, Qt::QueuedConnection);
        } else if (action_ == "loop") {
            auto *memo = control<QPlainTextEdit>("memoZ1");
            auto *play = control<QPushButton>("cmdPlayZ1");
            if (memo && play) {
                memo->setPlainText("\\label(0) E \\goto(0) ");
                play->click();
            }
        }
    }

    QString action_;
    bool wmClose_ = false, ready_ = false;
    QTimer poll_;
    QPointer<QWidget> lastModal_; // the box or dialog last seen
};

QPointer<Driver> driver;

__attribute__((constructor)) void load()
{
    if (qApp)
        driver = new Driver;
}

__attribute__((destructor)) void unload()
{
    delete driver.data();
    QStringList names;
    const QDir tasks("/proc/self/task");
    for (const QString &t : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(t + "/comm"));
        if (comm.open(QIODevice::ReadOnly))
            names << QString::fromUtf8(comm.readAll()).trimmed();
    }
    note(QString("threads %1 %2").arg(names.size()).arg(names.join(',')));
}

} // namespace

EXPORT void OnInitPlugin(char *) {}
EXPORT void OnClosePlugin(char *) {}
EXPORT int OnGetPluginVersion(char *buffer)
{
    buffer[0] = 0;
    return 0;
}
EXPORT void OnLowLevelCwEventCallBack(int, uint32_t, uint32_t) {}
EXPORT void OnHighLevelCwEventCallBack(int, uint32_t, uint32_t, int, int) {}
EXPORT void OnCharCallBack(void) {}
