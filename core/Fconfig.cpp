/*
 * Keeps the program's settings in an ini file and turns dates and texts of several lines into
 * values that fit on one ini line and back. LoadConfig fills the members of TMainConfig, and
 * WriteAll puts them into an ini buffer from which SaveConfig updates or replaces a file. Single
 * settings and groups of memories go through WriteMainFile, which writes into the open batch
 * between BeginBatch and CommitBatch and otherwise opens the main file itself. The flag
 * configFromOtherFile records which kind of file was loaded last, and SaveConfigCommand uses it to
 * decide whether to ask for a name.
 */
#include "core/Fconfig.h"

#include "core/Flanguage.h"
#include "platform/ReplaceFile.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <langinfo.h>
#include <locale.h>
#include <system_error>
#include <unistd.h>
#include <utility>

using vyr::IniFile;
namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

// Taken by LoadPlugins for a [PluginList] entry whose value is empty.
const char *const kDefaultPlugin = "???.dll";

// Keys that the program reads but never writes: replacing the file or
// writing a new one must not lose them ([PluginList] is carried over whole).
const std::pair<const char *, const char *> kNeverWrittenKeys[] = {
    {"Debug", "Trace"}, {"DefaultPathNames", "Plugins"}, {"ManipParam", "Manip_Joy_Port"}};

void carryNeverWrittenKeys(const IniFile &from, IniFile &to)
{
    // Only keys that are present are copied, so an absent one stays absent and LoadConfig goes on
    // using its own default for it.
    for (const auto &[section, key] : kNeverWrittenKeys)
        if (from.ValueExists(section, key))
            to.WriteString(section, key, from.ReadString(section, key, ""));
    if (from.SectionExists("PluginList")) {
        std::string carried;
        for (const std::string &entry : from.ReadSectionValues("PluginList"))
            carried += entry + "\n";
        // Appended as lines so that two keys of one name both survive.
        to.SetText(to.Text() + "\n[PluginList]\n" + carried);
    }
}

// The numbered memories: section, key pattern, memory index.
struct NumberedMemory {
    const char *section;
    const char *pattern;
    // Index into TMainConfig::memories.
    int memory;
};
// Slots 0, 4, 5, 9 and 10 are not in these two tables: each of them is one escaped key, which the
// load and save methods name directly.
const NumberedMemory kCallerNumbered[] = {
    {"Caller", "Memo1L%d", 1}, {"Caller", "Memo2L%d", 2}, {"Caller", "Memo3L%d", 3}};
const NumberedMemory kAnswerNumbered[] = {
    {"Answer", "MemoR1L%d", 6}, {"Answer", "MemoR2L%d", 7}, {"Answer", "MemoR3L%d", 8}};

// Puts n in place of the first "%d": "Memo1L%d" with 2 gives "Memo1L2". The numbers start at 0.
std::string numberedKey(std::string_view pattern, int n)
{
    std::string key(pattern);
    size_t at = key.find("%d");
    if (at != std::string::npos)
        key.replace(at, 2, std::to_string(n));
    return key;
}

// Lines of a memory text; CR LF, LF and a lone CR all end a line. An empty
// text has no lines. NUL cannot be stored and is dropped.
std::vector<std::string> splitLines(std::string_view text)
{
    std::vector<std::string> lines;
    if (text.empty())
        return lines;
    std::string cur;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            // CR LF is one break: without skipping the LF, "a\r\nb" would give an extra empty line
            // between "a" and "b".
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            lines.push_back(std::move(cur));
            // A moved-from string has no specified content, so it is emptied before the next line
            // is gathered.
            cur.clear();
        } else if (c != '\0') {
            cur += c;
        }
    }
    // What follows the last break is a line too, even when it is empty: "a\n" gives "a" and "".
    // Joining the lines with "\n" therefore restores the closing break.
    lines.push_back(std::move(cur));
    return lines;
}

// A single-line setting that somehow holds a line break is kept on one line
// rather than refused by the ini file.
std::string oneLine(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\r' || c == '\n')
            out += ' ';
        else if (c != '\0')
            out += c;
    }
    return out;
}

// Accepts only a name that stays directly inside the folder it is joined to: "x.dll" passes,
// "../x.dll" and "sub\\x.dll" do not. LoadPlugins relies on this before it builds a path.
bool isBareFileName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\\') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// Creates a settings folder when it is missing. Only absolute paths: a
// relative or Windows-style path from an old file would otherwise grow
// folders in whatever the current directory is.
void ensureFolder(const std::string &dir)
{
    if (dir.empty() || dir[0] != '/')
        return;
    // This overload reports a failure in ec instead of throwing. The code is not looked at, so
    // loading the settings goes on without the folder.
    std::error_code ec;
    fs::create_directories(dir, ec);
}

// True when the file is there and its bytes are text.
bool fileHolds(const std::string &path, std::string_view text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A read error counts as different content, so CommitBatch then tries to write rather than
    // taking the file as unchanged.
    return !in.bad() && bytes == text;
}

std::string formatText(const char *format, const std::string &arg)
{
    std::string out(format);
    // A plain replacement and not printf, so percent signs inside arg, such as those of a file
    // path, are kept as they are. Only the first "%s" is filled.
    size_t at = out.find("%s");
    if (at != std::string::npos)
        out.replace(at, 2, arg);
    return out;
}

} // namespace

