// Helpers for the keyer tests: a context filled like the main window fills
// it, a compact text of an event list, and a keyer whose handler records.
#pragma once

#include "engine/Tcwkeyer.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace keyertest {

// Owns the text so the context's pointer stays valid.
struct Context {
    explicit Context(std::string text, int wpm = 20) : source(std::move(text))
    {
        ctx.text = source.data();
        ctx.length = static_cast<int>(source.size());
        ctx.wpm = wpm;
    }
    void setText(std::string text)
    {
        source = std::move(text);
        ctx.text = source.data();
        ctx.length = static_cast<int>(source.size());
    }
    void macro(const std::string &name, const std::string &value) { ctx.lstMac->Put(name, value); }

    std::string source;
    TCWContext ctx;
};

inline std::string kindName(int kind)
{
    switch (kind) {
    case ceStart:
        return "start";
    case ceEnd:
        return "end";
    case ceDit:
        return "dit";
    case ceDah:
        return "dah";
    case ceSilence:
        return "sil";
    case ceSleep:
        return "sleep";
    case ceSpeed:
        return "spd";
    case cePosition:
        return "pos";
    case ceMacroBegin:
        return "mb";
    case ceMacroEnd:
        return "me";
    case ceChar:
        return "ch";
    case ceSayLetter:
        return "sayl";
    case ceSayIntlLetter:
        return "sayil";
    case ceSayStart:
        return "says";
    case ceSayStop:
        return "sayx";
    case ceLabel:
        return "lbl";
    case ceGoto:
        return "goto";
    case ceJump:
        return "jump";
    default:
        return "kind" + std::to_string(kind);
    }
}

// "ch'A'" for characters (bytes outside 0x21..0x7E as \xNN), "dit:60" else.
inline std::string eventText(int kind, int value)
{
    if (kind == ceChar || kind == ceSayLetter || kind == ceSayIntlLetter) {
        const unsigned char c = static_cast<unsigned char>(value);
        if (c == ' ' || (c > 0x20 && c < 0x7F)) {
            return kindName(kind) + "'" + static_cast<char>(c) + "'";
        }
        static const char hex[] = "0123456789ABCDEF";
        return kindName(kind) + "\\x" + hex[c >> 4] + hex[c & 15];
    }
    return kindName(kind) + ":" + std::to_string(value);
}

inline std::string listText(const TCWEvent *event)
{
    std::string out;
    for (; event; event = event->next) {
        if (!out.empty()) {
            out += ' ';
        }
        out += eventText(event->kind, event->value);
    }
    return out;
}

inline std::vector<const TCWEvent *> events(const TCWKeyer &keyer)
{
    std::vector<const TCWEvent *> out;
    for (const TCWEvent *e = keyer.GetEvents(); e; e = e->next) {
        out.push_back(e);
    }
    return out;
}

inline int countKind(const TCWKeyer &keyer, int kind)
{
    int n = 0;
    for (const TCWEvent *e = keyer.GetEvents(); e; e = e->next) {
        n += e->kind == kind;
    }
    return n;
}

// A keyer whose handler writes down every event it is handed and answers
// what `react` says (0 when unset). No timing at all.
class RecordingKeyer : public TCWKeyer {
public:
    explicit RecordingKeyer(TCWContext *context) : TCWKeyer(context) {}

    int OnKeyerEvent(TCWEvent *event) override
    {
        handed.push_back(event);
        seen.push_back(eventText(event->kind, event->value));
        return react ? react(event) : 0;
    }

    std::function<int(TCWEvent *)> react;
    std::vector<TCWEvent *> handed;
    std::vector<std::string> seen;
};

} // namespace keyertest
