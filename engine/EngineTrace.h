// Trace lines of the sound engine and the WAV writer. The engine only knows a
// sink: the main window plugs the trace file in at start-up (when [Debug]
// Trace is 1) and tests plug in a recorder. Any thread may call EngineTrace,
// except the audio callback, which never traces.
#pragma once

using EngineTraceSink = void (*)(const char *text);

// Sets the sink; null turns the trace off. Any thread.
void SetEngineTraceSink(EngineTraceSink sink);

// A sink writing to the program's trace file (traceFile) while it exists.
void TraceFileSink(const char *text);

// True while a sink is set. Any thread.
bool EngineTraceEnabled();

// Writes one line when a sink is set. Blocks as long as the sink does.
void EngineTrace(const char *text);

// Writes "name" now and "Fin name" when the scope ends.
class TEngineTraceScope {
public:
    explicit TEngineTraceScope(const char *name);
    ~TEngineTraceScope();
    TEngineTraceScope(const TEngineTraceScope &) = delete;
    TEngineTraceScope &operator=(const TEngineTraceScope &) = delete;

private:
    const char *name_;
};