// Puts a text of several lines on one ini line. UnescapeLineBreaks turns it back, except that each
// kind of break returns as LF and NUL characters are gone, since splitLines drops them.
std::string EscapeLineBreaks(std::string_view text)
{
    // A backslash is doubled only where the reader would otherwise take it
    // as the start of an escape: before "n", another backslash or a line
    // break. Every other backslash is written as it was before there was
    // an escape for it, so such texts read alike in older versions.
    std::string out;
    const std::vector<std::string> lines = splitLines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            out += "\\n";
        const std::string &line = lines[i];
        for (size_t j = 0; j < line.size(); ++j) {
            out += line[j];
            if (line[j] != '\\')
                continue;
            const bool last = j + 1 == line.size();
            // The backslash in "C:\new" stands before an "n" and is doubled, the one in "C:\temp"
            // is not. A backslash at the end of a line is doubled when another line follows,
            // because the break is written right behind it and starts with a backslash itself. At
            // the very end of the text nothing follows, so it stays single.
            if ((last && i + 1 < lines.size()) || (!last && (line[j + 1] == 'n' || line[j + 1] == '\\')))
                out += '\\';
        }
    }
    return out;
}

std::string UnescapeLineBreaks(std::string_view text)
{
    // A backslash then "n" is a line break, two backslashes are one; any
    // other backslash is itself, as files from before it had an escape hold it.
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'n' || text[i + 1] == '\\')) {
            out += text[i + 1] == 'n' ? '\n' : '\\';
            // Both characters of an escape are used up together. Otherwise, in two backslashes
            // followed by "n", the second backslash would be read again and make a line break out
            // of the letter.
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

namespace {

// The order matters: dateTokens and parseDateWith use these values as array indexes, 1 for the
// day, 2 for the month and 3 for the year.
enum class DatePart { Literal, Day, Month, Year };
struct DateToken {
    DatePart part;
    char literal; // for DatePart::Literal
};

// Must itself pass dateTokens, because usableDateTokens does not check the result when it falls
// back to this.
const char *const kFallbackDateFormat = "%d/%m/%Y";

// The tokens of a strftime-like date format; false when the format holds
// something we could not write and read back: another conversion, a byte
// outside printable ASCII, a digit, a part missing or twice, or two numbers
// with nothing between them.
bool dateTokens(std::string_view format, std::vector<DateToken> &out)
{
    // The list is filled while the format is read, so after a false result it can hold the first
    // few tokens. Callers must not use it then.
    out.clear();
    int seen[4] = {0, 0, 0, 0};
    auto part = [&](DatePart p) {
        // With "%d%m", the text "112" could be 1 December or 11 February. Slot 0 is not counted
        // otherwise, as part() is not called for literals, so a nonzero value there marks the
        // format as refused in the final test.
        if (!out.empty() && out.back().part != DatePart::Literal)
            seen[0] = 99; // adjacent numbers
        out.push_back({p, 0});
        ++seen[static_cast<int>(p)];
    };
    auto lit = [&](char c) { out.push_back({DatePart::Literal, c}); };
    for (size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        if (c != '%') {
            auto u = static_cast<unsigned char>(c);
            if (u < 0x20 || u > 0x7E || (u >= '0' && u <= '9'))
                return false;
            lit(c);
            continue;
        }
        // A percent sign at the end of the format has no conversion letter.
        if (++i >= format.size())
            return false;
        switch (format[i]) {
        case 'd':
        case 'e':
            part(DatePart::Day);
            break;
        case 'm':
            part(DatePart::Month);
            break;
        case 'Y':
        case 'y': // always written with four digits
            part(DatePart::Year);
            break;
        case 'D':
            // "%D" stands for month/day/year in strftime, so the month comes first whatever the
            // locale.
            part(DatePart::Month);
            lit('/');
            part(DatePart::Day);
            lit('/');
            part(DatePart::Year);
            break;
        case 'F':
            part(DatePart::Year);
            lit('-');
            part(DatePart::Month);
            lit('-');
            part(DatePart::Day);
            break;
        case '%':
            lit('%');
            break;
        default:
            return false;
        }
    }
    return seen[0] == 0 && seen[1] == 1 && seen[2] == 1 && seen[3] == 1;
}

std::vector<DateToken> usableDateTokens(std::string_view format)
{
    std::vector<DateToken> tokens;
    // The second call clears what the first one left in the list, so the result is the complete
    // format or the complete fallback, not a mix.
    if (!dateTokens(format, tokens))
        dateTokens(kFallbackDateFormat, tokens);
    return tokens;
}

// Day and month take one or two digits, the year exactly four; the whole
// text must be used.
bool parseDateWith(std::string_view text, const std::vector<DateToken> &tokens, sys_days &out)
{
    // With "%d/%m/%Y", the text "5/12/2024" puts 5, 12 and 2024 into values[1] to values[3].
    // "5/12/24" is refused because the year needs four digits, and "5/12/2024x" because a
    // character is left over.
    size_t at = 0;
    int values[4] = {0, 0, 0, 0};
    for (const DateToken &t : tokens) {
        if (t.part == DatePart::Literal) {
            if (at >= text.size() || text[at] != t.literal)
                return false;
            ++at;
            continue;
        }
        size_t minDigits = t.part == DatePart::Year ? 4 : 1;
        size_t maxDigits = t.part == DatePart::Year ? 4 : 2;
        size_t n = 0;
        int v = 0;
        // The limit of digits also keeps v at 9999 or below, so it cannot overflow.
        while (n < maxDigits && at < text.size() && text[at] >= '0' && text[at] <= '9') {
            v = v * 10 + (text[at] - '0');
            ++at;
            ++n;
        }
        if (n < minDigits)
            return false;
        values[static_cast<int>(t.part)] = v;
    }
    if (at != text.size())
        return false;
    year_month_day ymd =
        year{values[3]} / month{static_cast<unsigned>(values[2])} / day{static_cast<unsigned>(values[1])};
    // Refuses dates that are not in the calendar, such as 31/02/2024 or month 0. The caller's out
    // is set only after this test and keeps its old value on every failure.
    if (!ymd.ok())
        return false;
    out = sys_days(ymd);
    return true;
}

} // namespace

std::string UserShortDateFormat()
{
    std::string format;
    // An empty name takes the locale from the user's environment, and a locale object of its own
    // leaves the global locale of the process alone. The format string belongs to loc, so it is
    // copied before loc is freed. If no locale can be made, format stays empty and the fallback
    // format is used below.
    if (locale_t loc = ::newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr))) {
        if (const char *f = ::nl_langinfo_l(D_FMT, loc))
            format = f;
        ::freelocale(loc);
    }
    // Written back in the form that the reader uses, four-digit year included.
    std::string canonical;
    // A locale's "%D" comes out as "%m/%d/%Y" and "%d.%m.%y" as "%d.%m.%Y". A literal percent sign
    // has to be doubled again, since the result is itself a format that dateTokens will read.
    for (const DateToken &t : usableDateTokens(format)) {
        switch (t.part) {
        case DatePart::Literal:
            canonical += t.literal == '%' ? std::string("%%") : std::string(1, t.literal);
            break;
        case DatePart::Day:
            canonical += "%d";
            break;
        case DatePart::Month:
            canonical += "%m";
            break;
        case DatePart::Year:
            canonical += "%Y";
            break;
        }
    }
    return canonical;
}

