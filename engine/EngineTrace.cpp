/*
 * Passes trace lines to a sink held in one atomic pointer, which scope objects also use to mark
 * entry and exit.
 */
#include "engine/EngineTrace.h"

#include "core/Trace.h"

#include <atomic>
#include <string>

namespace {
std::atomic<EngineTraceSink> traceSink{nullptr};
}

void SetEngineTraceSink(EngineTraceSink sink)
{
    traceSink.store(sink, std::memory_order_release);
}

bool EngineTraceEnabled()
{
    return traceSink.load(std::memory_order_acquire) != nullptr;
}

void TraceFileSink(const char *text)
{
    if (traceFile)
        traceFile->Trace(text);
}

void EngineTrace(const char *text)
{
    // One load serves both test and call, so a sink cleared in between cannot become a null call.
    EngineTraceSink sink = traceSink.load(std::memory_order_acquire);
    if (sink)
        sink(text);
}

// Only the pointer is kept, so name must outlive the scope.
TEngineTraceScope::TEngineTraceScope(const char *name) : name_(name)
{
    EngineTrace(name_);
}

TEngineTraceScope::~TEngineTraceScope()
{
    if (traceSink.load(std::memory_order_acquire))
        EngineTrace(("Fin " + std::string(name_)).c_str());
}
