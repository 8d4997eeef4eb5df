// The main window's creation and end, and what ties its groups together:
// the workers' side of IManipHost, the hub that dispatches their window
// messages, the key preview and the timers. The groups themselves live in
// the FrmmanipXxx.cpp files beside this one.
#include "mainwin/Frmmanip.h"

#include "core/Flanguage.h"
#include "core/ListeAssoc.h"
#include "core/Trace.h"
#include "engine/EngineMessages.h"
#include "engine/EngineTrace.h"
#include "engine/Keyeractions.h"
#include "engine/Pasndthread.h"
#include "engine/Tcwkeyer.h"
#include "engine/Thrdplugins.h"
#include "engine/Tmanipthread.h"
#include "mainwin/Fsplash.h"
#include "mainwin/KeyingPorts.h"
#include "mainwin/UpdateCheckNet.h"
#include "platform/BoxParent.h"
#include "platform/Joystick.h"
#include "platform/QtBridge.h"
#include "platform/QtDispatcher.h"
#include "platform/Thread.h"

#include <QApplication>
#include <QDateTime>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QStatusBar>
#include <QTimer>

// Creates and tears down the main window and carries messages between the worker threads and the
// GUI thread. PostSound and PostPlugin put messages on a worker's own queue; the way back is
// PostMain, which queues a THubEvent, or SendMain, which goes through vyr::synchronize. Both end
// in FormWindowProc, which picks the handler by message number, and both drop the message while
// hubInstalled_ is false. The application-wide event filter feeds key releases to FormKeyUp, and
// short timer handlers drive the clock, the PTT and the logo. Destruction depends on order:
// workers go before the objects they use.
TfrmAutoManip *frmAutoManip = nullptr;
const QEvent::Type THubEvent::kType = static_cast<QEvent::Type>(QEvent::registerEventType());

// ---------------------------------------------------------------- creation

TfrmAutoManip::TfrmAutoManip(const std::string &dataPathName_, const std::string &exeDir_, QWidget *parent)
    : TfrmAutoManip(dataPathName_, exeDir_, Options{}, parent)
{
}

// clock_ reads options_, not the moved-from parameter. This works because the header declares
// options_ before clock_, and members are initialised in declaration order.
TfrmAutoManip::TfrmAutoManip(const std::string &dataPathName_, const std::string &exeDir_, Options options,
                             QWidget *parent)
    : QMainWindow(parent), exeDir(exeDir_), dataPathName(dataPathName_), options_(std::move(options)),
      clock_(options_.clock ? *options_.clock : vyr::systemClock())
{
    frmAutoManip = this;
    // Workers reach this window through Synchronize: the program's dispatcher
    // runs their calls in this event loop.
    if (!vyr::dispatcher())
        ownDispatcher_ = std::make_unique<vyr::QtDispatcher>();
    setObjectName("TfrmAutoManip");
    setWindowTitle("VyrCW - Automatic keyer");
    keyerContext = std::make_unique<TCWContext>();
    BuildForm();
    BuildQsoPanel();
    CreateKeyingParts();
    WireKeysVoicesAndHelp();
    WireParamAndHelp();
    WireConfigCommands();
    resize(824, 624);
    // Installed on the application, so eventFilter sees the events of other windows too and has to
    // sort out its own.
    qApp->installEventFilter(this);
    FormCreate();
}

TfrmAutoManip::~TfrmAutoManip()
{
    // A window destroyed without having been closed still goes through the closing work.
    if (!closed_)
        FormClose();
    StopManualKeying();
    // The workers read what this window owns: they end first.
    manipThread.reset();
    pluginThread.reset();
    sndThread.reset();
    // The key threads use these ports until StopManualKeying above has ended them, so the ports
    // cannot go earlier.
    keyingPorts.reset();
    SetComStatusSink(nullptr);
    SetEngineTraceSink(nullptr);
    timingKeyer.reset();
    // Cleared only when it still points here: a window created later has put its own address in.
    if (frmAutoManip == this)
        frmAutoManip = nullptr;
    // traceFile does not own the object; it must be reset before the trace member frees it.
    if (traceFile == trace.get())
        traceFile = nullptr;
    // Goes last, since the workers ended above reach this window through the dispatcher.
    ownDispatcher_.reset();
}