// Day and month are padded to two digits: 5 March 2024 with "%d/%m/%Y" gives "05/03/2024". A
// format that dateTokens refuses is replaced by the fallback, so there is always a date in the
// result.
std::string FormatConfigDate(sys_days date, std::string_view format)
{
    year_month_day ymd(date);
    std::string out;
    // Large enough for each number on its own: a chrono year has at most five digits and a sign.
    char buf[16];
    for (const DateToken &t : usableDateTokens(format)) {
        switch (t.part) {
        case DatePart::Literal:
            out += t.literal;
            break;
        case DatePart::Day:
            std::snprintf(buf, sizeof buf, "%02u", static_cast<unsigned>(ymd.day()));
            out += buf;
            break;
        case DatePart::Month:
            std::snprintf(buf, sizeof buf, "%02u", static_cast<unsigned>(ymd.month()));
            out += buf;
            break;
        case DatePart::Year:
            std::snprintf(buf, sizeof buf, "%04d", static_cast<int>(ymd.year()));
            out += buf;
            break;
        }
    }
    return out;
}

bool ParseConfigDate(std::string_view text, sys_days &out, std::string_view format)
{
    // The user's own format first: it decides between day/month and
    // month/day. Then the forms other locales and older files write.
    for (std::string_view f :
         {format, std::string_view("%Y-%m-%d"), std::string_view("%d/%m/%Y"), std::string_view("%d.%m.%Y")}) {
        std::vector<DateToken> tokens;
        // A refused format is skipped here and not replaced by the fallback. With "%m/%d/%Y" as
        // the user's format, "03/04/2024" is 4 March; "13/04/2024" fails there because there is no
        // month 13, and the later "%d/%m/%Y" reads it as 13 April.
        if (dateTokens(f, tokens) && parseDateWith(text, tokens, out))
            return true;
    }
    return false;
}

// Looks up the user's locale on every call. TMainConfig passes DateFormat() to the longer form
// instead, so that its hook is respected.
std::string FormatConfigDate(sys_days date)
{
    return FormatConfigDate(date, UserShortDateFormat());
}

bool ParseConfigDate(std::string_view text, sys_days &out)
{
    return ParseConfigDate(text, out, UserShortDateFormat());
}

bool WriteIniString(IniFile &ini, std::string_view section, std::string_view key, std::string_view text)
{
    return ini.WriteString(section, key, text);
}

// Gives the user's data folder its first copy of each named file and returns the names that could
// not be provided. A copy that fails because the file has come into being in the meantime is not
// counted as a failure.
std::vector<std::string> CopyMissingShippedFiles(const std::string &programDir, const std::string &dataDir,
                                                 const std::vector<std::string> &names)
{
    std::vector<std::string> failed;
    std::error_code ec;
    fs::create_directories(dataDir, ec);
    for (const std::string &name : names) {
        fs::path target = fs::path(dataDir) / name;
        // symlink_status looks at the link itself, so even a link that points nowhere counts as
        // the user's file and is left in place.
        if (fs::exists(fs::symlink_status(target, ec)))
            continue; // the user's own file, whatever it holds
        const std::string source = (fs::path(programDir) / name).string();
        ec.clear();
        // A name may contain a subfolder, which has to exist before the copy is made.
        fs::create_directories(target.parent_path(), ec);
        // Never over a file that appeared meanwhile, and no half copy in its
        // place. The copy takes the user's umask, not the program folder's
        // modes: it is the user's from now on.
        if (!vyr::ReplaceFileByCopy(target.string(), source, nullptr, vyr::TReplaceFile::TExisting::Keep) &&
            !fs::exists(fs::symlink_status(target, ec)))
            failed.push_back(name);
    }
    return failed;
}

// The parts are simply joined, so dataDir must end with a slash. The default folders in LoadConfig
// depend on that as well.
std::string TMainConfig::MainConfigFile() const
{
    return dataDir + programName + ".ini";
}

