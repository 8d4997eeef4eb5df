#include "engine/Thrdplugins.h"

#include <optional>

#include "engine/EngineMessages.h"
#include "engine/EngineTrace.h"

namespace {

// The entry point a plug-in message calls, named for the trace; null when the
// message calls none.
const char *operationName(unsigned msg)
{
    switch (msg) {
    case UM_PLG_INIT:
        return "OnInitPlugin";
    case UM_PLG_CLOSE:
        return "OnClosePlugin";
    case UM_PLG_KEYDOWN:
    case UM_PLG_KEYUP:
        return "OnLowLevelCwEventCallBack";
    case UM_PLG_POSITION:
        return nullptr;
    default:
        return msg <= UM_PLG_SPEED_SET ? "OnHighLevelCwEventCallBack" : nullptr;
    }
}

} // namespace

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
                const char *name = operationName(m.message);
                std::optional<TEngineTraceScope> scope;
                if (name)
                    scope.emplace(name);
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
