// The settings of vyrCw: TMainConfig holds every value of the settings file
// (also those the main window shows in its controls: speeds, volume,
// balance, station fields, memories) and loads and saves them.
//
// The model knows no widgets. What the load or the save needs from the
// outside (loading the plug-ins, asking before overwriting a file, showing an
// error, the text of a numbered message, today's date) goes through
// TConfigHooks, which the main window fills and tests answer.
//
// All of it runs on the main thread; workers only read the members.
#pragma once

#include "platform/IniFile.h"

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The operator's station, [User]; every default is "?".
struct TStationData {
    std::string callSign = "?"; // txtSIndi
    std::string gd = "?";       // cmbSGd
    std::string qth = "?";      // txtQTH
    std::string locator = "?";  // txtLocator
    std::string name = "?";     // txtName
    std::string wx = "?";       // cmbWX
    std::string temp = "?";     // txtSTemp
    std::string rig = "?";      // txtRig
    std::string rigPower = "?"; // txtRigPower
    std::string antenna = "?";  // txtAntenna
};

// The correspondent, [Corresp]; every default is "?".
struct TCorrespData {
    std::string callSign = "?"; // txtCIndi
    std::string name = "?";     // txtCName
    std::string qth = "?";      // txtCQTH
    std::string locator = "?";  // txtCLocator
};

// What loading and saving need from the program around them.
struct TConfigHooks {
    // Yes/No question; true is Yes. Unset: Yes.
    std::function<bool(const std::string &question)> confirm;
    // An error box. Unset: nothing shown.
    std::function<void(const std::string &text)> showError;
    // Text of a numbered message ("00013"). Unset: the id itself.
    std::function<std::string(const std::string &id)> messageText;
    // One [PluginList] entry, in file order: the value of its key and the
    // library path under the program folder. The path is empty when the
    // value is not a bare file name; the loader then reports the entry as a
    // library that cannot be loaded. Unset: plug-ins are not loaded.
    std::function<void(const std::string &fileName, const std::string &path)> loadPlugin;
    // Today's local date. Unset: the system clock.
    std::function<std::chrono::sys_days()> today;
    // The user's short date format (see UserShortDateFormat). Unset: the
    // one of the user's locale.
    std::function<std::string()> shortDateFormat;
};

// The filter of the open and save dialogs of the settings menu commands.
inline constexpr const char *ConfigFileFilter =
    "Fichiers de configuration (*.ini)|*.ini|Tous les fichiers|*.*";

class TMainConfig {
public:
    static constexpr int kMemoryCount = 11;
    // Reading a numbered memory stops at this many lines.
    static constexpr int kMaxMemoryLines = 1000;
    // The window never gets smaller than this from the settings.
    static constexpr int kMinWidth = 804;
    static constexpr int kMinHeight = 624;

    // Set before the first load.
    std::string exeDir;                // program folder, ends with '/'
    std::string dataDir;               // data folder, ends with '/'
    std::string programName = "vyrCw"; // program file name without extension
    std::string languageFile;          // translation file, set by the load
    // The translation file shipped beside the program: the texts the data
    // folder's copy lacks.
    std::string ShippedLanguageFile() const { return exeDir + programName + "L.ini"; }

    // [General]
    std::string noQso = "1"; // txtNoQSO text
    int languageIndex = 0;   // TLangIndex
    std::string vocalFile = "MaddoVocals.ini";
    std::string callerScreenVisible = "1";
    std::string calledScreenVisible = "1";
    std::string spectreScreenVisible = "1";
    std::chrono::sys_days nextUpdateCheck{};
    // The site the update check asks; empty: no check.
    std::string updateHost;
    // tbVol position, 0..1000, 0 loudest; a first start is audible.
    static constexpr int kDefaultVolume = 500;
    int volume = kDefaultVolume;
    int balance = 0;         // tbPan position, -1000..1000
    int balanceTexte = 0;    // tbPan2 position, -1000..1000
    int width = kMinWidth;   // main window [px]
    int height = kMinHeight; // main window [px]
    int left = 0;            // main window [px]; kept when the file has none
    int top = 0;             // main window [px]; kept when the file has none

    // [Debug]
    int traceLevel = 0;