sys_days TMainConfig::Today() const
{
    if (hooks.today)
        return hooks.today();
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0, hence the two corrections. The day is that of
    // the local time zone, which around midnight can differ from the UTC day.
    return sys_days(year{local.tm_year + 1900} / month{static_cast<unsigned>(local.tm_mon + 1)} /
                    day{static_cast<unsigned>(local.tm_mday)});
}

// LoadConfig, WriteAll and WriteConfigDate all take their format from here, so a date is written
// in the form in which it is tried first when read.
std::string TMainConfig::DateFormat() const
{
    return hooks.shortDateFormat ? hooks.shortDateFormat() : UserShortDateFormat();
}

int TMainConfig::SpeedValue(std::string_view text)
{
    // The number is read into a wider type and checked before the cast; otherwise 4294967297 would
    // turn into 1. Zero and negative numbers are within the range and are returned as they are.
    // The fallback 18 is also the default that LoadConfig uses for both speeds.
    long long v = 0;
    if (!IniFile::ParseInteger(text, v) || v < INT32_MIN || v > INT32_MAX)
        return 18;
    return static_cast<int>(v);
}

int TMainConfig::OutputSampleRateValue() const
{
    long long v = 0;
    // Unlike SpeedValue, this also refuses zero and negative numbers. The fallback equals the
    // default of the OutSampleRate key.
    if (!IniFile::ParseInteger(outSampleRate, v) || v <= 0 || v > INT32_MAX)
        return 48000;
    return static_cast<int>(v);
}

