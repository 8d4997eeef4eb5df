// The plug-in thread "TthrdPlugin": takes the plug-in messages (1074..1124)
// from its queue, stamps each with the nanosecond counter when it takes it,
// and calls the matching entry point of every loaded plug-in, so that slow
// plug-ins never hold up the keying threads. UM_PLG_CLOSE ends it after the
// messages of its range already queued.
#pragma once

#include "engine/Pluginmgmt.h"
#include "platform/Clock.h"
#include "platform/Thread.h"

#include <functional>
#include <string>

class TthrdPlugin : public vyr::Thread {
public:
    using TraceFn = std::function<void(const std::string &)>;

    // GUI thread. Does not start the thread (Start() or vyr::createStarted).
    // startEvent (may be null) is set once the thread's start-up is done;
    // trace (may be empty) receives the start-up line when the trace is on.
    TthrdPlugin(const TPluginList &plugins, vyr::ManualResetEvent *startEvent, vyr::IClock &clock,
                TraceFn trace = {});
    ~TthrdPlugin() override;

protected:
    void Execute() override;

private:
    const TPluginList &plugins_;
    vyr::ManualResetEvent *startEvent_;
    vyr::IClock &clock_;
    TraceFn trace_;
};
