#include "engine/Thrdplugins.h"

#include "engine/EngineMessages.h"

TthrdPlugin::TthrdPlugin(const TPluginList &plugins, vyr::ManualResetEvent *startEvent, vyr::IClock &clock,
                         TraceFn trace)
    : plugins_(plugins), startEvent_(startEvent), clock_(clock), trace_(std::move(trace))
{
    SetName("TthrdPlugin");
    SetPriority(vyr::tpHigher);
}

TthrdPlugin::~TthrdPlugin()
{
    // The body reads our members: it must be over before they go. An owner
    // that never sent UM_PLG_CLOSE still gets the thread out of its wait.
    if (!Finished()) {
        Terminate();
        vyr::kickThread(ThreadID());
    }
    WaitFor();
}

void TthrdPlugin::Execute()
{
    if (trace_)
        trace_("QueryPerformanceFrequency ticks/sec=" + std::to_string(vyr::IClock::kCounterFrequency));
    // Touch the queue before signalling, so no post made right after the
    // start event is set can miss it.
    vyr::currentThreadId();
    if (startEvent_)
        startEvent_->set();
    bool closing = false;
    while (!Terminated() && !closing) {
        vyr::waitMessage();
        vyr::Msg m;
        while (vyr::peekMessage(m, UM_PLG_FIRST, UM_PLG_LAST, true)) {
            const std::uint64_t stamp = static_cast<std::uint64_t>(clock_.counterNs());
            try {
                if (plugins_.Dispatch(m.message, static_cast<int>(m.wParam), static_cast<int>(m.lParam),
                                      stamp))
                    closing = true;
            } catch (...) {
                // A plug-in that throws ends the thread; later events are lost.
                return;
            }
        }
    }
}
