/*
 * Turns generator settings into practice text and into the '|'-separated string a configuration
 * stores. For groups, GroupPool builds a weighted pool from which GenerateGroups draws characters,
 * mixing in whole dictionary words; GenerateWords draws words and may shuffle their letters. Both
 * append through TimedText, which stops at the character that reaches the time limit, and pass the
 * result to Decorate last, so the decoration is not timed. Number fields stay text in the settings
 * and go through BoxNumber, which supplies a default for unusable input. Draws come from the
 * caller's TGenRandom, so their order decides what a given seed produces.
 */
#include "training/Gentext.h"

#include "core/Morseutl.h"
#include "core/StrUtils.h"
#include "platform/Case1252.h"
#include "training/Textutl.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string_view>

namespace {

const char *ON(bool b)
{
    return b ? "O" : "N";
}

// Reads the pieces of a settings string in order; running off the end is the
// reader's one error.
class FieldReader {
public:
    explicit FieldReader(const std::string &text) { Split(text, pieces_, "|"); }
    bool Next(std::string &out)
    {
        if (pos_ >= pieces_.size())
            return false;
        out = pieces_[pos_++];
        return true;
    }
    // An optional group is there when at least one more field follows.
    bool GroupFollows() const { return pos_ + 1 < pieces_.size(); }

private:
    std::vector<std::string> pieces_;
    std::size_t pos_ = 0;
};

} // namespace

std::string SettingsToString(const TGenSettings &s)
{
    const std::string fields[] = {
        ON(s.chkAlpha),
        s.txtAlpha,
        s.txtForceAlpha,
        ON(s.chkNum),
        s.txtNum,
        s.txtForceNum,
        ON(s.chkPonct),
        s.txtPonct,
        s.txtForcePonct,
        ON(s.chkDiv),
        s.txtDiv,
        s.txtForceDiv,
        ON(s.chkMots),
        std::to_string(s.cmbGrLangue),
        s.txtForceMots,
        s.rdbFixe ? "F" : "V",
        s.txtTailleFixe,
        s.txtTailleDe,
        s.txtTailleA,
        s.txtNbGroupes,
        ON(s.chkRetCharBefore),
        ON(s.chkVVV),
        ON(s.chkPlus),
        ON(s.chkRetCharAfter),
        std::to_string(s.cmbLangue),
        ON(s.chkAccents),
        s.txtNbMots,
        ON(s.chkRetCharBefore2),
        ON(s.chkVVV2),
        ON(s.chkPlus2),
        ON(s.chkRetCharAfter2),
        ON(s.chkTimeGroups),
        s.txtMGroups,
        s.txtSGroups,
        ON(s.chkTimeWords),
        s.txtMWords,
        s.txtSWords,
        s.rdbWFixe ? "F" : "V",
        s.txtSz,
        s.txtLMin,
        s.txtLMax,
        s.txtBeginWith,
        s.txtContains,
        s.txtEndWith,
        std::to_string(s.tbPerm),
    };
    // A field added here needs its read at the same place in SettingsFromString. There the later
    // fields form optional groups with defaults, so that shorter strings still load.
    static_assert(sizeof(fields) / sizeof(fields[0]) == 45);
    std::string out;
    for (const std::string &f : fields) {
        out += f;
        out += '|';
    }
    return out;
}

