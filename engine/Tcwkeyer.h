// The keyer: compiles a text with its macros and backslash commands into a
// linked list of timed key events, and plays that list through one virtual
// handler. What an event does is up to the handler alone: the keying thread
// keys the sound card and the lines, the WAV and MIDI writers render, and
// the base class (handler does nothing) serves duration estimates and the
// expansion of macros inside the compiler.
//
// Threads: a keyer and its context belong to one thread at a time. A
// compilation keeps all its working state in the keyer and the call, so
// keyers on different threads compile at the same time. Play blocks its
// thread for as long as the handler takes.
//
// Time line of the text "AB" at 20 wpm (unit 60 ms, letter gap 3):
//
//   |gap 180|A: dit 60 gap 60 dah 180|gap 180|B: dah 180 (gap 60 dit 60) x3|
//   0      180                      480     660                        1200 ms
//
// Gaps stand before characters, never after them.
#pragma once

#include "core/ListeAssoc.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// What the compiler needs of a voice set: how long a spoken character lasts.
// A voice set is immutable once loaded, so any thread may ask.
class TCWVoiceLookup {
public:
    virtual ~TCWVoiceLookup() = default;
    // Duration [ms] of the recording of ch; 0 when it has none.
    virtual int VoiceDurationMs(unsigned char ch) const = 0;
};

// The inputs of one compilation.
class TCWContext {
public:
    TCWContext();
    ~TCWContext();
    TCWContext(const TCWContext &) = delete;
    // Copies text, length, speed, the three gaps and say mode, and puts every
    // macro pair of other into this context's map (own keys stay). The rise
    // time, the pending long gap and the voice set are not copied.
    TCWContext &operator=(const TCWContext &other);

    const char *text = nullptr;      // Windows-1252, not owned; alive while compiling
    int length = 0;                  // [characters] of text
    int wpm = 0;                     // [wpm]; the keyer writes back the clamped speed
    int charGap = 0;                 // [dot units] before a character; 0 = 3, written back
    int wordGap = 0;                 // [dot units] for a blank; 0 = 5, written back
    int lineGap = 0;                 // [dot units] for a line end and a long gap; 0 = 7, written back
    int riseTime = 0;                // [0.1 ms] carried for the renderers, not read here
    bool longGap = false;            // a long gap is pending when compilation starts
    bool sayMode = false;            // say mode is on when compilation starts
    TCWVoiceLookup *vocal = nullptr; // durations of spoken letters; null = none; not owned
    TListeAssoc *lstMac;             // owned: lower-case macro name -> text; null if it failed
};

enum TCWEventKind : int {
    ceStart = 0,
    ceEnd = 1,      // value: final text position
    ceDit = 2,      // value: duration [ms]
    ceDah = 3,      // value: duration [ms]
    ceSilence = 4,  // value: duration [ms]
    ceSleep = 5,    // appended as ceSilence; no list holds it
    ceSpeed = 6,    // value: [wpm]
    cePosition = 7, // value: index of the next character to compile
    ceMacroBegin = 8,
    ceMacroEnd = 9,
    ceChar = 10,          // value: the character as signed 8-bit value
    ceSayLetter = 11,     // value: the character (signed)
    ceSayIntlLetter = 12, // value: the character (signed)
    ceSayStart = 13,
    ceSayStop = 14,
    ceLabel = 16, // value: label slot
    ceGoto = 17,  // value: label slot
    ceJump = 18,  // value: label slot; only a handler turns a ceGoto into it
};

// One node of the compiled list, owned by its keyer.
struct TCWEvent {
    int kind; // TCWEventKind
    int value;
    std::int64_t startMs; // [ms] the list's running time when the event was appended
    TCWEvent *next;
};

// What ParseArgument reads between the brackets of a command.
enum TCWArgKind { akNumber, akChar, akNone };

class TCWKeyer {
public:
    static constexpr int LabelSlots = 10;
    static constexpr int MaxTokenChars = 20; // a token is cut after this many characters
    static constexpr int MaxMacroDepth = 8;  // macros nested deeper key nothing
    static constexpr int MaxSleepSeconds = 3600;
    // Macro text compiled for one text, all expansions together: macros that
    // use each other many times would otherwise grow without end within the
    // depth limit. Compilation stops there and sets macrosCut.
    static constexpr int MaxMacroChars = 100000;

    // Compiles the context at once. context must not be null and must outlive
    // the keyer; the constructor passes an allocation failure on.
    explicit TCWKeyer(TCWContext *context);
    virtual ~TCWKeyer();
    TCWKeyer(const TCWKeyer &) = delete;
    TCWKeyer &operator=(const TCWKeyer &) = delete;

    // The running time [ms] that compiling the context would give, summed as
    // the text compiles: no event is kept, so a long text costs no memory.
    // Reads and writes back the context as a compilation does; macrosCut, when
    // given, tells whether the macro bound was reached.
    static std::int64_t MeasureMs(TCWContext *context, bool *macrosCut = nullptr);

