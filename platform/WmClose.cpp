/*
 * Watches raw X11 events for a close request to one window and, while another modal widget is
 * active, schedules the owner's callback on the event loop. The constructor looks up the two atoms
 * that identify such a request and installs the filter only if it gets both; the event itself is
 * passed on to Qt in every case.
 */
#include "platform/WmClose.h"

#include <QApplication>
#include <QByteArray>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace vyr {

namespace {

std::uint32_t internAtom(xcb_connection_t *c, const char *name)
{
    // The 1 asks for existing atoms only, so an unknown name yields 0, the same as a failed reply.
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(c, 1, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, cookie, nullptr);
    if (!reply)
        return 0;
    const std::uint32_t atom = reply->atom;
    std::free(reply);
    return atom;
}

} // namespace

WmCloseWhileBlocked::WmCloseWhileBlocked(QWidget *window, std::function<void()> onClose)
    : window_(window), onClose_(std::move(onClose))
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return;
    protocolsAtom_ = internAtom(x11->connection(), "WM_PROTOCOLS");
    deleteAtom_ = internAtom(x11->connection(), "WM_DELETE_WINDOW");
    if (protocolsAtom_ != 0 && deleteAtom_ != 0)
        qApp->installNativeEventFilter(this);
}

WmCloseWhileBlocked::~WmCloseWhileBlocked()
{
    if (qApp)
        qApp->removeNativeEventFilter(this);
}

bool WmCloseWhileBlocked::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t" || !message)
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit marks an event sent by another client, so 0xa1 and 0x21 both count as a client
    // message (33).
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
        return false;
    const auto *m = static_cast<const xcb_client_message_event_t *>(message);
    if (m->format != 32 || m->type != protocolsAtom_ || m->data.data32[0] != deleteAtom_)
        return false;
    QWidget *modal = QApplication::activeModalWidget();
    // windowHandle() is tested before winId(), which would otherwise create a native window.
    if (!modal || modal == window_ || !window_->windowHandle() || m->window != window_->winId())
        return false;
    // Qt goes on to drop the request; the close runs once this event is done.
    QTimer::singleShot(0, window_, onClose_);
    return false;
}

} // namespace vyr