// Reads the fields in the order SettingsToString writes them; the && chains keep that order and
// stop at the first missing piece. s is filled along the way, so after false it holds a mix of new
// and old values.
bool SettingsFromString(const std::string &text, TGenSettings &s)
{
    FieldReader in(text);
    std::string f;
    auto check = [&](bool &b) {
        if (!in.Next(f))
            return false;
        b = f == "O";
        return true;
    };
    auto edit = [&](std::string &t) { return in.Next(t); };
    auto radio = [&](bool &fixed) {
        if (!in.Next(f))
            return false;
        fixed = f == "F";
        return true;
    };
    auto index = [&](int &i) {
        if (!in.Next(f))
            return false;
        // Text that is no number selects entry 0 instead of failing the whole string.
        i = BoxNumber(f, 0);
        return true;
    };
    const bool required =
        check(s.chkAlpha) && edit(s.txtAlpha) && edit(s.txtForceAlpha) && check(s.chkNum) && edit(s.txtNum) &&
        edit(s.txtForceNum) && check(s.chkPonct) && edit(s.txtPonct) && edit(s.txtForcePonct) &&
        check(s.chkDiv) && edit(s.txtDiv) && edit(s.txtForceDiv) && check(s.chkMots) &&
        index(s.cmbGrLangue) && edit(s.txtForceMots) && radio(s.rdbFixe) && edit(s.txtTailleFixe) &&
        edit(s.txtTailleDe) && edit(s.txtTailleA) && edit(s.txtNbGroupes) && check(s.chkRetCharBefore) &&
        check(s.chkVVV) && check(s.chkPlus) && check(s.chkRetCharAfter) && index(s.cmbLangue) &&
        check(s.chkAccents) && edit(s.txtNbMots) && check(s.chkRetCharBefore2) && check(s.chkVVV2) &&
        check(s.chkPlus2) && check(s.chkRetCharAfter2);
    if (!required)
        return false;
    // GroupFollows wants two pieces left, so a lone leftover piece opens no group. A string ending
    // after the 31 required fields takes the defaults below; one that breaks off inside an opened
    // group fails.
    if (in.GroupFollows()) {
        if (!(check(s.chkTimeGroups) && edit(s.txtMGroups) && edit(s.txtSGroups) && check(s.chkTimeWords) &&
              edit(s.txtMWords) && edit(s.txtSWords)))
            return false;
    } else {
        s.chkTimeGroups = s.chkTimeWords = false;
        s.txtMGroups = s.txtSGroups = s.txtMWords = s.txtSWords = "00";
    }
    if (in.GroupFollows()) {
        if (!(radio(s.rdbWFixe) && edit(s.txtSz) && edit(s.txtLMin) && edit(s.txtLMax) &&
              edit(s.txtBeginWith) && edit(s.txtContains) && edit(s.txtEndWith)))
            return false;
    } else {
        s.rdbWFixe = false;
        s.txtSz = "12";
        s.txtLMin = "2";
        s.txtLMax = "27";
        s.txtBeginWith.clear();
        s.txtContains.clear();
        s.txtEndWith.clear();
    }
    if (in.GroupFollows()) {
        if (!index(s.tbPerm))
            return false;
    } else {
        s.tbPerm = 0;
    }
    // The track bar holds 0..3 whatever the string says.
    s.tbPerm = std::clamp(s.tbPerm, 0, 3);
    return true;
}

// SettingsToString escapes nothing: a '|' inside a field, as in "A|B", would read back as two
// fields and shift all those behind it, and a line break would cut the ini entry.
bool IsStorableField(const std::string &text)
{
    return text.find_first_of("|\r\n") == std::string::npos;
}

// Accepts blanks around an optional sign and digits, and nothing else: " -12 " gives -12, while
// "12a", "-" and "" give def. Numbers outside the range of int end at its nearest bound.
int BoxNumber(const std::string &text, int def)
{
    long long v = 0;
    std::string t = text;
    t.erase(0, t.find_first_not_of(" \t"));
    t.erase(t.find_last_not_of(" \t") + 1);
    if (t.empty())
        return def;
    std::size_t i = 0;
    bool negative = false;
    if (t[0] == '+' || t[0] == '-') {
        negative = t[0] == '-';
        i = 1;
    }
    if (i >= t.size())
        return def;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9')
            return def;
        // Above 2^40 further digits are still checked but no longer added, so a long number cannot
        // overflow v; the clamp at the end then yields the int bound.
        if (v < (1LL << 40))
            v = v * 10 + (t[i] - '0');
    }
    if (negative)
        v = -v;
    return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

// Returns 0 to |n| - 1, and 0 for n = 0 without taking a number from the engine. n is widened
// before it is negated because -INT_MIN does not fit an int.
int TGenRandom::RandomIndex(int n)
{
    if (n == 0)
        return 0;
    const long long r = static_cast<long long>(engine_() & 0x7FFFFFFFu);
    const long long m = n < 0 ? -static_cast<long long>(n) : n;
    return static_cast<int>(r % m);
}

// Whole seconds: two calls within the same second give the same seed, and so the same draws.
std::uint32_t ClockSeed()
{
    return static_cast<std::uint32_t>(std::time(nullptr));
}

