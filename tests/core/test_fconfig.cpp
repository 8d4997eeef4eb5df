/*
 * Checks how the program settings are loaded, saved and written key by key. Tests on the
 * ConfigTest fixture build a TMainConfig over a temporary data folder, replace its clock, date
 * format, messages and dialogs by hooks, and let it read or write vyrCw.ini. Results are judged in
 * two ways: describe() flattens the members of two configurations so that they compare in one
 * assertion, and IniFile reads the raw keys without the defaults that a load would fill in.
 * Further cases cover the overwrite question, batches, date and number parsing, the copying of
 * shipped files, and damaged input.
 */
#include "core/Fconfig.h"
#include "platform/IniFile.h"
#include "support/ReplaceCheck.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono;
using vyr::IniFile;
using vyrtest::readFile;
using vyrtest::TempDir;
using vyrtest::writeFile;
namespace fs = std::filesystem;

namespace {

// Fixed day handed to the configuration through hooks.today, so that the fallback of the update
// check, the day before, is a known date: 16 December 2026.
const sys_days kToday = sys_days(year{2026} / 12 / 17);

// Every persisted member as "name=value", so two configurations compare in
// one assertion and a difference names the member.
std::vector<std::string> describe(const TMainConfig &c)
{
    // A difference shows up just for what is pushed here. The trace level, the plug-in folder, the
    // joystick port and the language file are left out, so tests that depend on them compare those
    // members by name.
    std::vector<std::string> out;
    auto add = [&](const char *name, const std::string &value) {
        out.push_back(std::string(name) + "=" + value);
    };
    // Widening to long long lets one helper take the int and the bool members alike; a true bool
    // comes out as "1".
    auto num = [&](const char *name, long long value) { add(name, std::to_string(value)); };
    add("noQso", c.noQso);
    num("languageIndex", c.languageIndex);
    add("vocalFile", c.vocalFile);
    add("callerScreenVisible", c.callerScreenVisible);
    add("calledScreenVisible", c.calledScreenVisible);
    add("spectreScreenVisible", c.spectreScreenVisible);
    // Formatted without naming a format, so the text follows the user's locale. Both sides of a
    // comparison pass through the same call, which is why the locale cannot cause a difference.
    add("nextUpdateCheck", FormatConfigDate(c.nextUpdateCheck));
    num("volume", c.volume);
    num("balance", c.balance);
    num("balanceTexte", c.balanceTexte);
    num("width", c.width);
    num("height", c.height);
    num("left", c.left);
    num("top", c.top);
    add("textDir", c.textDir);
    add("wavesDir", c.wavesDir);
    add("configDir", c.configDir);
    add("logDir", c.logDir);
    add("vocalsDir", c.vocalsDir);
    add("speed", c.speed);
    add("kbdSpeed", c.kbdSpeed);
    num("interCharSpace", c.interCharSpace);
    num("interWordSpace", c.interWordSpace);
    num("riseTime", c.riseTime);
    num("iambicB", c.iambicB);
    num("paddleInv", c.paddleInv);
    num("paddleKey", c.paddleKey);
    num("stopPlayWKey", c.stopPlayWKey);
    num("toneFreq", c.toneFreq);
    num("serialKeyInput", c.serialKeyInput);
    num("keyInPort", c.keyInPort);
    num("keyInRts", c.keyInRts);
    num("keyInDtr", c.keyInDtr);
    num("key2Active", c.key2Active);
    num("key2Port", c.key2Port);
    num("key2Rts", c.key2Rts);
    num("key2Dtr", c.key2Dtr);
    num("key2Straight", c.key2Straight);
    num("keyOutPort", c.keyOutPort);
    num("keyOutSignal", c.keyOutSignal);
    num("keyOutPtt", c.keyOutPtt);
    num("midiInstrument", c.midiInstrument);
    num("midiInDevice", c.midiInDevice);
    add("paOutDevice", c.paOutDevice);
    add("outSampleRate", c.outSampleRate);
    add("outChannels", c.outChannels);
    add("paInDevice", c.paInDevice);
    add("inSampleRate", c.inSampleRate);
    const TStationData &s = c.station;
    // The first element names std::pair and so fixes the type of the whole list; the braced ones
    // after it convert to that type. Pointers are held so that the strings are not copied into the
    // list.
    for (auto [n, v] : {std::pair{"callSign", &s.callSign},
                        {"gd", &s.gd},
                        {"qth", &s.qth},
                        {"locator", &s.locator},
                        {"name", &s.name},
                        {"wx", &s.wx},
                        {"temp", &s.temp},
                        {"rig", &s.rig},
                        {"rigPower", &s.rigPower},
                        {"antenna", &s.antenna}})
        add((std::string("station.") + n).c_str(), *v);
    const TCorrespData &k = c.corresp;
    for (auto [n, v] :
         {std::pair{"callSign", &k.callSign}, {"name", &k.name}, {"qth", &k.qth}, {"locator", &k.locator}})
        add((std::string("corresp.") + n).c_str(), *v);
    // Memories are indexed from 0 but labelled from 1, so a failure in memories[10] is reported as
    // "memory Z11".
    for (size_t i = 0; i < c.memories.size(); ++i)
        add(("memory Z" + std::to_string(i + 1)).c_str(), c.memories[i]);
    // The key names can be fewer than the key memories; the "?" keeps the lookup inside
    // functionKeyNames in that case.
    for (size_t i = 0; i < c.functionKeyMemories.size(); ++i)
        add(("functionKey " + (i < c.functionKeyNames.size() ? c.functionKeyNames[i] : "?")).c_str(),
            c.functionKeyMemories[i]);
    return out; // activeLogId is written but never read back
}

// Gives each test its own data folder and records what the configuration asks and reports. The
// member dir has to stay declared before dataDir and exeDir, because members are initialised in
// order of declaration and both paths are built from it. Both end in a slash since file names are
// appended to them directly.
class ConfigTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string dataDir = (dir.path() / "data").string() + "/";
    std::string exeDir = (dir.path() / "bin").string() + "/";
    std::vector<std::string> questions;
    std::vector<std::string> errors;
    // Reply to the overwrite question. The hook reads it when the question comes, not when make()
    // runs, so a test can change it between two saves of one configuration.
    bool answer = true;

    // Creates the data folder alone. The program folder exeDir stays a mere path until a test
    // creates it.
    void SetUp() override { fs::create_directories(dataDir); }

    // Builds a configuration with nothing loaded yet. Its hooks capture the fixture, so copies of
    // the result go on reporting into the same questions and errors lists, and none may outlive
    // the test.
    TMainConfig make()
    {
        TMainConfig c;
        c.dataDir = dataDir;
        c.exeDir = exeDir;
        c.hooks.today = [] { return kToday; };
        c.hooks.shortDateFormat = [] { return std::string("%d/%m/%Y"); };
        // Echoes the message number, so a test can tell which message was requested: number 00013
        // arrives as "Overwrite 00013", and the caller adds the path behind it.
        c.hooks.messageText = [](const std::string &id) { return "Overwrite " + id; };
        c.hooks.confirm = [this](const std::string &q) {
            questions.push_back(q);
            return answer;
        };
        c.hooks.showError = [this](const std::string &e) { errors.push_back(e); };
        return c;
    }
    std::string mainFile() const { return dataDir + "vyrCw.ini"; }
    // Replaces the whole settings file with the given text, so that nothing of an earlier content
    // takes part in the next load.
    void writeMain(const std::string &text)
    {
        fs::create_directories(dataDir);
        writeFile(mainFile(), text);
    }
};

TEST_F(ConfigTest, FreshDataFolderGivesEveryDefaultAndCreatesFolders)
{
    TMainConfig c = make();
    c.ReloadConfig();

    // Starts from an untouched TMainConfig and applies the changes that a load makes without a
    // file: yesterday as the next check, folders below the data folder, and the function key
    // tables. Other differences from the declared defaults would fail the comparison.
    TMainConfig expected; // the defaults as declared
    expected.nextUpdateCheck = kToday - days{1};
    expected.textDir = dataDir + "Text";
    expected.wavesDir = dataDir + "Waves";
    expected.configDir = dataDir;
    expected.logDir = dataDir + "Logs";
    // The entry "..." takes index 0, so that the index of each other entry equals the number of
    // its key: F1 at 1, F12 at 12, 13 entries in all.
    expected.functionKeyNames = {"...", "F1", "F2", "F3",  "F4",  "F5", "F6",
                                 "F7",  "F8", "F9", "F10", "F11", "F12"};
    expected.functionKeyMemories = std::vector<std::string>(13, "0");
    EXPECT_EQ(describe(c), describe(expected));

    // The declared defaults themselves, spelled out once.
    EXPECT_EQ(c.noQso, "1");
    EXPECT_EQ(c.languageIndex, 0);
    EXPECT_EQ(c.vocalFile, "MaddoVocals.ini");
    EXPECT_EQ(c.volume, 500);
    EXPECT_EQ(c.width, 804);
    EXPECT_EQ(c.height, 624);
    EXPECT_EQ(c.speed, "18");
    EXPECT_EQ(c.kbdSpeed, "18");
    EXPECT_EQ(c.interCharSpace, 3);
    EXPECT_EQ(c.interWordSpace, 7);
    EXPECT_EQ(c.riseTime, 20);
    EXPECT_FALSE(c.iambicB);
    EXPECT_FALSE(c.paddleInv);
    EXPECT_TRUE(c.paddleKey);
    EXPECT_TRUE(c.stopPlayWKey);
    EXPECT_EQ(c.toneFreq, 700);
    EXPECT_EQ(c.serialKeyInput, 0);
    EXPECT_EQ(c.keyInPort, 1);
    EXPECT_EQ(c.keyInRts, 1);
    EXPECT_EQ(c.keyInDtr, 1);
    EXPECT_EQ(c.key2Active + c.key2Port + c.key2Rts + c.key2Dtr + c.key2Straight, 0);
    EXPECT_EQ(c.joyPort, 1);
    EXPECT_EQ(c.keyOutPort, 1);
    EXPECT_EQ(c.keyOutSignal, 1);
    EXPECT_EQ(c.keyOutPtt, 0);
    EXPECT_EQ(c.midiInstrument, 79);
    EXPECT_EQ(c.midiInDevice, 0);
    EXPECT_EQ(c.paOutDevice, "NULL");
    EXPECT_EQ(c.outSampleRate, "48000");
    EXPECT_EQ(c.outChannels, "1-2");
    EXPECT_EQ(c.paInDevice, "NULL");
    EXPECT_EQ(c.inSampleRate, "48000");
    EXPECT_EQ(c.station.callSign, "?");
    EXPECT_EQ(c.corresp.locator, "?");
    EXPECT_EQ(c.memories[0], "?");
    EXPECT_EQ(c.memories[1], "");
    EXPECT_EQ(c.memories[10], "?");
    EXPECT_EQ(c.traceLevel, 0);
    EXPECT_EQ(c.vocalsDir, "Vocals");
    EXPECT_EQ(c.pluginsDir, "Plugins");
    EXPECT_EQ(c.activeLogId, 0);
    EXPECT_EQ(c.languageFile, dataDir + "vyrCwL.ini");
    EXPECT_FALSE(c.configFromOtherFile);

    for (const char *sub : {"Text", "Waves", "Logs"})
        EXPECT_TRUE(fs::is_directory(dataDir + sub)) << sub;
    EXPECT_FALSE(fs::exists(mainFile())); // loading writes nothing

    // A later save writes the full folder paths.
    ASSERT_TRUE(c.SaveConfig(mainFile()));
    // Read through IniFile and with an empty default, because a reload by TMainConfig would fill
    // in a missing folder itself and hide that the key was not written.
    IniFile ini(mainFile());
    EXPECT_EQ(ini.ReadString("DefaultPathNames", "Textes", ""), dataDir + "Text");
    EXPECT_EQ(ini.ReadString("DefaultPathNames", "Waves", ""), dataDir + "Waves");
    EXPECT_EQ(ini.ReadString("DefaultPathNames", "Config", ""), dataDir);
    EXPECT_EQ(ini.ReadString("DefaultPathNames", "Log", ""), dataDir + "Logs");
    EXPECT_TRUE(questions.empty()); // a new file needs no question
}