    // [DefaultPathNames]; the load fills the empty folders with their defaults.
    std::string textDir;
    std::string wavesDir;
    std::string configDir;
    std::string logDir;
    std::string vocalsDir = "Vocals";
    std::string pluginsDir = "Plugins";

    // [ManipParam]
    std::string speed = "18";    // lblSpeedV caption [wpm]
    std::string kbdSpeed = "18"; // lblKbdSpeedV caption [wpm]
    int interCharSpace = 3;      // [dot units]
    int interWordSpace = 7;      // [dot units]
    int riseTime = 20;           // [0.1 ms]
    bool iambicB = false;        // chkIambicB
    bool paddleInv = false;      // chkPaddleInv
    bool paddleKey = true;       // rbDouble (paddles) rather than rbPioche (straight key)
    bool stopPlayWKey = true;    // ckStopPlayWhenManip
    int toneFreq = 700;          // [Hz]
    int serialKeyInput = 0; // Manip_Com_Port: 0 no serial key input
    int keyInPort = 1;
    int keyInRts = 1;
    int keyInDtr = 1;
    int key2Active = 0;
    int key2Port = 0;
    int key2Rts = 0;
    int key2Dtr = 0;
    int key2Straight = 0;
    int joyPort = 1;
    int keyOutPort = 1;
    int keyOutSignal = 1; // 1 RTS, 2 DTR
    int keyOutPtt = 0;    // 0 none, 1 RTS, 2 DTR

    // [Midi]
    int midiInstrument = 79;
    int midiInDevice = 0;

    // [Sound]
    std::string paOutDevice = "NULL";
    std::string outSampleRate = "48000"; // [Hz] as text
    std::string outChannels = "1-2";
    std::string paInDevice = "NULL";
    std::string inSampleRate = "48000"; // [Hz] as text

    TStationData station;
    TCorrespData corresp;

    // memoZ1 .. memoZ11 (index 0 = Z1), lines joined by '\n'.
    std::array<std::string, kMemoryCount> memories{"?", "", "", "", "?", "?", "", "", "", "?", "?"};

    // [FunctionKeys]: "...", "F1".."F12" and "0", then the memory of each key.
    std::vector<std::string> functionKeyNames;
    std::vector<std::string> functionKeyMemories;

    // [Logs]
    int activeLogId = 0;

    // Set by a load from a chosen file, cleared by the reload.
    bool configFromOtherFile = false;

    TConfigHooks hooks;

    // The main settings file: data folder, program name, ".ini".
    std::string MainConfigFile() const;

    // Reads every key of the file into the members; a missing file or key
    // gives the defaults. Creates the missing folders and loads the plug-ins.
    void LoadConfig(const std::string &path);
    // Writes every key the settings own, asking first when the file exists.
    // A new file also gets the keys that no save writes, as the last load
    // found them. A folder, pipe or device is refused with message 00430.
    // False when nothing was written (error shown through the hooks).
    bool SaveConfig(const std::string &path);

    // The menu commands. The choosers show a file dialog with
    // ConfigFileFilter; nullopt is Cancel.
    using FileChooser = std::function<std::optional<std::string>()>;
    void ReloadConfig();                                   // "Recharger la configuration"
    bool LoadConfigFrom(const FileChooser &chooseOpen);    // "Charger la config depuis ...."
    bool SaveConfigCommand(const FileChooser &chooseSave); // "Sauvegarder la configuration"
    bool SaveConfigAs(const FileChooser &chooseSave);      // "Sauvegarder la config. sous ..."

    // Memory writers on an ini object the caller holds.
    bool SaveCallerMemos(vyr::IniFile &ini) const;
    bool SaveAnswerMemos(vyr::IniFile &ini) const;
    static bool ClearNumberedKeys(vyr::IniFile &ini, std::string_view section, std::string_view pattern);
    // [FunctionKeys] F1.. from the two function-key lists.
    bool SaveFunctionKeys(vyr::IniFile &ini) const;
    // The closing's memory writes: the main settings file opened once,
    // the chosen memories written, the file replaced once.
    bool SaveMemosToMainFile(bool callerMemos, bool answerMemos) const;
    // [FunctionKeys] into the main settings file, replaced once.
    bool SaveFunctionKeysToMainFile() const;