// Takes every setting from the file at path, with a default for each key that is not there.
// dataDir, programName and exeDir must be set before the call, because the default folders, the
// language file and the plug-in paths are built from them.
void TMainConfig::LoadConfig(const std::string &path)
{
    // Both lists are filled with push_back below, so a second load would double their entries
    // without this.
    functionKeyNames.clear();
    functionKeyMemories.clear();
    IniFile ini(path, IniFile::Mode::Buffered);

    noQso = ini.ReadString("General", "NoQSO", "1");
    languageIndex = GetLangIndex(ini.ReadString("General", "Lang", "English"));
    traceLevel = ini.ReadInteger("Debug", "Trace", 0);
    vocalFile = ini.ReadString("General", "VocalFile", "MaddoVocals.ini");
    callerScreenVisible = ini.ReadString("General", "CallerScreenVisible", "1");
    calledScreenVisible = ini.ReadString("General", "CalledScreenVisible", "1");
    spectreScreenVisible = ini.ReadString("General", "SpectreScreenVisible", "1");
    // An absent or unreadable date becomes yesterday, a date that has already passed.
    if (!ParseConfigDate(ini.ReadString("General", "NextUpdateCheck", ""), nextUpdateCheck, DateFormat()))
        nextUpdateCheck = Today() - days{1};
    updateHost = ini.ReadString("General", "UpdateHost", "");

    textDir = ini.ReadString("DefaultPathNames", "Textes", "");
    wavesDir = ini.ReadString("DefaultPathNames", "Waves", "");
    configDir = ini.ReadString("DefaultPathNames", "Config", "");
    logDir = ini.ReadString("DefaultPathNames", "Log", "");
    vocalsDir = ini.ReadString("DefaultPathNames", "Vocals", "Vocals");
    // LoadPlugins puts exeDir in front of this, so it is a folder name relative to the program and
    // not a full path. WriteAll does not write it; it is one of kNeverWrittenKeys.
    pluginsDir = ini.ReadString("DefaultPathNames", "Plugins", "Plugins");
    languageFile = dataDir + programName + "L.ini";
    // Tested after reading instead of being given to ReadString as the default, so that a key that
    // is present but empty gets the standard folder too. WriteAll later writes the folder found
    // here into the file.
    if (textDir.empty())
        textDir = dataDir + "Text";
    if (configDir.empty())
        configDir = dataDir;
    if (wavesDir.empty())
        wavesDir = dataDir + "Waves";
    if (logDir.empty())
        logDir = dataDir + "Logs";
    ensureFolder(textDir);
    ensureFolder(wavesDir);
    ensureFolder(logDir);

    volume = ini.ReadInteger("General", "Volume", kDefaultVolume);
    balance = ini.ReadInteger("General", "Balance", 0);
    balanceTexte = ini.ReadInteger("General", "BalanceTexte", 0);
    // The window only ever grows from the settings.
    int w = ini.ReadInteger("General", "Width", kMinWidth);
    if (w > kMinWidth)
        width = w;
    int h = ini.ReadInteger("General", "Height", kMinHeight);
    if (h > kMinHeight)
        height = h;
    // The present position is the default, so a file without these keys does not move the window.
    left = ini.ReadInteger("General", "Left", left);
    top = ini.ReadInteger("General", "Top", top);

    speed = ini.ReadString("ManipParam", "Speed", "18");
    kbdSpeed = ini.ReadString("ManipParam", "KbdSpeed", "18");
    interCharSpace = ini.ReadInteger("ManipParam", "InterCharSpace", 3);
    interWordSpace = ini.ReadInteger("ManipParam", "InterWordSpace", 7);
    riseTime = ini.ReadInteger("ManipParam", "RiseTime", 20);
    iambicB = ini.ReadBool("ManipParam", "iambicB", false);
    paddleInv = ini.ReadBool("ManipParam", "PaddleInv", false);
    paddleKey = ini.ReadBool("ManipParam", "PaddleKey", true);
    stopPlayWKey = ini.ReadBool("ManipParam", "StopPlayWKey", true);
    toneFreq = ini.ReadInteger("ManipParam", "Freq", 700);
    // Off unless the settings say otherwise: COM1 is /dev/ttyS0, often the
    // system console on Linux, not a key.
    serialKeyInput = ini.ReadInteger("ManipParam", "Manip_Com_Port", 0);
    keyInPort = ini.ReadInteger("ManipParam", "Manip_In_Com_Port", 1);
    keyInRts = ini.ReadInteger("ManipParam", "Manip_In_Com_RTS", 1);
    keyInDtr = ini.ReadInteger("ManipParam", "Manip_In_Com_DTR", 1);
    key2Active = ini.ReadInteger("ManipParam", "2ndKeyerActive", 0);
    key2Port = ini.ReadInteger("ManipParam", "2ndKeyerPort", 0);
    key2Rts = ini.ReadInteger("ManipParam", "2ndKeyerRTS", 0);
    key2Dtr = ini.ReadInteger("ManipParam", "2ndKeyerDTR", 0);
    key2Straight = ini.ReadInteger("ManipParam", "2ndKeyerStraight", 0);
    // WriteAll has no line for this key; a replaced or new file gets it through
    // carryNeverWrittenKeys.
    joyPort = ini.ReadInteger("ManipParam", "Manip_Joy_Port", 1);
    keyOutPort = ini.ReadInteger("ManipParam", "Manip_Out_Com_Port", 1);
    keyOutSignal = ini.ReadInteger("ManipParam", "Manip_Out_Com_Sig", 1);
    keyOutPtt = ini.ReadInteger("ManipParam", "Manip_Out_Com_Ptt", 0);

    midiInstrument = ini.ReadInteger("Midi", "Instrument", 79);
    midiInDevice = ini.ReadInteger("Midi", "MidiInDevice", 0);
    // The default is the text "NULL", not an empty string. WriteAll puts the same text in when the
    // member is empty, so the two places must agree, as they must for the other [Sound] keys.
    paOutDevice = ini.ReadString("Sound", "DefaultPaSoundCard", "NULL");
    outSampleRate = ini.ReadString("Sound", "OutSampleRate", "48000");
    outChannels = ini.ReadString("Sound", "OutChannels", "1-2");
    paInDevice = ini.ReadString("Sound", "DefaultPaInSoundCard", "NULL");
    inSampleRate = ini.ReadString("Sound", "InSampleRate", "48000");

    station.callSign = ini.ReadString("User", "CallSign", "?");
    station.gd = ini.ReadString("User", "Gd", "?");
    station.qth = ini.ReadString("User", "Qth", "?");
    station.locator = ini.ReadString("User", "Locator", "?");
    station.name = ini.ReadString("User", "Name", "?");
    station.wx = ini.ReadString("User", "Wx", "?");
    station.temp = ini.ReadString("User", "Temp", "?");
    station.rig = ini.ReadString("User", "Rig", "?");
    station.rigPower = ini.ReadString("User", "RigPower", "?");
    station.antenna = ini.ReadString("User", "Antenna", "?");
    ReadMemories(ini);
    corresp.callSign = ini.ReadString("Corresp", "CallSign", "?");
    corresp.name = ini.ReadString("Corresp", "Name", "?");
    corresp.qth = ini.ReadString("Corresp", "Qth", "?");
    corresp.locator = ini.ReadString("Corresp", "Locator", "?");

    // Entry 0 is a placeholder, so that index 1 is F1 and index 12 is F12. Both lists end up with
    // 13 entries, and SaveFunctionKeys skips the first.
    functionKeyNames.push_back("...");
    functionKeyMemories.push_back("0");
    for (int i = 1; i <= 12; ++i) {
        std::string key = "F" + std::to_string(i);
        functionKeyNames.push_back(key);
        functionKeyMemories.push_back(ini.ReadString("FunctionKeys", key, "0"));
    }

    // Kept as ini text because ini is gone after this method, while SaveConfig may need these keys
    // later to write them into a new file.
    IniFile kept = IniFile::FromText("");
    carryNeverWrittenKeys(ini, kept);
    neverWrittenKeys_ = kept.Text();

    // Comes last so that the hook is called when the settings have been read, pluginsDir among
    // them.
    LoadPlugins(ini);
}

// A memory is stored either as one escaped key, with "?" as its default, or as numbered keys with
// one line each, which give an empty text when there are none.
void TMainConfig::ReadMemories(const IniFile &ini)
{
    auto readNumbered = [&](const NumberedMemory &m) {
        std::string text;
        // The first missing key ends the memory; any text, also "NOT_FOUND", is a line.
        for (int n = 0; n < kMaxMemoryLines; ++n) {
            // Memo1L0=a and Memo1L1=b give "a\nb". If Memo1L2 is absent, Memo1L3 is not looked at.
            const std::string key = numberedKey(m.pattern, n);
            if (!ini.ValueExists(m.section, key))
                break;
            if (n > 0)
                text += '\n';
            // Not passed through UnescapeLineBreaks: each line has its own key and is saved
            // without escapes, so a backslash followed by "n" is just these two characters here.
            text += ini.ReadString(m.section, key, "");
        }
        // Assigned even when no key was found, so that no text from an earlier load stays in the
        // slot.
        memories[static_cast<size_t>(m.memory)] = std::move(text);
    };
    memories[0] = UnescapeLineBreaks(ini.ReadString("Caller", "Cq", "?"));
    for (const NumberedMemory &m : kCallerNumbered)
        readNumbered(m);
    memories[4] = UnescapeLineBreaks(ini.ReadString("Caller", "Libre1", "?"));
    memories[5] = UnescapeLineBreaks(ini.ReadString("Caller", "Libre2", "?"));
    for (const NumberedMemory &m : kAnswerNumbered)
        readNumbered(m);
    memories[9] = UnescapeLineBreaks(ini.ReadString("Answer", "Libre1", "?"));
    memories[10] = UnescapeLineBreaks(ini.ReadString("Answer", "Libre2", "?"));
}

