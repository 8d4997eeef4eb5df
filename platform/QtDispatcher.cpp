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
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    pumpWait(maxWaitMs);
}

} // namespace vyr