    // Many keys as one unit (the closing). From BeginBatch to CommitBatch the
    // single-key writers and the two writers above change one copy of the
    // main settings file in memory; CommitBatch then replaces the file once
    // (one temporary file, one rename), so an end in between leaves the old
    // file whole. A copy that holds what the file holds is not written.
    // False when the file could not be written (or read first); failure
    // says why, the system's text when it has one.
    void BeginBatch();
    bool CommitBatch(std::string &failure);

    // Single-key writers: each opens the main settings file, writes one key
    // and closes it. False when the file could not be written.
    bool WriteConfigString(std::string_view section, std::string_view key, std::string_view text) const;
    bool WriteConfigStringDef(std::string_view section, std::string_view key, std::string_view text,
                              std::string_view def) const;
    bool WriteConfigInteger(std::string_view section, std::string_view key, long long value) const;
    bool WriteConfigBool(std::string_view section, std::string_view key, bool value) const;
    bool WriteConfigDate(std::string_view section, std::string_view key, std::chrono::sys_days date) const;

    // The track bar position of a speed text: the number, 18 when it is none.
    static int SpeedValue(std::string_view text);
    // The program-wide output sample rate: outSampleRate as a number, 48000
    // when it is none.
    int OutputSampleRateValue() const;

private:
    // [Debug] Trace, [DefaultPathNames] Plugins, Manip_Joy_Port and
    // [PluginList] as the last load found them (ini text): the save writes
    // none of them, so a new file gets them from here.
    std::string neverWrittenKeys_;

    std::chrono::sys_days Today() const;
    std::string DateFormat() const;
    void WriteAll(vyr::IniFile &ini);
    void ReadMemories(const vyr::IniFile &ini);
    void LoadPlugins(const vyr::IniFile &ini) const;
    // Runs write on the batch while one is open, else on the main settings
    // file opened in mode for this write alone (then saved).
    bool WriteMainFile(vyr::IniFile::Mode mode, const std::function<bool(vyr::IniFile &)> &write) const;

    // The open batch of BeginBatch. The writers are const towards the
    // settings; the batch is where they write instead of the disk.
    mutable std::optional<vyr::IniFile> batch_;
};

// Writes one text on an ini object that the caller holds.
bool WriteIniString(vyr::IniFile &ini, std::string_view section, std::string_view key, std::string_view text);

// A text with line breaks stored in one value: line feeds become the two
// characters backslash and n (as in the messages file), CR LF counts as one
// line feed, and a backslash that would read as part of an escape is
// doubled; and back. A value written before backslashes were escaped reads
// as it did unless it holds two backslashes in a row.
std::string EscapeLineBreaks(std::string_view text);
std::string UnescapeLineBreaks(std::string_view text);

// Dates in the settings file are written in the user's short date format
// and read in it first; "yyyy-mm-dd", "dd/mm/yyyy" and "dd.mm.yyyy" are read
// as well, so a file written under another locale still loads. A format is
// strftime-like: %d, %e, %m, %Y, %y, %D, %F, %% and plain ASCII between them.
// False for anything else or a date that does not exist.
//
// The user's short date format is the date format of the LC_TIME locale of
// the environment, its year always four digits (a two-digit year would not
// read back across centuries); "%d/%m/%Y" when the locale gives none we can
// write and read again.
std::string UserShortDateFormat();
std::string FormatConfigDate(std::chrono::sys_days date, std::string_view format);
bool ParseConfigDate(std::string_view text, std::chrono::sys_days &out, std::string_view format);
// The same in the user's short date format.
std::string FormatConfigDate(std::chrono::sys_days date);
bool ParseConfigDate(std::string_view text, std::chrono::sys_days &out);

// The one form of the QSL dates in the log and its files, whatever the
// locale: "dd/mm/yyyy", zero-padded, as every other stamp of the file.
// Reading also takes "yyyy-mm-dd" and "dd.mm.yyyy".
inline constexpr const char *kQslDateFormat = "%d/%m/%Y";

// Copies each named file from the program folder into the data folder when
// the data folder does not have it yet; never over a file that is there.
// Creates the data folder. Returns the names that could not be copied (a
// missing source included).
std::vector<std::string> CopyMissingShippedFiles(const std::string &programDir, const std::string &dataDir,
                                                 const std::vector<std::string> &names);