void TMainConfig::LoadPlugins(const IniFile &ini) const
{
    if (!hooks.loadPlugin)
        return;
    // Each line on its own, so two keys of the same name keep their own value.
    for (const std::string &entry : ini.ReadSectionValues("PluginList")) {
        // Without a "=" in the entry, find returns npos, and adding 1 wraps it to 0, so the whole
        // entry becomes the value.
        std::string value = entry.substr(entry.find('=') + 1);
        if (value.empty())
            value = kDefaultPlugin;
        // A value with a slash in it is still given to the hook, but with an empty path, so only
        // names directly in the plug-in folder get one.
        std::string path = isBareFileName(value) ? exeDir + pluginsDir + "/" + value : std::string();
        hooks.loadPlugin(value, path);
    }
}

// Deletes key 0, 1, 2 and so on until a number is not there. A failed delete ends the method at
// once, because the inner loop would otherwise wait forever for the key to go away.
bool TMainConfig::ClearNumberedKeys(IniFile &ini, std::string_view section, std::string_view pattern)
{
    for (int n = 0;; ++n) {
        std::string key = numberedKey(pattern, n);
        if (!ini.ValueExists(section, key))
            return true;
        // A hand-edited file may hold a line twice; a copy left behind would
        // bring a deleted line back at the next load.
        while (ini.ValueExists(section, key))
            if (!ini.DeleteKey(section, key))
                return false;
    }
}

bool TMainConfig::SaveCallerMemos(IniFile &ini) const
{
    bool ok = ini.WriteString("Caller", "Cq", EscapeLineBreaks(memories[0]));
    for (const NumberedMemory &m : kCallerNumbered) {
        ok = ClearNumberedKeys(ini, m.section, m.pattern) && ok;
        // An empty memory has no lines, so no numbered key is written and it is read back as
        // empty.
        std::vector<std::string> lines = splitLines(memories[static_cast<size_t>(m.memory)]);
        for (size_t n = 0; n < lines.size(); ++n)
            ok = ini.WriteString(m.section, numberedKey(m.pattern, static_cast<int>(n)), lines[n]) && ok;
    }
    ok = ini.WriteString("Caller", "Libre1", EscapeLineBreaks(memories[4])) && ok;
    ok = ini.WriteString("Caller", "Libre2", EscapeLineBreaks(memories[5])) && ok;
    return ok;
}

bool TMainConfig::SaveAnswerMemos(IniFile &ini) const
{
    bool ok = true;
    for (const NumberedMemory &m : kAnswerNumbered) {
        ok = ClearNumberedKeys(ini, m.section, m.pattern) && ok;
        std::vector<std::string> lines = splitLines(memories[static_cast<size_t>(m.memory)]);
        for (size_t n = 0; n < lines.size(); ++n)
            ok = ini.WriteString(m.section, numberedKey(m.pattern, static_cast<int>(n)), lines[n]) && ok;
    }
    ok = ini.WriteString("Answer", "Libre1", EscapeLineBreaks(memories[9])) && ok;
    ok = ini.WriteString("Answer", "Libre2", EscapeLineBreaks(memories[10])) && ok;
    return ok;
}

bool TMainConfig::SaveFunctionKeys(IniFile &ini) const
{
    bool ok = true;
    // Starts at 1 because entry 0 is the placeholder from LoadConfig. Before a load the list may
    // be empty, and then nothing is written.
    for (size_t i = 1; i < functionKeyNames.size(); ++i) {
        // If the list of memories is shorter than the list of names, the remaining keys get "0",
        // the value LoadConfig also uses for an absent key.
        std::string value = i < functionKeyMemories.size() ? oneLine(functionKeyMemories[i]) : "0";
        ok = ini.WriteString("FunctionKeys", "F" + std::to_string(i), value) && ok;
    }
    return ok;
}

bool TMainConfig::WriteMainFile(IniFile::Mode mode, const std::function<bool(IniFile &)> &write) const
{
    // During a batch mode is ignored and the result only tells whether the buffer took the change.
    // Whether it reaches the disk is known when CommitBatch returns.
    if (batch_)
        return write(*batch_);
    IniFile ini(MainConfigFile(), mode);
    const bool ok = write(ini);
    // UpdateFile stands first so that it runs even if one of the writes failed; the changes that
    // did succeed are still stored.
    return ini.UpdateFile() && ok;
}

bool TMainConfig::SaveMemosToMainFile(bool callerMemos, bool answerMemos) const
{
    // Both groups share one callback, so outside a batch the file is opened and updated once for
    // the two.
    return WriteMainFile(IniFile::Mode::Buffered, [&](IniFile &ini) {
        bool ok = true;
        if (callerMemos)
            ok = SaveCallerMemos(ini) && ok;
        if (answerMemos)
            ok = SaveAnswerMemos(ini) && ok;
        return ok;
    });
}

bool TMainConfig::SaveFunctionKeysToMainFile() const
{
    return WriteMainFile(IniFile::Mode::Buffered, [&](IniFile &ini) { return SaveFunctionKeys(ini); });
}