// The text, wave and log folders named in the file are created on loading, while a missing
// configuration folder is kept as a path and left alone.
TEST_F(ConfigTest, NamedFoldersThatDoNotExistAreCreatedExceptConfig)
{
    std::string base = dir.path().string();
    // The text folder is two levels deep, with "t" missing as well, so the load has to create the
    // parents too.
    writeMain("[DefaultPathNames]\nTextes=" + base + "/t/x\nWaves=" + base + "/w\nLog=" + base +
              "/l\nConfig=" + base + "/c\n");
    TMainConfig c = make();
    c.ReloadConfig();
    EXPECT_TRUE(fs::is_directory(base + "/t/x"));
    EXPECT_TRUE(fs::is_directory(base + "/w"));
    EXPECT_TRUE(fs::is_directory(base + "/l"));
    EXPECT_FALSE(fs::exists(base + "/c"));
    EXPECT_EQ(c.configDir, base + "/c");
}

// Where a value here differs from the declared default, a key dropped by a save or a load comes
// back as the default and shows in describe(); volume 250, for instance, would return as 500. The
// argument is taken by value, so the caller's configuration stays as it was.
TMainConfig everythingChanged(TMainConfig c)
{
    c.noQso = "42";
    c.languageIndex = 6;
    c.vocalFile = "TorvelVocals.ini";
    c.callerScreenVisible = "0";
    c.calledScreenVisible = "0";
    c.spectreScreenVisible = "0";
    c.nextUpdateCheck = sys_days(year{2027} / 2 / 28);
    c.volume = 250;
    c.balance = -700;
    c.balanceTexte = 300;
    // Both sizes have to lie above the defaults of 804 and 624, since a load ignores smaller ones
    // and the round trip would then fail.
    c.width = 1000;
    c.height = 700;
    c.left = -20;
    c.top = 33;
    c.textDir = c.dataDir + "MyText";
    c.wavesDir = c.dataDir + "MyWaves";
    c.configDir = c.dataDir + "MyConf";
    c.logDir = c.dataDir + "MyLogs";
    c.vocalsDir = "Voices";
    c.speed = "25";
    c.kbdSpeed = "31";
    c.interCharSpace = 4;
    c.interWordSpace = 9;
    c.riseTime = 55;
    c.iambicB = true;
    c.paddleInv = true;
    c.paddleKey = false;
    c.stopPlayWKey = false;
    c.toneFreq = 612;
    c.serialKeyInput = 0;
    c.keyInPort = 3;
    c.keyInRts = 0;
    c.keyInDtr = 0;
    c.key2Active = 1;
    c.key2Port = 4;
    c.key2Rts = 1;
    c.key2Dtr = 1;
    c.key2Straight = 1;
    c.keyOutPort = 5;
    c.keyOutSignal = 2;
    c.keyOutPtt = 1;
    c.midiInstrument = 12;
    c.midiInDevice = 2;
    c.paOutDevice = "ALSA:default";
    c.outSampleRate = "44100";
    c.outChannels = "3-4";
    c.paInDevice = "ALSA:hw:1,0";
    c.inSampleRate = "22050";
    // The single bytes E9 and EB are accented letters in Windows-1252 and not valid UTF-8 here.
    // They have to pass through the file as raw bytes, without conversion.
    c.station = {"F4ABC", "GE", "Caf\xE9 town", "JN18", "Jo\xEBl", "SUNNY", "21", "FT-817", "5 W", "Dipole"};
    c.corresp = {"DL1XYZ", "Hans", "Berlin", "JO62"};
    // Indexes 0, 4, 5, 9 and 10 are stored in one key with their line breaks escaped, others in
    // numbered keys such as Memo1L0. "L0\n\nL2" has an empty line in the middle, which must not
    // end the reading, and index 7 is empty and so writes no line at all.
    c.memories = {"CQ CQ\nDE %CALLSIGN\nK",
                  "L0\n\nL2",
                  "one line",
                  "a\nb\nc\nd",
                  "free\nform",
                  "single",
                  "R0\nR1",
                  "",
                  "x",
                  "two\nlines",
                  "last \xE9"};
    c.functionKeyNames = {"...", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12"};
    // Indexes match functionKeyNames: F1 plays Z1, F3 plays Z2, F5 plays Z3 and F11 plays Z11; "0"
    // stands for the remaining entries.
    c.functionKeyMemories = {"0", "Z1", "0", "Z2", "0", "Z3", "0", "0", "0", "0", "0", "Z11", "0"};
    c.activeLogId = 7;
    return c;
}

// The settings and the memories reach the main file through the one writer.
TEST_F(ConfigTest, SettingsAndMemoriesGoThroughTheOneWriter)
{
    // The helper calls each entry with a folder of its choice, and the file named in the entry has
    // to be written there. That is why both lambdas set dataDir again after make(), which had
    // pointed it at the fixture's folder.
    const vyrtest::TReplaceCheck checks[] = {
        {"settings", "vyrCw.ini",
         [this](const std::string &folder) {
             TMainConfig c = make();
             c.dataDir = folder;
             return c.SaveConfig(folder + "vyrCw.ini");
         }},
        {"memories", "vyrCw.ini",
         [this](const std::string &folder) {
             TMainConfig c = make();
             c.dataDir = folder;
             c.memories[1] = "QRZ? de Q0AAA";
             return c.SaveMemosToMainFile(true, true);
         }},
    };
    for (const auto &c : checks)
        vyrtest::ExpectReplacedLikeTheWriter(c);
    EXPECT_TRUE(errors.empty());
}

// Saves changed values, loads them into a new configuration and compares, then saves again and
// compares the bytes. The second comparison catches a value that reads back equal but is written
// in a different form.
TEST_F(ConfigTest, SaveAndReloadRoundTripsEveryKey)
{
    TMainConfig c = everythingChanged(make());
    ASSERT_TRUE(c.SaveConfig(mainFile()));
    TMainConfig back = make();
    back.left = 999; // must come from the file
    back.ReloadConfig();
    EXPECT_EQ(describe(back), describe(c));
    EXPECT_EQ(back.activeLogId, 0); // the database says which log is active
    // The load left the log number at 0, and the save writes it to Logs/Selected. Without this
    // line the second file would hold 0 instead of 7 and differ from the first.
    back.activeLogId = c.activeLogId;

    // And a second save of what was read writes the same file.
    std::string first = readFile(mainFile());
    ASSERT_TRUE(back.SaveConfig(mainFile()));
    EXPECT_EQ(readFile(mainFile()), first);

    // Every key that the settings own is in the file.
    IniFile ini(mainFile());
    const char *keys[][2] = {
        {"General", "NoQSO"},
        {"General", "Lang"},
        {"General", "VocalFile"},
        {"General", "CallerScreenVisible"},
        {"General", "NextUpdateCheck"},
        {"General", "BalanceTexte"},
        {"General", "Top"},
        {"DefaultPathNames", "Vocals"},
        {"ManipParam", "Speed"},
        {"ManipParam", "2ndKeyerStraight"},
        {"ManipParam", "Manip_Out_Com_Ptt"},
        {"Midi", "MidiInDevice"},
        {"Sound", "InSampleRate"},
        {"User", "Antenna"},
        {"Corresp", "Locator"},
        {"Caller", "Cq"},
        {"Caller", "Memo3L3"},
        {"Answer", "MemoR1L1"},
        {"Answer", "Libre2"},
        {"FunctionKeys", "F12"},
        {"Logs", "Selected"},
    };
    for (auto &k : keys)
        EXPECT_TRUE(ini.ValueExists(k[0], k[1])) << k[0] << " " << k[1];
    // Languages are stored by their letters and not by their index: index 6 is written as PO.
    EXPECT_EQ(ini.ReadString("General", "Lang", ""), "PO");
    // In the file the line break is a backslash followed by the letter n, hence the doubled
    // backslash in the expected text.
    EXPECT_EQ(ini.ReadString("Caller", "Cq", ""), "CQ CQ\\nDE %CALLSIGN\\nK");
    EXPECT_FALSE(ini.ValueExists("Answer", "MemoR2L0")); // an empty memory has no lines
    EXPECT_EQ(ini.ReadInteger("Logs", "Selected", 0), 7);
}

// An empty device, rate or channel text is not stored as empty: the save puts the default in its
// place, both in the file and in the member, so the two agree afterwards.
TEST_F(ConfigTest, EmptySoundMembersAreSavedAsTheirDefaults)
{
    TMainConfig c = make();
    c.paOutDevice = c.outSampleRate = c.outChannels = c.paInDevice = c.inSampleRate = "";
    ASSERT_TRUE(c.SaveConfig(mainFile()));
    IniFile ini(mainFile());
    EXPECT_EQ(ini.ReadString("Sound", "DefaultPaSoundCard", ""), "NULL");
    EXPECT_EQ(ini.ReadString("Sound", "OutSampleRate", ""), "48000");
    EXPECT_EQ(ini.ReadString("Sound", "OutChannels", ""), "1-2");
    EXPECT_EQ(ini.ReadString("Sound", "DefaultPaInSoundCard", ""), "NULL");
    EXPECT_EQ(ini.ReadString("Sound", "InSampleRate", ""), "48000");
    EXPECT_EQ(c.outChannels, "1-2"); // the member takes the default too
}

// Runs each single-key writer against a full settings file and then compares the file line by line
// with its earlier text, so that a lost, moved or duplicated line is found as well as a wrong
// value.
TEST_F(ConfigTest, SingleKeyWritersChangeOnlyTheirKey)
{
    TMainConfig saved = everythingChanged(make());
    ASSERT_TRUE(saved.SaveConfig(mainFile()));
    const std::string before = readFile(mainFile());

    // The function gets the configuration as const: these writers change the file and leave the
    // members as they are. The expected text is the raw value in the file, so true is expected as
    // "1".
    struct Row {
        const char *what;
        std::function<bool(const TMainConfig &)> write;
        const char *section;
        const char *key;
        const char *expected;
    } rows[] = {
        {"text", [](auto &c) { return c.WriteConfigString("User", "RigPower", "100 W"); }, "User", "RigPower",
         "100 W"},
        {"text with default, given",
         [](auto &c) { return c.WriteConfigStringDef("Sound", "OutChannels", "5-6", "1-2"); }, "Sound",
         "OutChannels", "5-6"},
        {"text with default, empty",
         [](auto &c) { return c.WriteConfigStringDef("Sound", "OutSampleRate", "", "48000"); }, "Sound",
         "OutSampleRate", "48000"},
        {"integer", [](auto &c) { return c.WriteConfigInteger("General", "Volume", -5); }, "General",
         "Volume", "-5"},
        {"boolean", [](auto &c) { return c.WriteConfigBool("ManipParam", "PaddleKey", true); }, "ManipParam",
         "PaddleKey", "1"},
        {"date",
         [](auto &c) {
             // Passes through the hook's format, day first, so 16 January 2027 is stored as
             // 16/01/2027.
             return c.WriteConfigDate("General", "NextUpdateCheck", sys_days(year{2027} / 1 / 16));
         },
         "General", "NextUpdateCheck", "16/01/2027"},
        {"key written in another case keeps its place",
         [](auto &c) { return c.WriteConfigInteger("logs", "SELECTED", 3); }, "Logs", "Selected", "3"},
    };
    for (const Row &r : rows) {
        // Puts the same text back before each row, so no row sees the change of the one before it.
        writeFile(mainFile(), before);
        TMainConfig c = make();
        ASSERT_TRUE(r.write(c)) << r.what;
        std::string after = readFile(mainFile());
        EXPECT_EQ(IniFile(mainFile()).ReadString(r.section, r.key, ""), r.expected) << r.what;
        // Same lines, in the same order, except the one written.
        IniFile a = IniFile::FromText(before), b = IniFile::FromText(after);
        EXPECT_EQ(a.ReadSections(), b.ReadSections()) << r.what;
        for (const std::string &s : a.ReadSections()) {
            // Equal counts show that the key was replaced in place. A writer that compared names
            // by letter case would add a second line for "SELECTED", and the count would grow by
            // one.
            std::vector<std::string> va = a.ReadSectionValues(s), vb = b.ReadSectionValues(s);
            ASSERT_EQ(va.size(), vb.size()) << r.what << " " << s;
            for (size_t i = 0; i < va.size(); ++i) {
                if (va[i] != vb[i]) {
                    // The value begins after the first "=" of the line: "RigPower=100 W" gives
                    // "100 W". A line that changed without being the target would hold some other
                    // value and fail here.
                    EXPECT_EQ(vb[i].substr(vb[i].find('=') + 1), r.expected)
                        << r.what << " changed " << va[i];
                }
            }
        }
    }

    // A key that is not there yet goes to the end of its section.
    writeFile(mainFile(), before);
    // The new configuration has loaded nothing, which shows that a single key can be written
    // without a load first.
    TMainConfig c = make();
    ASSERT_TRUE(c.WriteConfigString("General", "Brand", "new"));
    EXPECT_EQ(IniFile(mainFile()).ReadSection("General").back(), "Brand");
}

TEST_F(ConfigTest, SingleKeyWritersGoToTheMainFileAfterALoadFromAnother)
{
    std::string other = dir.file("other.ini");
    writeFile(other, "[General]\nVolume=10\n");
    TMainConfig c = make();
    ASSERT_TRUE(c.LoadConfigFrom([&] { return std::optional<std::string>(other); }));
    EXPECT_EQ(c.volume, 10);
    EXPECT_TRUE(c.configFromOtherFile);
    ASSERT_TRUE(c.WriteConfigInteger("General", "Volume", 20));
    EXPECT_EQ(IniFile(mainFile()).ReadInteger("General", "Volume", 0), 20);
    EXPECT_EQ(IniFile(other).ReadInteger("General", "Volume", 0), 10);
}

TEST_F(ConfigTest, SingleKeyWriterReportsAFileThatCannotBeWritten)
{
    fs::create_directories(dir.path() / "plain");
    TMainConfig c = make();
    // A regular file stands where the data folder should be, so no path below it can be created.
    // Unlike a read-only folder, this fails for root as well.
    c.dataDir = dir.file("notafolder") + "/";
    writeFile(dir.file("notafolder"), "x");
    EXPECT_FALSE(c.WriteConfigString("General", "Lang", "FR"));
    EXPECT_FALSE(c.WriteConfigInteger("General", "Volume", 1));
    EXPECT_EQ(readFile(dir.file("notafolder")), "x");
}

// Cases where the settings file exists already and the save has to ask. Yes writes a new file, no
// writes into the old one; save() runs either and hands back the resulting text.
class OverwriteQuestion : public ConfigTest {
protected:
    // One sample of each kind of content: a comment, a key and a section that the settings do not
    // know, keys that are read but that no save writes, a plug-in list with a repeated name, and a
    // four-line memory with one line present twice.
    const std::string oldFile = "; my notes\n"
                                "[General]\nVolume=1\nMine=keep me?\n"
                                "[Debug]\nTrace=1\n"
                                "[DefaultPathNames]\nPlugins=MyPlugins\n"
                                "[PluginList]\nfirst=a.so\nsecond=b.so\nfirst=c.so\n"
                                "[ManipParam]\nManip_Joy_Port=2\n"
                                "[Extra]\nFoo=bar\n"
                                "[Caller]\nMemo1L0=old\nMemo1L1=old\nMemo1L2=old\nMemo1L1=twice\nMemo1L3=old\n";

    void SetUp() override
    {
        ConfigTest::SetUp();
        writeMain(oldFile);
    }
    // The configuration is not loaded first, so it holds the defaults: the file's Volume=1 has to
    // become 500. Memory 1 shrinks to a single line, which makes the old lines Memo1L1 to Memo1L3
    // stale.
    std::string save(bool yes)
    {
        answer = yes;
        TMainConfig c = make();
        c.memories[1] = "new";
        EXPECT_TRUE(c.SaveConfig(mainFile()));
        return readFile(mainFile());
    }
};

TEST_F(OverwriteQuestion, IsAskedWithTheMessageAndThePath)
{
    save(true);
    ASSERT_EQ(questions.size(), 1u);
    // The text is made of the hook's echo of message 00013, a separator and the full path of the
    // file to be replaced.
    EXPECT_EQ(questions[0], "Overwrite 00013 : " + mainFile());
}

TEST_F(OverwriteQuestion, NoWritesIntoTheFileAndKeepsEveryOtherKey)
{
    IniFile ini = IniFile::FromText(save(false));
    EXPECT_EQ(ini.ReadInteger("General", "Volume", 0), TMainConfig::kDefaultVolume);
    EXPECT_EQ(ini.ReadString("General", "Mine", ""), "keep me?");
    EXPECT_EQ(ini.ReadString("Extra", "Foo", ""), "bar");
    EXPECT_EQ(ini.ReadString("Debug", "Trace", ""), "1");
    EXPECT_EQ(ini.ReadString("DefaultPathNames", "Plugins", ""), "MyPlugins");
    EXPECT_EQ(ini.ReadString("ManipParam", "Manip_Joy_Port", ""), "2");
    // The name "first" occurs twice and both entries have to survive in order, so the list is
    // compared as raw lines; a lookup by name could not tell the two apart.
    EXPECT_EQ(ini.ReadSectionValues("PluginList"),
              (std::vector<std::string>{"first=a.so", "second=b.so", "first=c.so"}));
    EXPECT_NE(ini.Text().find("; my notes"), std::string::npos);
    // The shrunk memory leaves no stale lines.
    EXPECT_EQ(ini.ReadSection("Caller")[1], "Memo1L0");
    // The old file held this key twice, so removing one occurrence would not be enough. A line
    // left over would be read as the second line of the memory.
    EXPECT_FALSE(ini.ValueExists("Caller", "Memo1L1"));
}

// With yes the file is built from the settings alone, so unknown keys and comments go. Keys that
// are read but not written by a save are carried over, because otherwise the answer would silently
// reset the trace, the plug-ins and the joystick port.
TEST_F(OverwriteQuestion, YesWritesANewFileThatKeepsOnlyTheKeysNothingElseWrites)
{
    IniFile ini = IniFile::FromText(save(true));
    EXPECT_EQ(ini.ReadInteger("General", "Volume", 0), TMainConfig::kDefaultVolume);
    EXPECT_FALSE(ini.ValueExists("General", "Mine"));
    EXPECT_FALSE(ini.SectionExists("Extra"));
    EXPECT_EQ(ini.Text().find("; my notes"), std::string::npos);
    EXPECT_EQ(ini.ReadString("Debug", "Trace", ""), "1");
    EXPECT_EQ(ini.ReadString("DefaultPathNames", "Plugins", ""), "MyPlugins");
    // The joystick port is read but written by nobody, like the two above.
    EXPECT_EQ(ini.ReadString("ManipParam", "Manip_Joy_Port", ""), "2");
    EXPECT_EQ(ini.ReadSectionValues("PluginList"),
              (std::vector<std::string>{"first=a.so", "second=b.so", "first=c.so"}));
    EXPECT_EQ(ini.ReadString("Caller", "Memo1L0", ""), "new");
    EXPECT_FALSE(ini.ValueExists("Caller", "Memo1L1"));
}

TEST_F(OverwriteQuestion, YesOnAFileWithoutThoseKeysAddsNone)
{
    // Replaces the rich file that SetUp wrote. Keys are carried over when present and not
    // invented: a section that appeared here would turn a default into a stored setting.
    writeMain("[General]\nVolume=1\n");
    IniFile ini = IniFile::FromText(save(true));
    EXPECT_FALSE(ini.SectionExists("PluginList"));
    EXPECT_FALSE(ini.SectionExists("Debug"));
    EXPECT_FALSE(ini.ValueExists("DefaultPathNames", "Plugins"));
    EXPECT_FALSE(ini.ValueExists("ManipParam", "Manip_Joy_Port"));
}

// What is not a regular file is refused before anything opens it (a pipe
// held the window until something wrote into it), whatever the answer would be.
TEST_F(OverwriteQuestion, WhatIsNotARegularFileIsRefusedBeforeItIsOpened)
{
    const std::string pipe = dir.file("pipe.ini"), link = dir.file("link.ini");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    ASSERT_EQ(symlink(pipe.c_str(), link.c_str()), 0);
    // The settings path itself becomes the folder of the first row, so its file has to be removed
    // before the folder can take the name.
    fs::remove(mainFile());
    fs::create_directories(mainFile());
    const struct {
        const char *what;
        std::string path;
    } rows[] = {{"a folder", mainFile()}, {"a pipe", pipe}, {"a link to a pipe", link}, {"a device", "/dev/null"}};
    // Both answers are tried on each path, and no question may be recorded: the refusal comes
    // before the question. The link row shows that the kind is judged by the link's target, and
    // afterwards the link and the pipe still have to be there.
    for (const auto &r : rows) {
        for (bool yes : {true, false}) {
            errors.clear();
            questions.clear();
            answer = yes;
            TMainConfig c = make();
            EXPECT_FALSE(c.SaveConfig(r.path)) << r.what;
            EXPECT_EQ(errors, std::vector<std::string>{"Overwrite 00430 : " + r.path}) << r.what;
            EXPECT_TRUE(questions.empty()) << r.what;
        }
    }
    EXPECT_TRUE(fs::is_directory(mainFile()));
    EXPECT_TRUE(fs::is_fifo(pipe));
    EXPECT_TRUE(fs::is_symlink(link));
}

TEST_F(OverwriteQuestion, ReadOnlyFolderIsReportedAndTheOldFileStays)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    // Mode 0500 lets the folder be read and entered, but no name in it can be created or replaced.
    // The old file itself stays writable, so a save that wrote directly into it would succeed and
    // be noticed.
    ASSERT_EQ(chmod(dataDir.c_str(), 0500), 0);
    for (bool yes : {true, false}) {
        answer = yes;
        TMainConfig c = make();
        EXPECT_FALSE(c.SaveConfig(mainFile()));
    }
    // Given back before the checks, so that the file can be compared and the temporary folder
    // removed even when an expectation fails.
    chmod(dataDir.c_str(), 0700);
    EXPECT_EQ(errors.size(), 2u);
    EXPECT_EQ(readFile(mainFile()), oldFile);
}