std::string GroupPool(const TGenSettings &s)
{
    std::string pool;
    auto add = [&pool](bool on, const std::string &set, const std::string &weight, int low) {
        if (!on)
            return;
        // The weight repeats the set: "AB" with weight 2 and "1" with weight 1 give "ABAB1", so a
        // draw hits A two times in five. The letters may have weight 0 and then add nothing; the
        // other sets count at least once while checked.
        const int times = std::clamp(BoxNumber(weight, low), low, 100);
        for (int i = 0; i < times; ++i)
            pool += set;
    };
    add(s.chkAlpha, s.txtAlpha, s.txtForceAlpha, 0);
    add(s.chkNum, s.txtNum, s.txtForceNum, 1);
    add(s.chkPonct, s.txtPonct, s.txtForcePonct, 1);
    add(s.chkDiv, s.txtDiv, s.txtForceDiv, 1);
    return pool;
}

namespace {

// The limit [dot units] of minutes:seconds at wpm.
long long limitUnits(const std::string &minutes, const std::string &seconds, int wpm)
{
    // Seconds may exceed 59: 1:30 and 0:90 both give 90000 ms. The sum is taken in long long and
    // clamped, since 40000 minutes are already 2.4 billion ms, more than an int holds.
    const long long ms = (static_cast<long long>(BoxNumber(minutes, 0)) * 60 + BoxNumber(seconds, 0)) * 1000;
    return MorseMsToUnits(static_cast<int>(std::clamp<long long>(ms, INT_MIN, INT_MAX)), wpm);
}

// A text growing under a time limit: counts what ApplyTimeLimit counts as
// each character is appended, so a generator stops where ApplyTimeLimit
// would cut instead of building text only to throw it away.
class TimedText {
public:
    TimedText(std::string &text, bool limited, const std::string &minutes, const std::string &seconds, int wpm)
        : text_(text), limited_(limited), limit_(limited ? limitUnits(minutes, seconds, wpm) : 0)
    {
    }
    // Appends piece up to the character at which the limit is reached; true
    // once it is (the text then ends with that character).
    bool Append(std::string_view piece)
    {
        if (!limited_) {
            text_ += piece;
            return false;
        }
        for (std::size_t i = 0; i < piece.size(); ++i) {
            sum_ += MorseCharUnits(static_cast<unsigned char>(piece[i]));
            if (sum_ >= limit_) {
                text_ += piece.substr(0, i + 1);
                return true;
            }
        }
        text_ += piece;
        return false;
    }

private:
    std::string &text_;
    bool limited_;
    long long limit_;
    long long sum_ = 0;
};

} // namespace

// Cuts behind the character that reaches the limit, as TimedText does; a shorter text stays whole.
// Both must keep the same limitUnits and >= test to end at the same character.
void ApplyTimeLimit(std::string &text, const std::string &minutes, const std::string &seconds, int wpm)
{
    const long long limit = limitUnits(minutes, seconds, wpm);
    long long sum = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        sum += MorseCharUnits(static_cast<unsigned char>(text[i]));
        if (sum >= limit) {
            text.resize(i + 1);
            return;
        }
    }
}

void Decorate(std::string &text, bool lineBefore, bool vvv, bool plus, bool lineAfter)
{
    // VVV goes in before the line break, so that the break ends up in front of it: with all four
    // options "abc " becomes "\r\nVVV abc  +\r\n".
    if (vvv)
        text.insert(0, "VVV ");
    if (lineBefore)
        text.insert(0, "\r\n");
    if (plus)
        text += " +";
    if (lineAfter)
        text += "\r\n";
}

// Makes count random swaps that leave the first letter in place: for "code" both positions lie in
// 1..3. They may coincide, and the swap then changes nothing. A one-letter word only swaps its
// terminating zero with itself. Words over 255 bytes are cut so that this zero always fits.
std::string ShuffleLetters(const std::string &word, int count, TGenRandom &random)
{
    char buffer[256] = {};
    const std::size_t len = std::min<std::size_t>(word.size(), 255);
    std::memcpy(buffer, word.data(), len);
    const int n = static_cast<int>(std::strlen(buffer));
    for (int i = 0; i < count; ++i) {
        const int a = random.RandomIndex(n - 1) + 1;
        const int b = random.RandomIndex(n - 1) + 1;
        std::swap(buffer[a], buffer[b]);
    }
    return std::string(buffer);
}