void TMainConfig::BeginBatch()
{
    // Reads the main file into a buffer that WriteMainFile uses from now on. Calling this again
    // before CommitBatch starts a new buffer in place of the first. SaveConfig opens its own file
    // and takes no part in the batch.
    batch_.emplace(MainConfigFile(), IniFile::Mode::Buffered);
}

bool TMainConfig::CommitBatch(std::string &failure)
{
    failure.clear();
    if (!batch_)
        return true;
    // The batch is closed before anything can fail, so later writes go straight to the file again
    // whatever the result. After a failure the gathered changes are not kept for another try.
    IniFile ini = std::move(*batch_);
    batch_.reset();
    // The buffer does not hold what is in the file if that could not be read, so writing it would
    // lose the user's settings.
    if (ini.LoadFailed()) {
        failure = ini.LastReason();
        return false;
    }
    // Unchanged: no write, so a file the user made read-only to keep it as
    // it is gives no complaint either.
    if (fileHolds(ini.FileName(), ini.Text()))
        return true;
    if (ini.UpdateFile())
        return true;
    failure = ini.LastReason();
    return false;
}

// Puts the members into ini without touching the disk; the caller has to call UpdateFile. Keys
// that are not named here stay as they are in ini, which is what lets SaveConfig update an
// existing file in place.
void TMainConfig::WriteAll(IniFile &ini)
{
    auto str = [&](const char *section, const char *key, std::string_view value) {
        ini.WriteString(section, key, oneLine(value));
    };
    auto num = [&](const char *section, const char *key, long long value) {
        ini.WriteInteger(section, key, value);
    };
    // Changes the member as well as the written value, so that the running program and the file
    // hold the same default. This is why WriteAll cannot be const.
    auto defaulted = [](std::string &member, const char *def) -> const std::string & {
        if (member.empty())
            member = def;
        return member;
    };

    str("General", "NoQSO", noQso);
    num("General", "Volume", volume);
    num("General", "Balance", balance);
    num("General", "BalanceTexte", balanceTexte);
    str("General", "CallerScreenVisible", callerScreenVisible);
    str("General", "CalledScreenVisible", calledScreenVisible);
    str("General", "SpectreScreenVisible", spectreScreenVisible);
    num("General", "Width", width);
    num("General", "Height", height);
    num("General", "Left", left);
    num("General", "Top", top);
    str("DefaultPathNames", "Textes", textDir);
    str("DefaultPathNames", "Waves", wavesDir);
    str("DefaultPathNames", "Config", configDir);
    str("DefaultPathNames", "Log", logDir);
    str("DefaultPathNames", "Vocals", vocalsDir);
    str("General", "Lang", GetLangCode(languageIndex));
    str("General", "VocalFile", vocalFile);
    str("General", "NextUpdateCheck", FormatConfigDate(nextUpdateCheck, DateFormat()));
    str("General", "UpdateHost", updateHost);
    num("Midi", "Instrument", midiInstrument);
    num("Midi", "MidiInDevice", midiInDevice);
    str("Sound", "DefaultPaSoundCard", defaulted(paOutDevice, "NULL"));
    str("Sound", "OutSampleRate", defaulted(outSampleRate, "48000"));
    str("Sound", "OutChannels", defaulted(outChannels, "1-2"));
    str("Sound", "DefaultPaInSoundCard", defaulted(paInDevice, "NULL"));
    str("Sound", "InSampleRate", defaulted(inSampleRate, "48000"));
    num("ManipParam", "Freq", toneFreq);
    str("ManipParam", "Speed", speed);
    str("ManipParam", "KbdSpeed", kbdSpeed);
    num("ManipParam", "InterCharSpace", interCharSpace);
    num("ManipParam", "InterWordSpace", interWordSpace);
    num("ManipParam", "RiseTime", riseTime);
    ini.WriteBool("ManipParam", "iambicB", iambicB);
    ini.WriteBool("ManipParam", "PaddleInv", paddleInv);
    ini.WriteBool("ManipParam", "PaddleKey", paddleKey);
    ini.WriteBool("ManipParam", "StopPlayWKey", stopPlayWKey);
    num("ManipParam", "Manip_Com_Port", serialKeyInput);
    num("ManipParam", "Manip_In_Com_Port", keyInPort);
    num("ManipParam", "Manip_In_Com_RTS", keyInRts);
    num("ManipParam", "Manip_In_Com_DTR", keyInDtr);
    num("ManipParam", "2ndKeyerStraight", key2Straight);
    num("ManipParam", "2ndKeyerActive", key2Active);
    num("ManipParam", "2ndKeyerPort", key2Port);
    num("ManipParam", "2ndKeyerRTS", key2Rts);
    num("ManipParam", "2ndKeyerDTR", key2Dtr);
    num("ManipParam", "Manip_Out_Com_Port", keyOutPort);
    num("ManipParam", "Manip_Out_Com_Sig", keyOutSignal);
    num("ManipParam", "Manip_Out_Com_Ptt", keyOutPtt);
    str("User", "CallSign", station.callSign);
    str("User", "Gd", station.gd);
    str("User", "Qth", station.qth);
    str("User", "Locator", station.locator);
    str("User", "Name", station.name);
    str("User", "Wx", station.wx);
    str("User", "Temp", station.temp);
    str("User", "Rig", station.rig);
    str("User", "RigPower", station.rigPower);
    str("User", "Antenna", station.antenna);
    str("Corresp", "CallSign", corresp.callSign);
    str("Corresp", "Name", corresp.name);
    str("Corresp", "Qth", corresp.qth);
    str("Corresp", "Locator", corresp.locator);
    // The memories do not go through str: oneLine would turn their line breaks into spaces, while
    // these methods store them as numbered keys or escapes.
    SaveFunctionKeys(ini);
    SaveCallerMemos(ini);
    SaveAnswerMemos(ini);
    num("Logs", "Selected", activeLogId);
}