// "Load from", "Save" (which then asks for a file) to a new file, "Load from"
// that file: every setting comes back. The copy lost the keys that no save
// writes: the trace, the plug-in folder, the joystick port and the plug-ins.
TEST_F(ConfigTest, ACopyWrittenAfterALoadFromGivesEverySettingBack)
{
    // The value 3 marks the main file. It has to be unchanged at the end, because after a load
    // from elsewhere the save command goes to the chosen file.
    writeMain("[General]\nVolume=3\n");
    const std::string loaded = dir.file("loaded.ini"), copy = dir.file("copy.ini");
    writeFile(loaded, "[General]\nVolume=120\nLang=DE\n"
                      "[Debug]\nTrace=1\n"
                      "[DefaultPathNames]\nPlugins=MyPlugins\n"
                      "[ManipParam]\nManip_Joy_Port=2\nSpeed=27\n"
                      "[PluginList]\nfirst=a.so\nsecond=\nfirst=c.so\n"
                      "[Caller]\nMemo1L0=CQ\nMemo1L1=NOT_FOUND\nMemo1L2=K\n");
    using Loaded = std::vector<std::pair<std::string, std::string>>;
    // Loads the main file first and the chosen file second, as a user would. The plug-in list is
    // emptied in between, since the first load may call the hook too, and what is compared should
    // come from the chosen file alone.
    const auto load = [&](const std::string &path, Loaded &plugins) {
        TMainConfig c = make();
        c.hooks.loadPlugin = [&](const std::string &name, const std::string &lib) { plugins.emplace_back(name, lib); };
        c.ReloadConfig();
        plugins.clear();
        EXPECT_TRUE(c.LoadConfigFrom([&] { return std::optional<std::string>(path); })) << path;
        return c;
    };
    Loaded first, again;
    TMainConfig c = load(loaded, first);
    // An entry with an empty value counts as an entry, and so does a repeated name, which makes
    // three.
    ASSERT_EQ(first.size(), 3u);
    ASSERT_TRUE(c.SaveConfigCommand([&] { return std::optional<std::string>(copy); }));
    EXPECT_TRUE(questions.empty()); // a new file
    EXPECT_EQ(readFile(mainFile()), "[General]\nVolume=3\n");

    TMainConfig back = load(copy, again);
    EXPECT_EQ(describe(back), describe(c));
    // Compares the names and paths that reached the plug-in hook, in order, so a copy that dropped
    // or sorted entries would differ.
    EXPECT_EQ(again, first);
    EXPECT_EQ(back.traceLevel, 1);
    EXPECT_EQ(back.pluginsDir, "MyPlugins");
    EXPECT_EQ(back.joyPort, 2);
    EXPECT_EQ(back.memories[1], "CQ\nNOT_FOUND\nK");
    EXPECT_EQ(IniFile(copy).ReadSectionValues("PluginList"),
              (std::vector<std::string>{"first=a.so", "second=", "first=c.so"}));

    // A loaded file without those keys gives a copy without them.
    TMainConfig plain = make();
    plain.ReloadConfig();
    const std::string plainCopy = dir.file("plain copy.ini");
    ASSERT_TRUE(plain.SaveConfigAs([&] { return std::optional<std::string>(plainCopy); }));
    IniFile ini(plainCopy);
    EXPECT_FALSE(ini.SectionExists("PluginList"));
    EXPECT_FALSE(ini.SectionExists("Debug"));
    EXPECT_FALSE(ini.ValueExists("DefaultPathNames", "Plugins"));
    EXPECT_FALSE(ini.ValueExists("ManipParam", "Manip_Joy_Port"));
}

