// The training text generator's logic: its settings as values, the settings
// string they are kept in, and the two generators (letter groups, filtered
// dictionary words). No window here: TfrmGenText moves values between its
// controls and a TGenSettings. GUI thread (one generator per window).
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

// Every setting of the generator window, named after its control. Texts are
// kept as typed (Windows-1252); check boxes and radio pairs as booleans.
struct TGenSettings {
    // Groups page.
    bool chkAlpha = true;
    std::string txtAlpha = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string txtForceAlpha = "1";
    bool chkNum = true;
    std::string txtNum = "0123456789";
    std::string txtForceNum = "1";
    bool chkPonct = false;
    std::string txtPonct = "(),.!'\"=-<+*/";
    std::string txtForcePonct = "1";
    bool chkDiv = false;
    std::string txtDiv;
    std::string txtForceDiv = "1";
    bool chkMots = false;
    int cmbGrLangue = 0; // item index, -1 none
    std::string txtForceMots = "1";
    bool rdbFixe = true; // false: rdbVar
    std::string txtTailleFixe = "5";
    std::string txtTailleDe = "1";
    std::string txtTailleA = "27";
    std::string txtNbGroupes = "32";
    bool chkRetCharBefore = true, chkVVV = true, chkPlus = true, chkRetCharAfter = true;
    // Words page.
    int cmbLangue = 0;
    bool chkAccents = true;
    std::string txtNbMots = "32";
    bool chkRetCharBefore2 = true, chkVVV2 = true, chkPlus2 = true, chkRetCharAfter2 = true;
    // Time limits.
    bool chkTimeGroups = false;
    std::string txtMGroups = "05", txtSGroups = "00";
    bool chkTimeWords = false;
    std::string txtMWords = "05", txtSWords = "00";
    // Word filter.
    bool rdbWFixe = true; // false: rdbWVar
    std::string txtSz = "5", txtLMin = "1", txtLMax = "27";
    std::string txtBeginWith, txtContains, txtEndWith;
    int tbPerm = 0; // 0..3

    bool operator==(const TGenSettings &) const = default;
};

// The settings string: 45 fields, each followed by "|".
std::string SettingsToString(const TGenSettings &s);

// Reads a settings string into s, field by field. Fields 1 to 31 are
// required; the three optional groups (32-37, 38-44, 45) are read when the
// string goes on, else they take their defaults. False when the string ends
// inside the required fields or inside a group: the fields read until then
// are set, the others keep their values.
bool SettingsFromString(const std::string &text, TGenSettings &s);

// The text fields of the settings string: "|" or a line break typed into
// one of them would shift or cut every later field, so the window refuses
// them. True when text may go into such a field.
bool IsStorableField(const std::string &text);

// A number typed in a box, or def when the text is not a whole number.
// Blanks around it are allowed; a value beyond the int range is clamped.
int BoxNumber(const std::string &text, int def);

// The random numbers of one window: seeded from the clock (time in seconds)
// by the window, or with a fixed seed by tests.
class TGenRandom {
public:
    void Seed(std::uint32_t seed) { engine_.seed(seed); }
    // 0 when n is 0; else a non-negative 31-bit number modulo n, so the
    // result lies in 0 .. |n| - 1.
    int RandomIndex(int n);

private:
    std::mt19937 engine_{0};
};

// Seed of SeedRandom: the current time in seconds.
std::uint32_t ClockSeed();

// Bounds that keep a generation finite whatever was typed.
inline constexpr int kMaxGenCount = 100000;         // groups or words in one run
inline constexpr int kMaxGroupSize = 1000;          // [characters] of one group
inline constexpr std::size_t kMaxGenText = 4 << 20; // [bytes]: the text stops growing here

// The pool of the groups: the text of each checked set, in the order
// letters, digits, punctuation, free set, repeated as many times as its
// weight (letters 0..100, the others 1..100; a typed weight outside is
// clamped).
std::string GroupPool(const TGenSettings &s);

// Cuts text just after the first character at which its running sending
// time [dot units] reaches minutes:seconds at wpm. Each character counts its
// length and the gap after it with the current spacing (MorseCharUnits).
void ApplyTimeLimit(std::string &text, const std::string &minutes, const std::string &seconds, int wpm);

// Puts CR LF / "VVV " before and " +" / CR LF after, each when asked.
void Decorate(std::string &text, bool lineBefore, bool vvv, bool plus, bool lineAfter);

// Swaps count pairs of letters, never the first one (at most 255 letters;
// a longer word comes back cut to 255).
std::string ShuffleLetters(const std::string &word, int count, TGenRandom &random);

// The groups as they go into the editor: count from txtNbGroupes (0 gives an
// empty result and false), groups from the pool or, with chkMots, words of
// words; time limit, decorations, accents removed, lower case. True when
// there is a text to insert.
bool GenerateGroups(const TGenSettings &s, const std::vector<std::string> &words, int wpm, TGenRandom &random,
                    std::string &out);

// The words: count from txtNbMots (0 gives false), drawn with replacement
// from the filtered list, shuffled by tbPerm, accents removed, time limit,
// decorations; case kept. False when the count is 0 or the list is empty.
bool GenerateWords(const TGenSettings &s, const std::vector<std::string> &words, int wpm, TGenRandom &random,
                   std::string &out);

// Reads a word list: one word per line, LF or CR LF, empty lines skipped.
// False when the file cannot be read.
bool LoadWordList(const std::string &path, std::vector<std::string> &words);