std::string TfrmAutoManip::MainCaption(const std::string &dataPath, const std::string &version,
                                       const std::string &systemName, const std::string &soundDevice,
                                       const std::string &outChannels)
{
    // The same text as "* %s Version : %s / %s / %s (%s)" filled in order.
    return "* " + dataPath + " Version : " + version + " / " + systemName + " / " + soundDevice + " (" +
           outChannels + ")";
}

void TfrmAutoManip::BringToFront()
{
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

void TfrmAutoManip::Trace(const std::string &line)
{
    // Only level exactly 1 writes; a higher level writes nothing here.
    if (traceLevel == 1 && trace)
        trace->Trace(line);
}

// ---------------------------------------------------------------- host

bool TfrmAutoManip::HasSoundThread() const
{
    return sndThread != nullptr;
}

bool TfrmAutoManip::PostSound(std::uint32_t msg, int wParam, int lParam)
{
    // Without a sound thread this gives false and posts nothing. A negative wParam travels as its
    // unsigned 32-bit form: -1 becomes 4294967295.
    return sndThread &&
           vyr::postThreadMessage(sndThread->ThreadID(), msg, static_cast<std::uint32_t>(wParam), lParam);
}

bool TfrmAutoManip::HasPluginThread() const
{
    return pluginThread != nullptr;
}

bool TfrmAutoManip::PostPlugin(std::uint32_t msg, int wParam, int lParam)
{
    return pluginThread &&
           vyr::postThreadMessage(pluginThread->ThreadID(), msg, static_cast<std::uint32_t>(wParam), lParam);
}

void TfrmAutoManip::PostMain(std::uint32_t msg, int wParam, int lParam)
{
    // Returns at once from any thread; Qt owns the event from here and deletes it after delivery.
    QCoreApplication::postEvent(this, new THubEvent(msg, wParam, lParam));
}

void TfrmAutoManip::SendMain(std::uint32_t msg)
{
    // hubInstalled_ is tested inside the call, so on the GUI thread and at the moment of delivery.
    // The handler gets 0 for both parameters.
    vyr::synchronize([this, msg] {
        if (hubInstalled_)
            FormWindowProc(msg, 0, 0);
    });
}

void TfrmAutoManip::ShowMessage(const std::string &id)
{
    // The lambda copies id because the caller's string may be gone when it runs. The message table
    // is looked up on the GUI thread, and Qt drops the call if the window is destroyed first.
    QMetaObject::invokeMethod(
        this, [this, id] { ShowBox(vyr::toQ(GetMsgText(id, messages.get()))); }, Qt::QueuedConnection);
}

void TfrmAutoManip::ShowStatus(const std::string &text)
{
    QMetaObject::invokeMethod(
        this, [this, text] { stb->showMessage(vyr::toQ(text)); }, Qt::QueuedConnection);
}

bool TfrmAutoManip::PostOrShowError(vyr::ThreadId id, std::uint32_t msg, std::uintptr_t wParam,
                                    std::intptr_t lParam)
{
    if (vyr::postThreadMessage(id, msg, wParam, lParam))
        return true;
    // Taken at once: the last error is this thread's and the next call may change it.
    stb->showMessage(vyr::toQ(PostFailedText()));
    return false;
}

void TfrmAutoManip::ShowBox(const QString &text, QWidget *parent)
{
    // Lives to the end of the method, so it covers the whole time either kind of box is open.
    TSplashAside aside(frmSplash.get());
    if (options_.messageBox)
        options_.messageBox(text);
    else
        QMessageBox::warning(vyr::boxParent(parent), "VyrCW", text);
}

// ---------------------------------------------------------------- hub

bool TfrmAutoManip::event(QEvent *e)
{
    if (e->type() == THubEvent::kType) {
        auto *h = static_cast<THubEvent *>(e);
        if (hubInstalled_)
            FormWindowProc(h->msg, h->wParam, h->lParam);
        // Counts as handled even while the hub is not installed: such a message is lost, not kept
        // for later.
        return true;
    }
    return QMainWindow::event(e);
}

void TfrmAutoManip::FormKeyUp(int key)
{
    if (key == Qt::Key_Escape) {
        SetIdle(true);
        ClearQueue();
    } else if (key >= Qt::Key_F1 && key <= Qt::Key_F12) {
        // Relies on Qt numbering its function keys in sequence: Key_F5 - Key_F1 + 1 is 5, giving
        // "F5".
        PlayMemoryForKey("F" + std::to_string(key - Qt::Key_F1 + 1));
    }
}

bool TfrmAutoManip::eventFilter(QObject *watched, QEvent *e)
{
    // Key preview: the window sees every key released in it first.
    if (e->type() == QEvent::KeyRelease && watched->isWidgetType() &&
        static_cast<QWidget *>(watched)->window() == this) {
        auto *k = static_cast<QKeyEvent *>(e);
        auto *w = static_cast<QWidget *>(watched);
        // A release nobody takes travels up to the parents, and this filter
        // sees it at each: it counts once.
        const bool again = k == lastKeyUp_.event && k->key() == lastKeyUp_.key &&
                           k->timestamp() == lastKeyUp_.timestamp && lastKeyUp_.widget &&
                           w->isAncestorOf(lastKeyUp_.widget);
        // Moves up with the event, and is stored before FormKeyUp acts. The event pointer is only
        // compared, never followed, since the event is gone after delivery.
        lastKeyUp_ = {k, k->key(), k->timestamp(), w};
        // A held key can produce repeated releases; only the real one acts.
        if (!again && !k->isAutoRepeat())
            FormKeyUp(k->key());
    }
    // A Tune press whose release never reaches the button still ends.
    if (watched == this && (e->type() == QEvent::WindowDeactivate || e->type() == QEvent::Hide))
        cmdTuneUp();
    // The base filter returns false, so the preview does not swallow the key from its widget.
    return QMainWindow::eventFilter(watched, e);
}

void TfrmAutoManip::FormWindowProc(std::uint32_t msg, int wParam, int)
{
    switch (msg) {
    case MM_JOY1BUTTONDOWN:
        JoyButtonDown(wParam);
        break;
    case MM_JOY1BUTTONUP:
        JoyButtonUp(wParam);
        break;
    case UM_WORD_SHOW:
        ShowWordWindow();
        break;
    case UM_WORD_HIDE:
        HideWordWindow();
        break;
    case UM_WORD_NEXT:
        AdvanceWordWindow(wParam);
        break;
    case UM_TEXT_SENT:
        QueueAdvance();
        break;
    case UM_CHAR_SENT:
        AnimateLogo();
        break;
    case UM_CARET_POS:
        CaretFollow(wParam);
        break;
    case UM_AUDIO_FAILED:
        // The message was queued, so the sound thread object may already be gone when it arrives;
        // the error text is then empty.
        stb->showMessage(QString::fromStdString(
            "PortAudio Open Error : " + (sndThread ? sndThread->LastErrorText() : std::string()) +
            ". Thread terminates."));
        break;
    default:
        break;
    }
}

void TfrmAutoManip::AnimateLogo()
{
    // A running timer is not restarted, so fast characters cannot keep postponing its tick:
    // several within one interval move the logo by one frame.
    if (!tmAniLogo->isActive())
        tmAniLogo->start();
}

// ---------------------------------------------------------------- timers

void TfrmAutoManip::tmCWEnvoieTimer()
{
    pnlUTCClock->setText(QDateTime::currentDateTimeUtc().toString("dd/MM/yyyy hh:mm"));
}

void TfrmAutoManip::tmBreakinTimer()
{
    // Without keying ports the key output counts as closed. A result of 0 means no line is to be
    // dropped.
    const int line = breakin.TickPtt(config.keyOutPtt, keyingPorts && keyingPorts->KeyOutOpen());
    if (line != 0 && keyingPorts)
        keyingPorts->DropPtt(line);
    // Shares this tick, so stopping tmBreakin would also stop the decoder's silence check.
    TickDecoderSilence();
}

void TfrmAutoManip::tmAniLogoTimer()
{
    if (!imgLogo.empty()) {
        aniLogo->setPixmap(imgLogo[static_cast<std::size_t>(logoFrame)]);
        // Steps after showing, and wraps: three frames run 0, 1, 2, 0. The index thus stays valid
        // for the next tick.
        ++logoFrame;
        if (logoFrame >= static_cast<int>(imgLogo.size()))
            logoFrame = 0;
    }
    // One tick for each start: the logo stands still until AnimateLogo starts the timer again.
    tmAniLogo->stop();
}