// Settings files as other editors save them load whole: with a byte-order
// mark (the first section was lost), with CR-only line ends, or with both.
TEST_F(ConfigTest, FilesAsEditorsSaveThemLoadWhole)
{
    const std::string lf = "[General]\nVolume=120\nLang=FR\nWidth=900\n"
                           "[User]\nCallSign=F1ABC\n"
                           "[Caller]\nMemo1L0=CQ\nMemo1L1=NOT_FOUND\nMemo1L2=K\n";
    // Replaces line feeds by carriage returns one for one, which leaves no line feed in the file;
    // a reader that splits on line feeds alone would see one long line.
    const auto crOnly = [](std::string t) {
        std::replace(t.begin(), t.end(), '\n', '\r');
        return t;
    };
    const auto crlf = [](const std::string &t) {
        std::string out;
        for (char ch : t)
            out += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
        return out;
    };
    // The UTF-8 byte-order mark. Left in place it would stand before "[General]", the first line
    // would no longer begin with a bracket, and Volume, Lang and Width would be lost.
    const std::string bom = "\xEF\xBB\xBF";
    writeMain(lf);
    TMainConfig plain = make();
    // The plain line-feed version serves as the reference for all rows; its two asserts make sure
    // that the reference itself was read and is not just a set of defaults.
    plain.ReloadConfig();
    ASSERT_EQ(plain.volume, 120);
    ASSERT_EQ(plain.memories[1], "CQ\nNOT_FOUND\nK");
    const struct {
        const char *what;
        std::string text;
    } rows[] = {
        {"byte-order mark", bom + lf},
        {"byte-order mark, CR LF lines", bom + crlf(lf)},
        {"CR-only lines", crOnly(lf)},
        {"byte-order mark, CR-only lines", bom + crOnly(lf)},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        const std::string chosen = dir.file("edited.ini");
        writeFile(chosen, r.text);
        TMainConfig c = make();
        ASSERT_TRUE(c.LoadConfigFrom([&] { return std::optional<std::string>(chosen); }));
        EXPECT_EQ(describe(c), describe(plain));
        // A save over the file keeps every line of the memory.
        answer = false;
        // The answer no makes the save write into the edited text, so keys and numbered memory
        // lines have to be found under these line ends and this mark as well. A line that was
        // missed would show up after the reload.
        ASSERT_TRUE(c.SaveConfig(chosen));
        TMainConfig back = make();
        ASSERT_TRUE(back.LoadConfigFrom([&] { return std::optional<std::string>(chosen); }));
        EXPECT_EQ(describe(back), describe(plain));
    }
}