    // Recompiles the context given to the constructor (which the caller has
    // refilled; the argument is not used). 0, or -1 on an allocation failure.
    int Rebuild(TCWContext *unused);
    // Empties the list and the labels, takes the context's speed, gaps, say
    // mode and long gap, and appends the list's first event, a ceSpeed.
    int Reset();
    // Empties the list; the memory of a long list goes back to the system.
    int FreeEvents();

    // Appends the events of the whole text (the list already holds ceSpeed).
    int Compile();
    // Reads the token after the '%' or '\' at position; out: command code
    // 0..11 and its argument. Returns the index of the last character the
    // token consumed. A known macro is expanded into the list here.
    int ParseCommand(unsigned char intro, int &command, int &argument);
    static int ParseArgument(const std::string &token, TCWArgKind kind);

    // Appends one event at the current running time. Dit, dah and silence
    // take a count of units, stored in ms; ceSleep takes ms and is stored as
    // ceSilence; spoken letters advance the time by their recording.
    int AddEvent(int kind, int value);
    int SetSpeed(int wpm);
    int ComputeUnit();
    TCWEvent *GetEvents() const { return head; }
    // Appends copies of other's events on this keyer's time line; only dit,
    // dah and silence advance it, and copied labels are not recorded.
    int AppendEvents(const TCWKeyer *other);

    // Hands every event to OnKeyerEvent, following jumps to labels, until the
    // list ends or the handler answers -2 or -3. Blocks as long as the
    // handler does. Returns 0.
    int Play();
    // 0 = go on; -2 or -3 = stop playback. The base version does nothing.
    virtual int OnKeyerEvent(TCWEvent *event);

    int AddElementGap() { return AddEvent(ceSilence, 1); }
    int AddDit() { return AddEvent(ceDit, 1); }
    int AddDah() { return AddEvent(ceDah, dahUnits); }
    int AddCharGap() { return AddEvent(ceSilence, context->charGap); }
    int AddWordGap() { return AddEvent(ceSilence, context->wordGap); }
    int AddLineGap() { return AddEvent(ceSilence, context->lineGap); }
    int AddSleep(int ms) { return AddEvent(ceSleep, ms); }
    int AddCharMark(char ch) { return AddEvent(ceChar, static_cast<signed char>(ch)); }
    int AddSayLetter(char ch) { return AddEvent(ceSayLetter, static_cast<signed char>(ch)); }
    int AddSayIntlLetter(char ch) { return AddEvent(ceSayIntlLetter, static_cast<signed char>(ch)); }
    int AddSayStart() { return AddEvent(ceSayStart, 0); }
    int AddSayStop() { return AddEvent(ceSayStop, 0); }
    int AddLabel(int slot) { return AddEvent(ceLabel, slot); }
    int AddGoto(int slot) { return AddEvent(ceGoto, slot); }

    TCWEvent *labels[LabelSlots] = {}; // the ceLabel event of each slot, or null
    TCWContext *context;               // not owned
    int charsKeyed = 0;                // characters compiled with elements
    bool longGap = false;              // a long gap is pending
    int dahUnits = 3;                  // [dot units]
    int unitMs = 0;                    // [ms] the dot unit at the current speed
    int position = 0;                  // compile cursor; the keying thread reuses it while playing
    std::int64_t runningMs = 0;        // [ms] running time; after compiling, the text's duration
    TCWEvent *head = nullptr;
    TCWEvent *tail = nullptr;
    bool sayMode = false;
    bool macrosCut = false; // the last compilation stopped at MaxMacroChars

private:
    // A keyer compiling the expansion of the macros in chain (outermost
    // first), drawing on the outermost keyer's macro budget; timingOnly keeps
    // no events, only the running time.
    TCWKeyer(TCWContext *context, std::vector<std::string> chain, int *macroCharsLeft, bool timingOnly);
    void Build();
    // Empties the list without giving memory back (it is about to be reused).
    void DropEvents();
    TCWEvent *NewEvent();
    void ApplyCommand(int command, int argument);
    void ExpandMacro(const std::string &name, const std::string &text);
    // Index of the last character of the token after the introducer at
    // introAt and of the delimiter that ends it.
    int EndOfToken(int introAt, int tokenLength) const;

    std::vector<std::string> macroChain_; // macros whose expansion this keyer compiles
    int macroCharsLeft_ = MaxMacroChars;  // the budget of an outermost keyer
    int *budget_ = &macroCharsLeft_;      // the budget this keyer draws on
    // Events live in blocks that the keyer frees together; a text of a
    // megabyte makes millions of them.
    std::vector<std::unique_ptr<TCWEvent[]>> blocks_;
    // From this many blocks (about 6 MB of events) freed memory goes back
    // to the system.
    static constexpr std::size_t TrimAfterBlocks = 64;
    std::size_t blockUsed_ = 0;
    std::size_t blockSize_ = 0;
    // Only the running time is kept (MeasureMs); the list stays empty.
    bool timingOnly_ = false;
    // [ms] of the dit, dah and silence events alone: what a macro expansion
    // adds to the keyer that appends it.
    std::int64_t elementMs_ = 0;
};
