// The text compiler of TCWKeyer: characters, blanks and line ends, %macros
// and \commands into the event list.
#include "engine/Tcwkeyer.h"

#include "core/Morseutl.h"

#include <algorithm>
#include <climits>
#include <string_view>

namespace {

bool isDelimiter(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The characters that end a macro name inside a token ("%om_" names om).
bool isTerminator(unsigned char c)
{
    static constexpr std::string_view terminators = "_%#~${}[]&>^";
    return terminators.find(static_cast<char>(c)) != std::string_view::npos;
}

// Lower case of a Windows-1252 byte.
unsigned char lower1252(unsigned char c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) {
        return static_cast<unsigned char>(c + 0x20);
    }
    switch (c) {
    case 0x8A: // S caron
    case 0x8C: // OE
    case 0x8E: // Z caron
        return static_cast<unsigned char>(c + 0x10);
    case 0x9F: // Y diaeresis
        return 0xFF;
    default:
        return c;
    }
}

// A decimal number the way atol reads it (leading blanks, one sign, digits
// up to the first other character), saturated to int instead of overflowing.
int readNumber(const std::string &s, std::size_t from, std::size_t to)
{
    std::size_t i = from;
    while (i < to && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) {
        ++i;
    }
    bool negative = false;
    if (i < to && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    long long n = 0;
    for (; i < to && s[i] >= '0' && s[i] <= '9'; ++i) {
        n = std::min<long long>(n * 10 + (s[i] - '0'), static_cast<long long>(INT_MAX) + 1);
    }
    if (negative) {
        n = -n;
    }
    return static_cast<int>(std::clamp<long long>(n, INT_MIN, INT_MAX));
}

struct CommandRow {
    const char *prefix;
    int code;
    std::size_t argumentAfter; // the argument is read when the token is longer
    TCWArgKind kind;
};

// Compared by prefix in this order: the first that begins the token wins.
constexpr CommandRow commandRows[] = {
    {"sleep", 2, 6, akNumber},    {"sayl", 6, 5, akChar},      {"sayil", 7, 6, akChar},
    {"saystart", 8, 9, akNumber}, {"saystop", 9, 8, akNumber}, {"speed", 3, 6, akNumber},
    {"slow", 1, 5, akNumber},     {"s", 1, 2, akNumber},       {"qrm", 4, 4, akNone},
    {"label", 10, 6, akNumber},   {"goto", 11, 5, akNumber},
};

} // namespace

int TCWKeyer::Compile()
{
    const unsigned char *text = reinterpret_cast<const unsigned char *>(context->text);
    const int length = context->length;
    position = 0;
    charsKeyed = 0;
    if (length > 0) {
        AddCharGap();
    }
    AddEvent(ceStart, position);

    while (position < length) {
        if (!macroChain_.empty() && --*budget_ < 0) {
            macrosCut = true;
            break;
        }
        const unsigned char c = text[position];
        if (c == '\n' || c == '\r') {
            AddLineGap();
            if (longGap) {
                AddLineGap();
                longGap = false;
            }
        } else if (c == ' ') {
            AddCharMark(' ');
            AddWordGap();
            if (longGap) {
                AddLineGap();
                longGap = false;
            }
        } else if (c == '%' || c == '\\') {
            int command = 0;
            int argument = 0;
            position = ParseCommand(c, command, argument);
            if (macrosCut) {
                // The expansion stopped at the budget: so does the text.
                position = std::min(position + 1, length);
                break;
            }
            ApplyCommand(command, argument);
        } else {
            AddCharMark(static_cast<char>(c));
            const unsigned char pattern = MorseCodeTable[c];
            if (charsKeyed > 0) {
                // A pending long gap stays pending until a blank or line end.
                if (longGap) {
                    AddLineGap();
                } else {
                    AddCharGap();
                }
            }
            if (!sayMode) {
                if (pattern > MorseErrorSign) {
                    ++charsKeyed;
                    int stop = 0;
                    while ((pattern & (1u << stop)) == 0) {
                        ++stop;
                    }
                    for (int bit = 7; bit > stop; --bit) {
                        if (bit < 7) {
                            AddElementGap();
                        }
                        if (pattern & (1u << bit)) {
                            AddDah();
                        } else {
                            AddDit();
                        }
                    }
                } else if (pattern == MorseErrorSign) {
                    AddEvent(cePosition, position);
                    for (int dit = 0; dit < 8; ++dit) {
                        if (dit > 0) {
                            AddElementGap();
                        }
                        AddDit();
                    }
                }
            }
        }
        position += 1;
        AddEvent(cePosition, position);
        if (sayMode) {
            AddSayIntlLetter(static_cast<char>(c));
        }
    }
    AddEvent(ceEnd, position);
    return 0;
}

void TCWKeyer::ApplyCommand(int command, int argument)
{
    switch (command) {
    case 1:
        longGap = true;
        break;
    case 2: {
        const int seconds = std::clamp(argument, 0, MaxSleepSeconds);
        AddSleep(static_cast<int>(static_cast<std::int64_t>(seconds) * 1000));
        break;
    }
    case 3:
        SetSpeed(argument);
        break;
    case 5:
        AddWordGap();
        break;
    case 6:
        AddSayLetter(static_cast<char>(argument));
        AddWordGap();
        break;
    case 7:
        AddSayIntlLetter(static_cast<char>(argument));
        AddWordGap();
        break;
    case 8:
        AddSayStart();
        sayMode = true;
        break;
    case 9:
        AddSayStop();
        sayMode = false;
        break;
    case 10:
        AddLabel(argument);
        sayMode = false;
        break;
    case 11:
        AddGoto(argument);
        sayMode = false;
        break;
    default: // 0: unknown command or macro; 4: \qrm
        break;
    }
}

int TCWKeyer::ParseCommand(unsigned char intro, int &command, int &argument)
{
    const char *text = context->text;
    const int i = position;
    const int available = std::clamp(context->length - (i + 1), 0, MaxTokenChars);

    // The token ends before the first delimiter after a non-delimiter;
    // delimiters right after the introducer belong to it.
    int tokenLength = available;
    bool seenWord = false;
    for (int k = 0; k < available; ++k) {
        const unsigned char c = static_cast<unsigned char>(text[i + 1 + k]);
        if (!isDelimiter(c)) {
            seenWord = true;
        } else if (seenWord) {
            tokenLength = k;
            break;
        }
    }
    std::string token =
        tokenLength > 0 ? std::string(text + i + 1, static_cast<std::size_t>(tokenLength)) : "";
    int terminatorAt = tokenLength;
    for (int k = 0; k < tokenLength; ++k) {
        if (isTerminator(static_cast<unsigned char>(token[k]))) {
            terminatorAt = k;
            break;
        }
    }
    for (char &c : token) {
        c = static_cast<char>(lower1252(static_cast<unsigned char>(c)));
    }

    command = 0;
    argument = 0;
    if (intro == '\\') {
        for (const CommandRow &row : commandRows) {
            if (token.starts_with(row.prefix)) {
                command = row.code;
                if (token.size() > row.argumentAfter) {
                    argument = ParseArgument(token, row.kind);
                }
                break;
            }
        }
        // A terminator that ends the token is compiled like any character
        // ("\qrm&" keys the error sign); one inside it belongs to the
        // argument ("\sayl(_)"), so the whole token is consumed.
        if (tokenLength > 0 && terminatorAt == tokenLength - 1) {
            return i + terminatorAt;
        }
        return EndOfToken(i, tokenLength);
    }

    const std::string name = token.substr(0, static_cast<std::size_t>(terminatorAt));
    std::string value;
    // A name is not expanded inside its own expansion, and nesting is
    // bounded, so macros that refer to each other cannot expand without end.
    const bool expandable = macroChain_.size() < static_cast<std::size_t>(MaxMacroDepth) &&
                            std::find(macroChain_.begin(), macroChain_.end(), name) == macroChain_.end();
    if (context->lstMac && expandable && context->lstMac->Get(name, value) >= 0) {
        command = 5;
        ExpandMacro(name, value);
    }
    if (terminatorAt < tokenLength) {
        // Resume at the terminator so it is compiled like any other
        // character: "%om%rst" expands both names, "%om_" keys the '_'.
        return i + terminatorAt;
    }
    return EndOfToken(i, tokenLength);
}

int TCWKeyer::EndOfToken(int introAt, int tokenLength) const
{
    // The token and the one delimiter after it, but a token that ends the
    // text ends at its last character: positions stay within the text.
    return std::min(introAt + tokenLength + 1, std::max(context->length - 1, introAt));
}

void TCWKeyer::ExpandMacro(const std::string &name, const std::string &text)
{
    AddEvent(ceMacroBegin, 0);
    {
        TCWContext inner;
        inner = *context;
        inner.longGap = longGap;
        inner.text = text.data();
        inner.length = static_cast<int>(std::min<std::size_t>(text.size(), INT_MAX));
        inner.sayMode = sayMode;
        std::vector<std::string> chain = macroChain_;
        chain.push_back(name);
        TCWKeyer expansion(&inner, std::move(chain), budget_, timingOnly_);
        AppendEvents(&expansion);
        macrosCut = expansion.macrosCut;
    }
    AddEvent(ceMacroEnd, 0);
    longGap = false;
}

int TCWKeyer::ParseArgument(const std::string &token, TCWArgKind kind)
{
    const std::string head = token.substr(0, MaxTokenChars);
    const std::size_t open = head.find('(');
    const std::size_t close = head.find(')');
    if (open == std::string::npos || close == std::string::npos || close <= open + 1) {
        return 0;
    }
    switch (kind) {
    case akNumber:
        return readNumber(head, open + 1, close);
    case akChar:
        return static_cast<signed char>(head[open + 1]);
    case akNone:
        break;
    }
    return 0;
}