TEST_F(ConfigTest, LoadTable)
{
    // Each row is a whole settings file and a check on what was loaded. They pin the rules for odd
    // input: a size counts above the default only, so 700 keeps 804 and 805 is taken; an
    // impossible date becomes yesterday; numbered lines end at the first gap, so L0 and L2 without
    // L1 give one line.
    struct Row {
        const char *what;
        std::string file;
        std::function<bool(const TMainConfig &)> check;
    } rows[] = {
        {"Lang English reads as EN", "[General]\nLang=English\n",
         [](auto &c) { return c.languageIndex == 0; }},
        {"Lang PO", "[General]\nLang=PO\n", [](auto &c) { return c.languageIndex == 6; }},
        {"Lang FR", "[General]\nLang=FR\n", [](auto &c) { return c.languageIndex == 1; }},
        {"Lang in lower case is unknown", "[General]\nLang=fr\n",
         [](auto &c) { return c.languageIndex == 0; }},
        {"Width 700 keeps 804", "[General]\nWidth=700\nHeight=500\n",
         [](auto &c) { return c.width == 804 && c.height == 624; }},
        {"Width 805 is applied", "[General]\nWidth=805\nHeight=625\n",
         [](auto &c) { return c.width == 805 && c.height == 625; }},
        {"Width 1000 is applied", "[General]\nWidth=1000\n", [](auto &c) { return c.width == 1000; }},
        {"Left and Top absent keep the window", "[General]\n",
         [](auto &c) { return c.left == 55 && c.top == 66; }},
        {"Left and Top always applied", "[General]\nLeft=-3\nTop=0\n",
         [](auto &c) { return c.left == -3 && c.top == 0; }},
        {"date in day/month/year", "[General]\nNextUpdateCheck=05/01/2027\n",
         [](auto &c) { return c.nextUpdateCheck == sys_days(year{2027} / 1 / 5); }},
        {"date of an older file in year-month-day", "[General]\nNextUpdateCheck=2027-01-05\n",
         [](auto &c) { return c.nextUpdateCheck == sys_days(year{2027} / 1 / 5); }},
        {"impossible date gives yesterday", "[General]\nNextUpdateCheck=31/02/2027\n",
         [](auto &c) { return c.nextUpdateCheck == kToday - days{1}; }},
        {"garbage date gives yesterday", "[General]\nNextUpdateCheck=soon\n",
         [](auto &c) { return c.nextUpdateCheck == kToday - days{1}; }},
        {"hex integer", "[ManipParam]\nFreq=0x2BC\n", [](auto &c) { return c.toneFreq == 700; }},
        {"garbage integer", "[ManipParam]\nFreq=loud\nRiseTime=\n",
         [](auto &c) { return c.toneFreq == 700 && c.riseTime == 20; }},
        {"boolean non-zero is true", "[ManipParam]\niambicB=5\nPaddleKey=0\n",
         [](auto &c) { return c.iambicB && !c.paddleKey; }},
        {"speed text kept as text", "[ManipParam]\nSpeed=fast\n",
         [](auto &c) { return c.speed == "fast" && TMainConfig::SpeedValue(c.speed) == 18; }},
        {"F3 Z2, F13 ignored", "[FunctionKeys]\nF3=Z2\nF13=Z5\n",
         [](auto &c) {
             // F3 lands at index 3 because "..." holds index 0. F13 has no place in the table,
             // which stays at 13 entries ending with F12.
             return c.functionKeyMemories.size() == 13 && c.functionKeyMemories[3] == "Z2" &&
                    c.functionKeyNames[12] == "F12";
         }},
        {"trace level", "[Debug]\nTrace=1\n", [](auto &c) { return c.traceLevel == 1; }},
        {"keys before any section are not read", "Volume=5\n[General]\n",
         [](auto &c) { return c.volume == 500; }},
        {"memory with line breaks", "[Caller]\nCq=A\\nB\\n\nLibre2=x\\ny\n",
         [](auto &c) { return c.memories[0] == "A\nB\n" && c.memories[5] == "x\ny"; }},
        {"numbered lines stop at a gap", "[Answer]\nMemoR1L0=a\nMemoR1L2=c\n",
         [](auto &c) { return c.memories[6] == "a"; }},
        {"a NOT_FOUND line is a line like any other", "[Caller]\nMemo2L0=a\nMemo2L1=NOT_FOUND\nMemo2L2=c\n",
         [](auto &c) { return c.memories[2] == "a\nNOT_FOUND\nc"; }},
        {"empty numbered line kept", "[Caller]\nMemo3L0=\nMemo3L1=b\n",
         [](auto &c) { return c.memories[3] == "\nb"; }},
    };
    for (const Row &r : rows) {
        writeMain(r.file);
        TMainConfig c = make();
        // The window position has no fixed default: absent keys leave the members as they were.
        // The values 55 and 66 are set before the load so that this can be seen, and the -3 and 0
        // of another row show that low values are taken.
        c.left = 55;
        c.top = 66;
        c.ReloadConfig();
        EXPECT_TRUE(r.check(c)) << r.what;
    }
}

// A one-value memory keeps in its one line whatever was typed: a backslash
// then "n" stays two characters, a line break stays a line break.
TEST_F(ConfigTest, OneValueMemoriesReadBackAsTyped)
{
    // The difficulty is that a line break is stored as a backslash and n, the same two characters
    // a user can type. These texts place backslashes before n, before a real break, before other
    // letters and at the end, where a wrong escape would merge or split characters.
    const char *typed[] = {
        "QRZ? \\n de",     // a typed backslash and n
        "QRZ? \n de",      // a line break
        "C:\\temp\\x",     // backslashes before other letters
        "a\\\nb",          // a backslash at the end of a line
        "ends \\",         // a backslash at the end
        "\\\\n and \\\\",  // two backslashes before n, and at the end
        "\\\n\\n\\\\\n\n", // all of them, and an empty last line
    };
    for (const char *t : typed) {
        SCOPED_TRACE(t);
        TMainConfig c = make();
        // The indexes of the memories that are kept in a single key. The messages print z + 1, so
        // index 4 is reported as Z5.
        for (const int z : {0, 4, 5, 9, 10})
            c.memories[static_cast<std::size_t>(z)] = t;
        // Removes the file of the previous text, so the save starts from nothing and no overwrite
        // question is involved.
        unlink(mainFile().c_str());
        ASSERT_TRUE(c.SaveConfig(mainFile()));
        TMainConfig back = make();
        back.ReloadConfig();
        for (const int z : {0, 4, 5, 9, 10})
            EXPECT_EQ(back.memories[static_cast<std::size_t>(z)], t) << "Z" << z + 1;
        // The closing's own write of the memories, over the same file.
        for (const int z : {0, 4, 5, 9, 10})
            c.memories[static_cast<std::size_t>(z)] = std::string(t) + "!";
        // The added "!" makes the texts differ from those just saved, so a write that did nothing
        // would be noticed. It also moves a final backslash into the middle: "ends \" becomes
        // "ends \!".
        ASSERT_TRUE(c.SaveMemosToMainFile(true, true));
        back.ReloadConfig();
        for (const int z : {0, 4, 5, 9, 10})
            EXPECT_EQ(back.memories[static_cast<std::size_t>(z)], std::string(t) + "!") << "Z" << z + 1;
    }
}

// Files written before backslashes were escaped read as they did, and a
// text whose backslashes need no escape is written as those files hold it.
TEST_F(ConfigTest, OneValueMemoriesOfOlderFilesReadAsBefore)
{
    // The first text is the raw value in the file, the second what the memory holds after loading.
    // Just the backslash before n changes; "\t" in "C:\temp" stays two characters and is not taken
    // for a tab.
    struct Row {
        const char *stored, *read;
    } rows[] = {
        {"QRZ? \\n de", "QRZ? \n de"},    // a line break
        {"C:\\temp \\x", "C:\\temp \\x"}, // a lone backslash before anything else
        {"50\\% off\\", "50\\% off\\"},   // and at the end
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.stored);
        writeMain(std::string("[Caller]\nCq=") + r.stored + "\n");
        TMainConfig c = make();
        c.ReloadConfig();
        EXPECT_EQ(c.memories[0], r.read);
        // Writes the memory back and expects the very text the file began with, so older files are
        // not rewritten in a new form without need.
        ASSERT_TRUE(c.SaveMemosToMainFile(true, false));
        EXPECT_EQ(IniFile(mainFile()).ReadString("Caller", "Cq", ""), r.stored);
    }
}

TEST_F(ConfigTest, NumberedMemoryKeysFollowTheLines)
{
    TMainConfig c = make();
    // Three lines with an empty one between them become L0=CQ, L1 with an empty value and L2=TEST.
    // The empty key has to be written, since reading stops at the first missing number and TEST
    // would be lost.
    c.memories[1] = "CQ\n\nTEST";
    ASSERT_TRUE(c.SaveConfig(mainFile()));
    IniFile ini(mainFile());
    // The default "?" separates a missing key from an empty one: Memo1L1 has to give an empty
    // text, and "?" would mean it was not written.
    EXPECT_EQ(ini.ReadString("Caller", "Memo1L0", "?"), "CQ");
    EXPECT_EQ(ini.ReadString("Caller", "Memo1L1", "?"), "");
    EXPECT_EQ(ini.ReadString("Caller", "Memo1L2", "?"), "TEST");
    TMainConfig back = make();
    back.ReloadConfig();
    EXPECT_EQ(back.memories[1], "CQ\n\nTEST");

    answer = false; // write into the same file
    // Going from three lines to one has to remove L1 and L2. If they stayed, the next load would
    // append them and give "ONE", an empty line and "TEST".
    c.memories[1] = "ONE";
    ASSERT_TRUE(c.SaveConfig(mainFile()));
    IniFile after(mainFile());
    EXPECT_EQ(after.ReadString("Caller", "Memo1L0", "?"), "ONE");
    EXPECT_FALSE(after.ValueExists("Caller", "Memo1L1"));
    EXPECT_FALSE(after.ValueExists("Caller", "Memo1L2"));
}

