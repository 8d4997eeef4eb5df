// The program's dispatcher: Synchronize calls run in the Qt event loop of the
// GUI thread. Create it on the GUI thread after the QApplication; it installs
// itself as the program's dispatcher and removes itself when destroyed.
#pragma once

#include "platform/Thread.h"

#include <QObject>

namespace vyr {

class QtDispatcher final : public PumpDispatcher {
public:
    QtDispatcher();
    ~QtDispatcher() override;

    void processPending(uint32_t maxWaitMs) override;

protected:
    void onCallQueued() override;

private:
    QObject context_;
};

} // namespace vyr