bool TMainConfig::SaveConfig(const std::string &path)
{
    // Shows the error and returns false, so that "UpdateFile() || fail()" gives true on success
    // and otherwise reports and returns the failure in one step.
    auto fail = [&] {
        if (hooks.showError)
            hooks.showError(formatText("Impossible to save as %s ", path));
        return false;
    };
    // Without the hook the id itself serves as the text.
    const auto message = [this](const char *id) { return hooks.messageText ? hooks.messageText(id) : id; };
    std::error_code ec;
    // The link itself is examined here, so one that points nowhere also counts as existing and
    // leads to the question below. The next check follows the link instead, so a link to a folder
    // is refused like the folder.
    bool exists = fs::exists(fs::symlink_status(path, ec));
    // A folder, a pipe or a device is refused before anything opens it: a
    // pipe would hold the window until something writes into it.
    const fs::file_status target = fs::status(path, ec);
    if (fs::exists(target) && !fs::is_regular_file(target)) {
        if (hooks.showError)
            hooks.showError(message("00430") + " : " + path);
        return false;
    }
    IniFile ini(path, IniFile::Mode::Buffered);
    if (ini.LoadFailed())
        return fail(); // an unreadable file is never replaced
    bool replace = false;
    if (exists) {
        std::string question = message("00013") + " : " + path;
        // Answering no does not cancel the save; it only chooses to update the file instead of
        // replacing it. Without a confirm hook the file is replaced.
        replace = hooks.confirm ? hooks.confirm(question) : true;
    }
    if (!replace) {
        // No: the keys of the file that are not ours stay. A new file gets
        // those of the loaded file, so a copy keeps its plug-ins.
        WriteAll(ini);
        // An existing file needs nothing carried over, as its own keys are still in ini.
        if (!exists)
            carryNeverWrittenKeys(IniFile::FromText(neverWrittenKeys_), ini);
        return ini.UpdateFile() || fail();
    }
    // Yes: a new file in place of the old one, but the keys that nothing in
    // the program writes are carried over, since the user could not get them
    // back otherwise.
    IniFile fresh = IniFile::FromText("");
    // The buffer was made from a text and not from a file, so it has to be told where UpdateFile
    // should write.
    fresh.SetFileName(path);
    WriteAll(fresh);
    // The keys come from the file being replaced, not from neverWrittenKeys_, which belongs to the
    // file loaded last.
    carryNeverWrittenKeys(ini, fresh);
    return fresh.UpdateFile() || fail();
}

void TMainConfig::ReloadConfig()
{
    LoadConfig(MainConfigFile());
    // Sends the next SaveConfigCommand back to the main file without asking for a name.
    configFromOtherFile = false;
}

bool TMainConfig::LoadConfigFrom(const FileChooser &chooseOpen)
{
    // No chooser and a cancelled one are treated alike: nothing is loaded and the flag keeps its
    // value.
    std::optional<std::string> path = chooseOpen ? chooseOpen() : std::nullopt;
    if (!path)
        return false;
    LoadConfig(*path);
    configFromOtherFile = true;
    return true;
}

bool TMainConfig::SaveConfigCommand(const FileChooser &chooseSave)
{
    // After settings were loaded from another file, a plain save asks for a name, since it would
    // otherwise put them over the main settings unasked.
    if (configFromOtherFile)
        return SaveConfigAs(chooseSave);
    return SaveConfig(MainConfigFile());
}

bool TMainConfig::SaveConfigAs(const FileChooser &chooseSave)
{
    std::optional<std::string> path = chooseSave ? chooseSave() : std::nullopt;
    if (!path)
        return false;
    // configFromOtherFile is left as it is, so after LoadConfigFrom each further SaveConfigCommand
    // asks for a name again, until ReloadConfig.
    return SaveConfig(*path);
}

// Changes the file or the open batch only. If a member belongs to the key, the caller must set it
// too, or the next WriteAll puts the member's old value back.
bool TMainConfig::WriteConfigString(std::string_view section, std::string_view key,
                                    std::string_view text) const
{
    return WriteMainFile(IniFile::Mode::WriteThrough,
                         [&](IniFile &ini) { return ini.WriteString(section, key, oneLine(text)); });
}

// Unlike the defaults in WriteAll, def goes only into the file; no member is changed.
bool TMainConfig::WriteConfigStringDef(std::string_view section, std::string_view key, std::string_view text,
                                       std::string_view def) const
{
    return WriteConfigString(section, key, text.empty() ? def : text);
}

bool TMainConfig::WriteConfigInteger(std::string_view section, std::string_view key, long long value) const
{
    return WriteMainFile(IniFile::Mode::WriteThrough,
                         [&](IniFile &ini) { return ini.WriteInteger(section, key, value); });
}

bool TMainConfig::WriteConfigBool(std::string_view section, std::string_view key, bool value) const
{
    return WriteMainFile(IniFile::Mode::WriteThrough,
                         [&](IniFile &ini) { return ini.WriteBool(section, key, value); });
}

bool TMainConfig::WriteConfigDate(std::string_view section, std::string_view key, sys_days date) const
{
    return WriteConfigString(section, key, FormatConfigDate(date, DateFormat()));
}