TEST_F(ConfigTest, LongMemoryIsSavedWholeAndReadUpToThousandLines)
{
    TMainConfig c = make();
    std::string text;
    for (int i = 0; i < 1200; ++i)
        text += (i ? "\n" : "") + std::string("line ") + std::to_string(i);
    c.memories[7] = text;
    ASSERT_TRUE(c.SaveConfig(mainFile()));
    IniFile ini(mainFile());
    EXPECT_EQ(ini.ReadString("Answer", "MemoR2L1199", ""), "line 1199");
    TMainConfig back = make();
    back.ReloadConfig();
    std::string first1000 = text.substr(0, text.find("\nline 1000"));
    EXPECT_EQ(back.memories[7], first1000);
}

TEST_F(ConfigTest, OneValueMemoriesKeepTheirLineBreaks)
{
    // Stored is the raw text in the file and readBack what a load gives. The two line-end rows
    // show the one change made to a text: CR LF and a lone CR both come back as a single line
    // feed, so "A\r\nB" returns as "A\nB" and not with two breaks.
    struct Row {
        const char *what;
        std::string text;
        std::string stored;
        std::string readBack;
    } rows[] = {
        {"line feeds", "CQ\nDE X\nK", "CQ\\nDE X\\nK", "CQ\nDE X\nK"},
        {"CR LF counts once", "A\r\nB", "A\\nB", "A\nB"},
        {"lone CR", "A\rB", "A\\nB", "A\nB"},
        {"trailing line break", "A\n", "A\\n", "A\n"},
        {"empty", "", "", ""},
        {"only line breaks", "\n\n", "\\n\\n", "\n\n"},
        {"Windows-1252 bytes untouched", "\xE9t\xE9\n\x80", "\xE9t\xE9\\n\x80", "\xE9t\xE9\n\x80"},
    };
    for (const Row &r : rows) {
        TMainConfig c = make();
        c.memories[0] = c.memories[4] = c.memories[10] = r.text;
        ASSERT_TRUE(c.SaveConfig(mainFile())) << r.what;
        IniFile ini(mainFile());
        EXPECT_EQ(ini.ReadString("Caller", "Cq", "?"), r.stored) << r.what;
        TMainConfig back = make();
        back.ReloadConfig();
        EXPECT_EQ(back.memories[0], r.readBack) << r.what;
        EXPECT_EQ(back.memories[4], r.readBack) << r.what;
        EXPECT_EQ(back.memories[10], r.readBack) << r.what;
    }
}

TEST_F(ConfigTest, ClearNumberedKeysStopsAtTheFirstMissingKey)
{
    // Counts up from 0 in the key pattern. K0, K1 and K2 are removed, K1 although its value is
    // empty; K3 does not exist, so the loop ends there and K4 stays.
    IniFile ini = IniFile::FromText("[S]\nK0=a\nK1=\nK2=c\nK4=e\nOther=1\n");
    ASSERT_TRUE(TMainConfig::ClearNumberedKeys(ini, "S", "K%d"));
    EXPECT_EQ(ini.ReadSection("S"), (std::vector<std::string>{"K4", "Other"}));
}

TEST_F(ConfigTest, PluginListEntriesReachTheLoaderInFileOrder)
{
    writeMain("[DefaultPathNames]\nPlugins=Plugs\n"
              "[PluginList]\na=one.so\nb=\nc=../escape.so\nd=/abs/x.so\nbare line\ne=two.so\n");
    std::vector<std::pair<std::string, std::string>> seen;
    TMainConfig c = make();
    c.hooks.loadPlugin = [&](const std::string &name, const std::string &path) {
        seen.emplace_back(name, path);
    };
    c.ReloadConfig();
    // The text after "=" becomes the name and the key before it is dropped. An empty value gets
    // the placeholder name, a line without "=" gives no call, and names that lead out of the
    // plug-in folder, by ".." or as an absolute path, still reach the hook but with an empty path.
    std::vector<std::pair<std::string, std::string>> expected = {
        {"one.so", exeDir + "Plugs/one.so"},
        {"???.dll", exeDir + "Plugs/???.dll"},
        {"../escape.so", ""},
        {"/abs/x.so", ""},
        {"two.so", exeDir + "Plugs/two.so"},
    };
    EXPECT_EQ(seen, expected);
}

TEST_F(ConfigTest, MenuCommands)
{
    std::string other = dir.file("other.ini");
    writeFile(other, "[General]\nVolume=10\n");
    // Counts how often a file dialog would open. The chooser reads chosen at the time of the call,
    // so the test sets the next answer by assigning it, and an empty optional plays the cancel
    // button.
    int chooserCalls = 0;
    std::optional<std::string> chosen = other;
    auto chooser = [&] {
        ++chooserCalls;
        return chosen;
    };

    TMainConfig c = make();
    c.ReloadConfig();
    // After a reload, the save command writes the main file without a dialog.
    ASSERT_TRUE(c.SaveConfigCommand(chooser));
    EXPECT_EQ(chooserCalls, 0);
    EXPECT_TRUE(fs::exists(mainFile()));

    // Cancel in the open dialog changes nothing.
    chosen.reset();
    EXPECT_FALSE(c.LoadConfigFrom(chooser));
    EXPECT_FALSE(c.configFromOtherFile);
    EXPECT_EQ(c.volume, 500);

    // After a load from a chosen file, the save command opens the save dialog.
    chosen = other;
    // This load sets configFromOtherFile, and the following save command therefore has to call the
    // chooser exactly once.
    ASSERT_TRUE(c.LoadConfigFrom(chooser));
    EXPECT_EQ(c.volume, 10);
    std::string target = dir.file("saved.ini");
    chosen = target;
    chooserCalls = 0;
    ASSERT_TRUE(c.SaveConfigCommand(chooser));
    EXPECT_EQ(chooserCalls, 1);
    EXPECT_EQ(IniFile(target).ReadInteger("General", "Volume", 0), 10);

    // Cancel in the save dialog writes nothing.
    chosen.reset();
    EXPECT_FALSE(c.SaveConfigAs(chooser));

    // A reload returns to the main file and clears the flag. The volume is 500 again because the
    // first save command had stored the defaults there.
    c.ReloadConfig();
    EXPECT_FALSE(c.configFromOtherFile);
    EXPECT_EQ(c.volume, 500);
}

TEST_F(ConfigTest, MemoriesToMainFileAtClosing)
{
    writeMain("[General]\nVolume=3\n[Caller]\nMemo1L0=a\nMemo1L1=b\n");
    TMainConfig c = make();
    c.memories[1] = "x";
    c.memories[9] = "y\nz";
    // The first argument selects the memories of the Caller section, the second those of Answer.
    // Nothing else is written: Volume stays 3 although the member holds the default 500.
    ASSERT_TRUE(c.SaveMemosToMainFile(true, false));
    IniFile ini(mainFile());
    EXPECT_EQ(ini.ReadString("Caller", "Memo1L0", ""), "x");
    EXPECT_FALSE(ini.ValueExists("Caller", "Memo1L1"));
    EXPECT_FALSE(ini.SectionExists("Answer"));
    EXPECT_EQ(ini.ReadInteger("General", "Volume", 0), 3);
    ASSERT_TRUE(c.SaveMemosToMainFile(false, true));
    // Libre1 belongs to index 9, a memory kept in one key, so its break is stored escaped and not
    // as a second numbered line.
    EXPECT_EQ(IniFile(mainFile()).ReadString("Answer", "Libre1", ""), "y\\nz");
}

