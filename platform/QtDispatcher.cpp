#include "platform/QtDispatcher.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace vyr {

QtDispatcher::QtDispatcher()
{
    setDispatcher(this);
}

QtDispatcher::~QtDispatcher()
{
    if (dispatcher() == this)
        setDispatcher(nullptr);
    // Release any worker still waiting on us.
    pump();
}

void QtDispatcher::onCallQueued()
{
    QMetaObject::invokeMethod(
        &context_, [this] { pump(); }, Qt::QueuedConnection);
}

void QtDispatcher::processPending(uint32_t maxWaitMs)
{
    // Posted events (worker messages to the window) run; user input waits,
    // so no click re-enters the code that is waiting.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    pumpWait(maxWaitMs);
}

} // namespace vyr