bool GenerateGroups(const TGenSettings &s, const std::vector<std::string> &words, int wpm, TGenRandom &random,
                    std::string &out)
{
    out.clear();
    const int typed = BoxNumber(s.txtNbGroupes, 0);
    if (typed == 0)
        return false;
    const int n = std::min(typed, kMaxGenCount);
    const std::string pool = GroupPool(s);
    const int poolLength = static_cast<int>(std::min<std::size_t>(pool.size(), INT_MAX));
    // Sizes far beyond a group's bound are cut before the range is taken,
    // so max - min + 1 cannot overflow.
    constexpr int sizeBound = 1 << 29;
    const int minSize = std::clamp(BoxNumber(s.txtTailleDe, 1), -sizeBound, sizeBound);
    const int maxSize = std::clamp(BoxNumber(s.txtTailleA, 8), -sizeBound, sizeBound);
    // Both ends count: sizes 5 to 8 give 4, and minSize plus a draw of 0..3 covers them.
    const int range = maxSize - minSize + 1;
    const int fixedSize = BoxNumber(s.txtTailleFixe, 5);
    const int weight = std::clamp(BoxNumber(s.txtForceMots, 1), 1, 100);
    const bool withWords = s.chkMots && !words.empty();
    // The groups are timed as they are drawn: under a time limit the draw
    // stops at the character that reaches it.
    TimedText timed(out, s.chkTimeGroups, s.txtMGroups, s.txtSGroups, wpm);
    std::string group;
    for (int g = 0; g < n && out.size() < kMaxGenText; ++g) {
        // Drawn in every round, even when no words take part; moving it behind the withWords test
        // would change the text a seed gives.
        const int r = random.RandomIndex(n + 1);
        // r lies in 0..n, so weight of its n + 1 values choose a word: with n = 50 and weight 10
        // these are 41 to 50. A weight above n makes every round a word.
        if (withWords && n - weight < r) {
            group = words[static_cast<std::size_t>(random.RandomIndex(static_cast<int>(words.size())))];
            group += ' ';
            if (timed.Append(group))
                break;
            continue;
        }
        int size = s.rdbFixe ? fixedSize : minSize + random.RandomIndex(range);
        size = std::clamp(size, 0, kMaxGroupSize);
        // With an empty pool only the dictionary rounds add text; going on would index into an
        // empty string.
        if (poolLength == 0)
            continue;
        group.clear();
        for (int k = 0; k < size; ++k)
            group += pool[static_cast<std::size_t>(random.RandomIndex(poolLength))];
        group += ' ';
        if (timed.Append(group))
            break;
    }
    Decorate(out, s.chkRetCharBefore, s.chkVVV, s.chkPlus, s.chkRetCharAfter);
    if (s.chkAccents)
        RemoveAccents(out);
    // Runs over the decoration as well, so VVV comes out as "vvv" here, while GenerateWords leaves
    // the case alone.
    out = vyr::AnsiLowerCase(out);
    return true;
}

bool GenerateWords(const TGenSettings &s, const std::vector<std::string> &words, int wpm, TGenRandom &random,
                   std::string &out)
{
    out.clear();
    const int typed = BoxNumber(s.txtNbMots, 0);
    if (typed == 0 || words.empty())
        return false;
    const int n = std::min(typed, kMaxGenCount);
    const int count = static_cast<int>(std::min<std::size_t>(words.size(), INT_MAX));
    // Accents go word by word (the table maps single bytes, so the text is
    // the same), and the words are timed as they are drawn, after that.
    TimedText timed(out, s.chkTimeWords, s.txtMWords, s.txtSWords, wpm);
    std::size_t drawnBytes = 0; // as drawn, before accents: the size bound counts these
    std::string piece;
    for (int w = 0; w < n && drawnBytes < kMaxGenText; ++w) {
        const std::string &word = words[static_cast<std::size_t>(random.RandomIndex(count))];
        piece = s.tbPerm != 0 ? ShuffleLetters(word, s.tbPerm, random) : word;
        piece += ' ';
        drawnBytes += piece.size();
        // Has to come before Append, so that the limit counts the characters that really end up in
        // the text.
        if (s.chkAccents)
            RemoveAccents(piece);
        if (timed.Append(piece))
            break;
    }
    Decorate(out, s.chkRetCharBefore2, s.chkVVV2, s.chkPlus2, s.chkRetCharAfter2);
    return true;
}

// Binary mode leaves line ends untouched, so the '\r' of a CR LF file is removed by hand. Empty
// lines are skipped, and a file without words gives true with an empty list.
bool LoadWordList(const std::string &path, std::vector<std::string> &words)
{
    words.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            words.push_back(line);
    }
    // Reaching the end of the file sets the fail bit too, so only bad() tells a read error from a
    // normal end; words read before the error stay in the list.
    return !in.bad();
}