// The closing's writes in one batch: the file as the same writes key by
// key would leave it, replaced once, and not before the commit.
TEST_F(ConfigTest, ABatchReplacesTheFileOnceWithWhatKeyByKeyWritesGive)
{
    // CR LF ends and a comment line are there so that the batch has to treat the surrounding text
    // exactly as the single writes do; the results are compared byte for byte.
    const std::string start = "; mine\r\n[General]\r\nVolume=3\r\n[Caller]\r\nMemo1L0=a\r\nMemo1L1=b\r\n";
    TMainConfig c = make();
    c.memories[1] = "x";
    c.functionKeyNames = {"...", "F1", "F2"};
    c.functionKeyMemories = {"0", "Z4", "Z1"};
    // Each call stands before "&& ok", so it runs even when an earlier one failed. Written the
    // other way round, the first failure would skip the remaining writers.
    const auto writeAll = [&] {
        bool ok = c.WriteConfigInteger("General", "Volume", 7);
        ok = c.WriteConfigString("ManipParam", "Speed", "25") && ok;
        ok = c.WriteConfigBool("ManipParam", "iambicB", true) && ok;
        ok = c.WriteConfigStringDef("User", "Name", "", "?") && ok;
        ok = c.SaveMemosToMainFile(true, false) && ok;
        ok = c.SaveFunctionKeysToMainFile() && ok;
        return ok;
    };
    writeMain(start);
    ASSERT_TRUE(writeAll());
    const std::string keyByKey = readFile(mainFile());

    writeMain(start);
    // Non-blocking, so that the reading loop further down ends when no more events are queued
    // instead of waiting for one.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // Set up after writeMain, so that its write is not counted. A rename into the folder gives
    // IN_MOVED_TO, a file closed after writing gives IN_CLOSE_WRITE; readFile opens for reading
    // and causes neither.
    ASSERT_GE(inotify_add_watch(watch, dataDir.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);
    c.BeginBatch();
    ASSERT_TRUE(writeAll());
    EXPECT_EQ(readFile(mainFile()), start) << "written before the commit";
    // Filled beforehand to show that a successful commit empties the text and does not leave an
    // old reason standing.
    std::string failure = "old";
    ASSERT_TRUE(c.CommitBatch(failure));
    EXPECT_EQ(failure, "");
    EXPECT_EQ(readFile(mainFile()), keyByKey);
    int renames = 0, written = 0;
    // The events are read in place through a cast pointer, so the buffer needs the alignment of
    // inotify_event.
    alignas(inotify_event) char buf[4096];
    for (ssize_t n; (n = read(watch, buf, sizeof buf)) > 0;)
        for (char *p = buf; p < buf + n;) {
            const auto *e = reinterpret_cast<const inotify_event *>(p);
            renames += (e->mask & IN_MOVED_TO) && std::string(e->name) == "vyrCw.ini";
            written += (e->mask & IN_CLOSE_WRITE) != 0;
            // Events have different lengths: the fixed part is followed by e->len bytes of name,
            // padding included. Stepping by the fixed size alone would land inside a name.
            p += sizeof(inotify_event) + e->len;
        }
    close(watch);
    // One rename onto vyrCw.ini and one file written in the folder mean that the six writer calls
    // led to a single replacement. Key by key there would be more.
    EXPECT_EQ(renames, 1);
    EXPECT_EQ(written, 1);
    // After the commit the writers write through again.
    ASSERT_TRUE(c.WriteConfigInteger("General", "Volume", 8));
    EXPECT_EQ(IniFile(mainFile()).ReadInteger("General", "Volume", 0), 8);
}

TEST_F(ConfigTest, ABatchCommitTable)
{
    const std::string start = "[General]\nVolume=3\n";
    // Each row puts some writes into a batch and tells what the commit returns, which reason it
    // gives and whether the file was replaced. Replacing a file by rename needs rights on the
    // folder only, so the refusal of a 0444 file has to come from a check of the file itself.
    struct Row {
        const char *what;
        std::function<void(TMainConfig &)> writes;
        mode_t mode; // of the file before the commit
        bool folder; // the settings file is a folder
        bool ok;
        std::string failure; // the reason given
        bool replaced;       // a new file took the old one's place
    } rows[] = {
        {"a change is written", [](TMainConfig &c) { c.WriteConfigInteger("General", "Volume", 4); }, 0644,
         false, true, "", true},
        {"the same values leave the file alone",
         [](TMainConfig &c) { c.WriteConfigInteger("General", "Volume", 3); }, 0644, false, true, "", false},
        {"the same values in a read-only file: nothing to tell",
         [](TMainConfig &c) { c.WriteConfigInteger("General", "Volume", 3); }, 0444, false, true, "", false},
        {"a change in a read-only file is refused with the reason",
         [](TMainConfig &c) { c.WriteConfigInteger("General", "Volume", 4); }, 0444, false, false,
         std::strerror(EACCES), false},
        {"a folder in the file's place", [](TMainConfig &c) { c.WriteConfigInteger("General", "Volume", 4); },
         0644, true, false, "not a regular file", false},
    };
    for (const Row &r : rows) {
        // Removes a folder as well as a file, since an earlier row may have left either under this
        // name.
        fs::remove_all(mainFile());
        if (r.folder)
            fs::create_directories(mainFile());
        else
            writeMain(start);
        chmod(mainFile().c_str(), r.mode);
        struct stat before {};
        stat(mainFile().c_str(), &before);
        TMainConfig c = make();
        c.BeginBatch();
        r.writes(c);
        std::string failure;
        EXPECT_EQ(c.CommitBatch(failure), r.ok) << r.what;
        EXPECT_EQ(failure, r.failure) << r.what;
        struct stat after {};
        stat(mainFile().c_str(), &after);
        // The inode number tells a replaced file from one left alone even when the text is equal.
        // The new file exists beside the old one before the rename, so it cannot have the same
        // number.
        EXPECT_EQ(before.st_ino != after.st_ino, r.replaced) << r.what;
        // Makes the entry accessible again for the comparison and for the removal at the start of
        // the next row.
        chmod(mainFile().c_str(), 0755);
        if (!r.folder && !r.replaced) {
            EXPECT_EQ(readFile(mainFile()), start) << r.what;
        }
        // After success and failure alike the settings entry has to be the one name in the folder,
        // so no scratch file may remain.
        for (const auto &e : fs::directory_iterator(dataDir))
            EXPECT_EQ(e.path().filename(), "vyrCw.ini") << r.what << ": left behind";
    }
}

// Index 9 has no language code, and the save falls back to EN rather than writing an empty or
// numeric value.
TEST_F(ConfigTest, AnUnknownLanguageIndexIsSavedAsEnglish)
{
    TMainConfig c = make();
    c.languageIndex = 9;
    ASSERT_TRUE(c.SaveConfig(mainFile()));
    EXPECT_EQ(IniFile(mainFile()).ReadString("General", "Lang", ""), "EN");
}

// The names decide how many keys are written, not the memories: F2 and F3 have no memory entry and
// are written as "0". The entry "..." at index 0 gives no key. The result goes into the IniFile
// object, not to disk.
TEST_F(ConfigTest, FunctionKeysFollowTheNameList)
{
    TMainConfig c = make();
    c.functionKeyNames = {"...", "F1", "F2", "F3"};
    c.functionKeyMemories = {"0", "Z4"};
    IniFile ini = IniFile::FromText("");
    ASSERT_TRUE(c.SaveFunctionKeys(ini));
    EXPECT_EQ(ini.ReadSectionValues("FunctionKeys"), (std::vector<std::string>{"F1=Z4", "F2=0", "F3=0"}));
}

TEST(ConfigValues, SpeedAndSampleRateTable)
{
    // The same text is read as a speed and as a sample rate. Both accept hexadecimal, 0x10 being
    // 16, and use a default for text that is no number, 18 or 48000. They differ on zero and
    // below: a speed of -5 is returned as it is, while a rate has to be positive and becomes
    // 48000.
    struct Row {
        const char *text;
        int speed;
        int rate;
    } rows[] = {
        {"25", 25, 25},    {"", 18, 48000}, {"abc", 18, 48000},      {"0x10", 16, 16},
        {"-5", -5, 48000}, {"0", 0, 48000}, {"44100", 44100, 44100},
    };
    for (const Row &r : rows) {
        TMainConfig c;
        c.outSampleRate = r.text;
        EXPECT_EQ(TMainConfig::SpeedValue(r.text), r.speed) << r.text;
        EXPECT_EQ(c.OutputSampleRateValue(), r.rate) << r.text;
    }
}

TEST(ConfigValues, DateTable)
{
    const sys_days dec17 = sys_days(year{2026} / 12 / 17);
    // The user's format is tried before the others. Under month/day, 05/01/2027 is the 1st of May;
    // 17/12/2026 cannot be read that way, as there is no month 17, and is then taken as day/month.
    // A year needs four digits, and signs, blanks or text behind the date make the parse fail.
    struct Row {
        const char *what;
        const char *format; // the user's short date format
        const char *text;
        bool ok;
        sys_days date;
    } rows[] = {
        {"day/month/year", "%d/%m/%Y", "17/12/2026", true, dec17},
        {"one-digit day and month", "%d/%m/%Y", "5/1/2027", true, sys_days(year{2027} / 1 / 5)},
        {"month/day/year", "%m/%d/%Y", "12/17/2026", true, dec17},
        {"month/day decides an ambiguous date", "%m/%d/%Y", "05/01/2027", true, sys_days(year{2027} / 5 / 1)},
        {"not month/day: day/month after all", "%m/%d/%Y", "17/12/2026", true, dec17},
        {"dotted", "%d.%m.%Y", "17.12.2026", true, dec17},
        {"dashed, two-digit year widened", "%d-%m-%y", "17-12-2026", true, dec17},
        {"%D is month/day/year", "%D", "12/17/2026", true, dec17},
        {"year-month-day read under any format", "%d/%m/%Y", "2026-12-17", true, dec17},
        {"dotted read under any format", "%m/%d/%Y", "17.12.2026", true, dec17},
        {"leap day", "%d/%m/%Y", "29/02/2028", true, sys_days(year{2028} / 2 / 29)},
        {"a format we cannot use falls back to day/month/year", "%A %d %B %Y", "17/12/2026", true, dec17},
        {"no leap day", "%d/%m/%Y", "29/02/2027", false, {}},
        {"month 13", "%d/%m/%Y", "2026-13-01", false, {}},
        {"time behind the date", "%d/%m/%Y", "2026-12-17 10:00", false, {}},
        {"two-digit year", "%d/%m/%Y", "17/12/26", false, {}},
        {"empty", "%d/%m/%Y", "", false, {}},
        {"signs", "%d/%m/%Y", "-1/-1/-1", false, {}},
        {"blanks inside", "%d/%m/%Y", " 1/ 2/2027", false, {}},
    };
    for (const Row &r : rows) {
        sys_days d{};
        EXPECT_EQ(ParseConfigDate(r.text, d, r.format), r.ok) << r.what;
        if (r.ok) {
            EXPECT_EQ(d, r.date) << r.what;
            sys_days again{};
            // Whatever was accepted has to survive being written and read again in the same
            // format, including formats that cannot be used and are replaced by day/month/year.
            EXPECT_TRUE(ParseConfigDate(FormatConfigDate(d, r.format), again, r.format)) << r.what;
            EXPECT_EQ(again, d) << r.what;
        }
    }

    // Formats with day, month, year and separators are kept, with the year widened to four digits,
    // and "%%" gives a plain percent sign. Without separators, with a time field or when empty,
    // the format is replaced by day/month/year, so 5 January 2027 becomes 05/01/2027.
    struct Written {
        const char *format;
        const char *text;
    } written[] = {
        {"%d/%m/%Y", "05/01/2027"}, {"%m/%d/%y", "01/05/2027"},    {"%d.%m.%Y", "05.01.2027"},
        {"%F", "2027-01-05"},       {"%e-%m-%Y", "05-01-2027"},    {"%Y%%%m%%%d", "2027%01%05"},
        {"%d%m%Y", "05/01/2027"},   {"%d/%m/%Y %H", "05/01/2027"}, {"", "05/01/2027"},
    };
    for (const Written &w : written)
        EXPECT_EQ(FormatConfigDate(sys_days(year{2027} / 1 / 5), w.format), w.text) << w.format;
}

TEST(ConfigValues, UserShortDateFormatComesFromTheLocale)
{
    // The C locale's date format is month/day/two-digit year; the year is
    // widened so that the text reads back in any century.
    const char *old = std::getenv("LC_ALL");
    // Copied before setenv runs, because the pointer from getenv may no longer be valid once the
    // environment changes.
    std::string saved = old ? old : "";
    setenv("LC_ALL", "C", 1);
    EXPECT_EQ(UserShortDateFormat(), "%m/%d/%Y");
    EXPECT_EQ(FormatConfigDate(sys_days(year{2027} / 1 / 5)), "01/05/2027");
    // Restores the exact earlier state for the tests that follow: a variable that was not set is
    // removed, which is different from setting it to an empty text.
    if (old)
        setenv("LC_ALL", saved.c_str(), 1);
    else
        unsetenv("LC_ALL");
}

TEST_F(ConfigTest, NextUpdateCheckIsWrittenInTheUserShortDateFormat)
{
    TMainConfig c = make();
    c.hooks.shortDateFormat = [] { return std::string("%m/%d/%Y"); };
    // The 1st of May is chosen because 05/01/2027 read day first would be the 5th of January, so
    // the stored text shows which format was used.
    c.nextUpdateCheck = sys_days(year{2027} / 5 / 1);
    ASSERT_TRUE(c.SaveConfig(mainFile()));
    EXPECT_EQ(IniFile(mainFile()).ReadString("General", "NextUpdateCheck", ""), "05/01/2027");
    ASSERT_TRUE(c.WriteConfigDate("General", "NextUpdateCheck", sys_days(year{2027} / 2 / 3)));
    EXPECT_EQ(IniFile(mainFile()).ReadString("General", "NextUpdateCheck", ""), "02/03/2027");

    TMainConfig back = make();
    // The reader needs the same format as the writer. With the fixture's day-first hook,
    // 02/03/2027 would load as the 2nd of March instead of the 3rd of February.
    back.hooks.shortDateFormat = c.hooks.shortDateFormat;
    back.LoadConfig(mainFile());
    EXPECT_EQ(back.nextUpdateCheck, sys_days(year{2027} / 2 / 3));
}

TEST_F(ConfigTest, ShippedSettingsCarryTheDummyCallSign)
{
    // The program folder holds the shipped files as the build laid them out;
    // the source path of this file may be relative to the build folder.
    std::string shipped = VYR_SHIPPED_DIR;
    ASSERT_TRUE(fs::exists(shipped + "/vyrCw.ini"));
    // SetUp left the data folder without a settings file, so this one is copied. The call returns
    // the names it could not provide, and an empty list means success.
    auto failed = CopyMissingShippedFiles(shipped, dataDir, {"vyrCw.ini"});
    EXPECT_TRUE(failed.empty());
    TMainConfig c = make();
    c.ReloadConfig();
    EXPECT_EQ(c.station.callSign, "Q0XXX");
    EXPECT_EQ(c.memories[0], "CQ  CQ  CQ  de  %CALLSIGN  %CALLSIGN  PSE  K");
    EXPECT_EQ(c.memories[10], "");
    EXPECT_EQ(c.functionKeyMemories, std::vector<std::string>(13, "0"));
    EXPECT_EQ(c.textDir, dataDir + "Text");
}

TEST_F(ConfigTest, ShippedFilesAreCopiedOnlyWhenMissing)
{
    fs::create_directories(exeDir);
    writeFile(exeDir + "vyrCw.ini", "shipped settings");
    writeFile(exeDir + "VyrMsgL.ini", "shipped messages");
    writeMain("the user's own");
    // Files of the user named like scratch files of earlier versions.
    writeFile(dataDir + "VyrMsgL.ini.part", "the user's notes");
    // The link leads to the user's own vyrCw.ini. A copy that used this name for its scratch file
    // would write through the link and destroy the settings, which the later comparison with "the
    // user's own" would reveal.
    fs::create_symlink("vyrCw.ini", dataDir + "Absent.ini.part");
    // Three outcomes in one call: vyrCw.ini is present and is kept, VyrMsgL.ini is missing and is
    // copied, Absent.ini is in neither folder and is the one name returned.
    auto failed = CopyMissingShippedFiles(exeDir, dataDir, {"vyrCw.ini", "VyrMsgL.ini", "Absent.ini"});
    EXPECT_EQ(failed, std::vector<std::string>{"Absent.ini"});
    EXPECT_EQ(readFile(mainFile()), "the user's own");
    EXPECT_EQ(readFile(dataDir + "VyrMsgL.ini"), "shipped messages");
    EXPECT_FALSE(fs::exists(dataDir + "Absent.ini"));
    EXPECT_EQ(readFile(dataDir + "VyrMsgL.ini.part"), "the user's notes");
    EXPECT_TRUE(fs::is_symlink(dataDir + "Absent.ini.part"));
    for (const auto &e : fs::directory_iterator(dataDir))
        EXPECT_EQ(e.path().string().find(".vyrtmp"), std::string::npos) << e.path();
    // A read-only shipped file gives a copy the user can write.
    ASSERT_EQ(chmod((exeDir + "vyrCw.ini").c_str(), 0444), 0);
    fs::remove(mainFile());
    EXPECT_TRUE(CopyMissingShippedFiles(exeDir, dataDir, {"vyrCw.ini"}).empty());
    EXPECT_TRUE((fs::status(mainFile()).permissions() & fs::perms::owner_write) != fs::perms::none);
    // A second start copies nothing over the copies.
    writeFile(dataDir + "VyrMsgL.ini", "edited");
    EXPECT_TRUE(CopyMissingShippedFiles(exeDir, dataDir, {"VyrMsgL.ini"}).empty());
    EXPECT_EQ(readFile(dataDir + "VyrMsgL.ini"), "edited");
}

// Settings files that are damaged in any way load with defaults where they
// make no sense and never crash the load or a later save.
// Found by fuzzing: a value of NUL bytes loaded as a value (no default)
// but was saved as an empty one, so a load, a save and a load differed.
TEST_F(ConfigTest, ValueOfNulBytesLoadsLikeAnEmptyValue)
{
    auto load = [&](const std::string &text) {
        writeMain(text);
        TMainConfig c = make();
        c.ReloadConfig();
        return c;
    };
    // Built by length, because a string literal converted to std::string would end at its first
    // NUL.
    const std::string nuls(3, '\0');
    // NUL bytes are dropped wherever they stand, and blanks around the value go too, even with
    // NULs between them: the call sign has to read as Q0AAA. A value of NULs alone counts as empty
    // and gets the default.
    TMainConfig withNuls = load("[Sound]\nOutSampleRate=" + nuls + "\n[DefaultPathNames]\nTextes=" + nuls +
                                "\n[User]\nCallSign= " + nuls + " Q0" + nuls + "AAA\n");
    TMainConfig empty = load("[Sound]\nOutSampleRate=\n[DefaultPathNames]\nTextes=\n[User]\nCallSign=Q0AAA\n");
    EXPECT_EQ(describe(withNuls), describe(empty));
    EXPECT_EQ(withNuls.textDir, dataDir + "Text");

    // Saves and loads twice over. If a NUL value were loaded as one thing and saved as another,
    // the second load would differ from the first.
    ASSERT_TRUE(withNuls.SaveConfig(mainFile()));
    TMainConfig once = make();
    once.ReloadConfig();
    ASSERT_TRUE(once.SaveConfig(mainFile()));
    TMainConfig twice = make();
    twice.ReloadConfig();
    EXPECT_EQ(describe(twice), describe(once));
    EXPECT_EQ(once.outSampleRate, "48000");
}

TEST_F(ConfigTest, DamagedFilesLoadAndSave)
{
    std::string keys[] = {"Volume", "Width",   "Lang", "Speed", "Freq",   "NextUpdateCheck",
                          "Cq",     "Memo1L0", "F1",   "Trace", "Textes", "a"};
    std::string sections[] = {"General",    "ManipParam",       "Caller", "Answer", "FunctionKeys",
                              "PluginList", "DefaultPathNames", "Debug",  "Sound"};
    unsigned seed = std::random_device{}();
    // The seed is new on each run, so it is printed and also added to the failure messages; it
    // identifies the sequence of files that led to a failure.
    std::printf("DamagedFilesLoadAndSave seed %u\n", seed);
    std::mt19937 rng(seed);
    for (int round = 0; round < 60; ++round) {
        std::string text;
        int lines = static_cast<int>(rng() % 80);
        for (int i = 0; i < lines; ++i) {
            switch (rng() % 6) {
            case 0:
                // About one header in four lacks its closing bracket, which leaves open to the
                // reader which section the following keys belong to.
                text += "[" + sections[rng() % std::size(sections)] + (rng() % 4 ? "]" : "") + "\n";
                break;
            case 1:
                // The cast gives numbers over the whole int range, negative ones included, for
                // keys that expect a size, a date or a language as well.
                text += keys[rng() % std::size(keys)] + "=" + std::to_string(static_cast<int>(rng())) + "\n";
                break;
            case 2:
                // About one value in twenty is 100000 characters long, the others 10.
                text +=
                    keys[rng() % std::size(keys)] + "=" + std::string(rng() % 20 ? 10 : 100000, 'x') + "\n";
                break;
            case 3: // raw bytes, NUL and undefined Windows-1252 bytes among them
                for (int n = static_cast<int>(rng() % 60); n > 0; --n)
                    text += static_cast<char>(rng() & 0xFF);
                text += "\n";
                break;
            case 4:
                // The length 8 is given because the text contains a NUL: five bytes, the equals
                // sign, the NUL and the line feed.
                text += std::string("\x81\x8D\x8F\x90\x9D=\0\n", 8);
                break;
            default:
                text += "garbage line without equals\r\n";
            }
        }
        writeMain(text);
        TMainConfig c = make();
        c.ReloadConfig();
        // Whatever the file held, the function key table keeps at least its 13 entries, so index
        // 12 for F12 stays valid, and the window does not become narrower than 804.
        EXPECT_GE(c.functionKeyMemories.size(), 13u) << "seed " << seed;
        EXPECT_GE(c.width, 804) << "seed " << seed;
        // Picks at random between building a new file and writing into the damaged one, so both
        // ways of saving meet the broken text.
        answer = rng() % 2 == 0;
        EXPECT_TRUE(c.SaveConfig(mainFile())) << "seed " << seed;
        // The first save may tidy what cannot be stored (stray CR and NUL
        // bytes); from then on a save and a load change nothing.
        TMainConfig once = make();
        once.ReloadConfig();
        EXPECT_TRUE(once.SaveConfig(mainFile())) << "seed " << seed;
        TMainConfig twice = make();
        twice.ReloadConfig();
        EXPECT_EQ(describe(twice), describe(once)) << "seed " << seed;
    }
}

} // namespace
