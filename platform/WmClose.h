// The window manager's close of a window while a modal box or dialog blocks
// it. Qt drops that request (a blocked window gets no close event), yet the
// program must end as it does for a signal. On X11 the request is a
// WM_DELETE_WINDOW client message, seen here before Qt drops it; other
// platforms deliver nothing to see. GUI thread only.
#pragma once

#include <QAbstractNativeEventFilter>
#include <cstdint>
#include <functional>

class QWidget;

namespace vyr {

class WmCloseWhileBlocked : public QAbstractNativeEventFilter {
public:
    // onClose runs from the event loop when the window manager asks window
    // to close while a modal box or dialog blocks it.
    WmCloseWhileBlocked(QWidget *window, std::function<void()> onClose);
    ~WmCloseWhileBlocked() override;
    WmCloseWhileBlocked(const WmCloseWhileBlocked &) = delete;
    WmCloseWhileBlocked &operator=(const WmCloseWhileBlocked &) = delete;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    QWidget *window_;
    std::function<void()> onClose_;
    std::uint32_t protocolsAtom_ = 0, deleteAtom_ = 0; // 0: not on X11
};

} // namespace vyr
