// TfrmAutoManip, the main window of vyrCw: owner of the settings, the send
// queue, the worker threads and the keying context; its hub (FormWindowProc)
// receives the workers' window messages. GUI thread, except the IManipHost
// methods that say otherwise.
#pragma once

#include "core/Fconfig.h"
#include "engine/ManipHost.h"
#include "engine/Pluginmgmt.h"
#include "engine/Tcwvocal.h"
#include "logdb/Logutils.h"
#include "mainwin/Breakin.h"
#include "mainwin/FunctionKeys.h"
#include "mainwin/SendQueue.h"
#include "platform/Clock.h"
#include "platform/MsgQueue.h"
#include "training/FileGenHost.h"
#include "training/Midifile.h"

#include <QEvent>
#include <QMainWindow>
#include <QPixmap>
#include <QPointer>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSlider;
class QStatusBar;
class QTabWidget;
class QTextEdit;
class QTimer;
class QToolBar;
class QWidget;
class TCWContext;
class TCWKeyer;
class TListeAssoc;
class TManipThread;
class TthrdPlugin;
class TPaSndThread;
class TPaLibraryLoader;
class TVyrTrace;
namespace vyr {
class QtDispatcher;
class TJoystickReader;
} // namespace vyr

// A window message to the main window: number and two parameters.
class THubEvent : public QEvent {
public:
    static const QEvent::Type kType;
    THubEvent(std::uint32_t m, int w, int l) : QEvent(kType), msg(m), wParam(w), lParam(l) {}
    std::uint32_t msg;
    int wParam, lParam;
};

class TfrmAutoManip : public QMainWindow, public IManipHost {
    Q_OBJECT
public:
    // Where the window finds its folders and clock; the defaults are the
    // program's own. Tests point them elsewhere and answer the boxes.
    struct Options {
        std::string programName = "vyrCw";                   // settings "<name>.ini"
        vyr::IClock *clock = nullptr;                        // null = the system clock
        std::function<void(const QString &text)> messageBox; // null = a real box
        std::function<bool(const QString &text)> askYesNo;   // Yes or Cancel; null = a real box
        TPaLibraryLoader *soundLibrary = nullptr;            // null = the system's PortAudio
        class ICaptureStream *captureStream = nullptr;       // null = the PortAudio input
        std::uint32_t captureStartWaitMs = 50000;            // start-up's wait for the capture thread
        class IMidiInputFactory *midiInput = nullptr;        // null = RtMidi on ALSA
        // Opens a document with the desktop's program; false when none could.
        // null = the desktop's opener.
        std::function<bool(const std::string &path)> openDocument;
    };

    // dataPathName: DataPath from dataPath.ini; exeDir: the program folder.
    TfrmAutoManip(const std::string &dataPathName, const std::string &exeDir, QWidget *parent = nullptr);
    TfrmAutoManip(const std::string &dataPathName, const std::string &exeDir, Options options,
                  QWidget *parent = nullptr);
    ~TfrmAutoManip() override;

    // A second start asked us to come forward (wParam 0 of WM_VYRCW).
    void BringToFront();
    // "* %s Version : %s / %s / %s (%s)" filled with DataPath, the version,
    // the system's name, the sound output device and its channels.
    static std::string MainCaption(const std::string &dataPath, const std::string &version,
                                   const std::string &systemName, const std::string &soundDevice,
                                   const std::string &outChannels);

    // Start-up (first show) and shutdown (close).
    void FormCreate();
    void FormShow();
    void FormClose();
    // A close that must not wait for the user (a signal): no question first.
    void CloseFromOutside();
    bool InitFailed() const { return initFailed_; }
    std::string FailedStep() const { return failedStep_; }
    std::vector<std::string> StartupSteps() const { return startupSteps_; }

    // Send queue (Part of the main window's own operations).
    int QueueText(const std::string &text, QWidget *source, int startOffset, bool follow, bool sayMode);
    void ClearQueue();
    void SetIdle(bool value);
    void cmdStopCQClick();
    void cmdDeClick(QPushButton *button);
    void cmdPlayZClick(int memory); // 1..11
    void cmdPlayTextClick();
    void cmdPlayVocExecute();
    // Stops sending and opens the training text generator (modal).
    void cmdGenTexteClick();
    void mnuGenTextesClick();
    // Tests answer the generator's boxes and run it instead of a modal loop.
    struct TGeneratorDialogs {
        std::function<void(class QDialog &form)> runGenerator; // null = exec()
        std::function<void(const QString &text)> showMessage;
        std::function<bool(const QString &text)> askYesNo;
    } generatorDialogs;
    void pmClick(QAction *item);
    void FormKeyUp(int key);
    void FillContextVariables(TCWContext &context);
    std::vector<std::pair<std::string, std::string>> MacroVariables() const;
    void AnimateLogo();
    void FormWindowProc(std::uint32_t msg, int wParam, int lParam);

    // IManipHost.
    bool TakeQueueHead(QueueHead &head) override;
    bool Idle() const override { return idle.load(); }
    int ToneFreq() const override { return toneFreqAtomic.load(); }
    bool HasSoundThread() const override;
    bool PostSound(std::uint32_t msg, int wParam, int lParam) override;
    bool HasPluginThread() const override;
    bool PostPlugin(std::uint32_t msg, int wParam, int lParam) override;
    void PostMain(std::uint32_t msg, int wParam, int lParam) override;
    void SendMain(std::uint32_t msg) override;
    void ShowMessage(const std::string &id) override;
    void ShowStatus(const std::string &text) override;
    TCWVoiceLookup *Vocal() const override { return const_cast<TVoiceSetHolder *>(&vocal); }
    // GUI thread: a post to a worker; a failed one is told in the status bar
    // (PostFailedText) and gives false.
    bool PostOrShowError(vyr::ThreadId id, std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam);

    // Settings and run-time state.
    TMainConfig config;
    std::string exeDir;             // program folder, ends with '/'
    std::string dataDir;            // data folder, ends with '/'
    std::string dataPathName;       // DataPath, default "VyrCW"
    std::string windowsVersionName; // system name of GetWindowsVersion
    int windowsVersionCode = 0;     // its code
    int traceLevel = 0;
    int fileCounter = 0;
    bool initDone = false;
    std::atomic<bool> idle{true};
    std::atomic<int> toneFreqAtomic{700};
    TBreakin breakin;
    TSendQueue sendQueue;
    TPluginList plugins;
    std::unique_ptr<TListeAssoc> messages;
    std::unique_ptr<TCWContext> keyerContext;
    std::unique_ptr<TCWKeyer> timingKeyer;
    std::unique_ptr<TManipThread> manipThread;
    std::unique_ptr<TthrdPlugin> pluginThread;
    std::unique_ptr<TPaSndThread> sndThread;
    // What the sound thread reads, kept as whole words for it.
    std::atomic<int> speedAtomic{18}, riseTimeAtomic{20}, volumeAtomic{0}, panAtomic{0}, pan2Atomic{0};
    std::unique_ptr<vyr::ManualResetEvent> ThreadStartEvent;
    std::unique_ptr<TVyrTrace> trace;
    bool callerMemosChanged = false, answerMemosChanged = false;
    std::vector<QPixmap> imgLogo;
    int logoFrame = 0;

    // The panels; the window wires their signals.
    class TKeyerPanel *keyerPanel = nullptr;
    class TMemoryPage *callerPage = nullptr, *calledPage = nullptr;
    class TCommonPage *commonPage = nullptr;
    class TKeyboardPage *keyboardPage = nullptr;

    // Controls, named as the form names them (the panels' own, and the
    // window's).
    QStatusBar *stb = nullptr;
    QTabWidget *pgc = nullptr;
    QWidget *pgCommun = nullptr, *pgCaller = nullptr, *pgCalled = nullptr, *pgLibre = nullptr,
            *pgSpectre = nullptr;
    QLabel *pnlUTCClock = nullptr, *aniLogo = nullptr;
    QWidget *pnlManip = nullptr, *pnlFast = nullptr;
    QTextEdit *memoClavier = nullptr;
    std::array<QPlainTextEdit *, 11> memoryMemos{};
    std::array<QComboBox *, 11> memoryKeyCombos{};
    std::array<QPushButton *, 11> cmdPlayZ{};
    QSlider *tbSpeed = nullptr, *tbKbdSpeed = nullptr, *tbFreq = nullptr, *tbEspInterCar = nullptr,
            *tbEspInterMots = nullptr, *tbRiseTime = nullptr, *tbVol = nullptr, *tbPan = nullptr,
            *tbPan2 = nullptr;
    QLabel *lblSpeedV = nullptr, *lblSpeedR = nullptr, *lblKbdSpeedV = nullptr;
    QLineEdit *txtFreq = nullptr, *txtEspCar = nullptr, *txtEspMots = nullptr, *txtRiseTime = nullptr;
    QPushButton *cmdApplyFreq = nullptr, *cmdSpcDefault = nullptr, *cmdTune = nullptr, *cmdDot = nullptr,
                *cmdStopCQ = nullptr, *cmdDe = nullptr;
    QRadioButton *rbPioche = nullptr, *rbDouble = nullptr;
    QCheckBox *chkPaddleInv = nullptr, *chkIambicB = nullptr, *ckStopPlayWhenManip = nullptr,
              *chkCom = nullptr, *chkHideText = nullptr, *chkEnableCounters = nullptr;
    QProgressBar *pbManip = nullptr;
    QLineEdit *txtSIndi = nullptr, *txtSTemp = nullptr, *txtSRST = nullptr, *txtCIndi = nullptr,
              *txtCName = nullptr, *txtQTH = nullptr, *txtCQTH = nullptr, *txtCLocator = nullptr,
              *txtLocator = nullptr, *txtRig = nullptr, *txtRigPower = nullptr, *txtAntenna = nullptr,
              *txtName = nullptr, *txtErr = nullptr, *txtHorDeb = nullptr;
    QComboBox *cmbSGd = nullptr, *cmbWX = nullptr;
    QAction *cmdPlayText = nullptr, *cmdHomeText = nullptr;
    QMenu *popMemoClavier = nullptr;
    QTimer *tmCWEnvoie = nullptr, *tmBreakin = nullptr, *tmAniLogo = nullptr;
    QMenu *mnuFile = nullptr, *mnuView = nullptr, *mnuTools = nullptr, *mnuAide = nullptr;
    QAction *mnuChkCaller = nullptr, *mnuChkCalled = nullptr, *mnuChkSpectre = nullptr, *cmdQuitter = nullptr;

signals:
    // The window has accepted a close: the program ends.
    void closed();

protected:
    bool event(QEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void BuildForm();
    void WireCommonPage();
    void WireMemoryPage(class TMemoryPage *page);
    void WireKeyboardPage();
    void WireKeyboardText();
    void WireKeyerPanel();
    QWidget *BuildRightPanel();
    QWidget *BuildFastPanel();
    void BuildMenu();
    void LoadLogoFrames();
    void ApplyConfigToControls();
    // The plug-ins of pluginNames_ that the list does not hold yet.
    void LoadListedPlugins();
    // The sliders' letter and word gaps to MorseCharUnits, read by the time
    // limit of the text generator.
    void PublishSpacing();
    void StartThreads();
    void CreateManipThread();
    void tmCWEnvoieTimer();
    void tmBreakinTimer();
    void TickDecoderSilence();
    void tmAniLogoTimer();
    void QueueAdvance();
    // A text of a megabyte or more went into the send queue since its memory
    // was last given back.
    bool longTextQueued_ = false;
    void CaretFollow(int index);
    void ShowWordWindow();
    void AdvanceWordWindow(int index);
    void HideWordWindow();
    void memoClavierKeyPress(const QString &keyText, int key);
    // A warning box over parent (the window when not given), or in front of
    // the wait window while one is shown.
    void ShowBox(const QString &text, QWidget *parent);
    void ShowBox(const QString &text) { ShowBox(text, this); }
    void Trace(const std::string &line);

    Options options_;
    vyr::IClock &clock_;
    bool shown_ = false, closed_ = false, hubInstalled_ = false;
    bool inFormShow_ = false, closeRequested_ = false;
    bool initFailed_ = false;
    std::string failedStep_;
    std::vector<std::string> startupSteps_;
    std::vector<std::string> pluginNames_; // [PluginList] values of the last load
    std::unique_ptr<vyr::QtDispatcher> ownDispatcher_;
    std::unique_ptr<class IPaSndHost> sndHost_;

    // Log database and QSO panel
public:
    clVyrDB db;
    TGesLog gesLog;
    int activeLogId = 0;         // 0 when no log is active
    bool stationChanged = false; // a station field changed since start-up
    // Where the log code asks and tells; null = message boxes over this window.
    TVyrPrompt *logPrompt = nullptr;
    QLineEdit *txtNoQSO = nullptr, *txtHorFin = nullptr;
    QComboBox *cmbQRG = nullptr;
    QPlainTextEdit *memoCorresp = nullptr;
    QPushButton *cmdHorDeb = nullptr, *cmdHorFin = nullptr, *cmdEnregQSO = nullptr,
                *cmdResetCorresp = nullptr, *cmdViewLog = nullptr, *cmdChoixLog = nullptr;
    // The program's exit code: non-zero when the database could not be opened.
    int ExitCode() const { return exitCode_; }
    // In the status bar while the data folder or the database cannot be
    // written: "Read only: " and the folder or file.
    QLabel *lblReadOnly = nullptr;
    void ResetCorrespondent();
    void cmdHorDebClick();
    void cmdHorFinClick();
    void txtCIndiExit();
    void cmdResetCorrespClick();
    int cmdEnregQSOClick();
    void cmdViewLogClick();
    void cmdChoixLogClick();
    void mnuDBControlClick();

private:
    void BuildQsoPanel();
    void OpenDatabaseStep();
    TVyrPrompt &LogPrompt();
    TQsoPanel PanelFromControls();
    void PanelToControls(const TQsoPanel &panel);
    std::unique_ptr<TVyrPrompt> ownLogPrompt_;
    int exitCode_ = 0;
    std::string readOnlyFolder_; // the data folder, when no file can be made in it

    // Sound capture and decoder
public:
    // Owned by the window (through decoderParts_), joined at shutdown; null
    // before start-up.
    class TSoundCapThread *capThread = nullptr;
    class TVyrDecode *decodeThread = nullptr;
    // The decoder page (pgSpectre): the spectrum frame and the decoder panel.
    class TDecoderPage *decoderPage = nullptr;
    // Any thread: the local keying went down or up; unless "Decode only
    // from LF signal" is ticked, the decoder times it (UM_DEC_KEY).
    void KeyToDecoder(bool down);
    // What the decoder has decoded so far, with the last dot length and speed.
    std::string decodedText;
    int decodedDitMs = 0, decodedWpm = 0;

private:
    struct DecoderParts;
    struct DecoderPartsDeleter {
        void operator()(DecoderParts *p) const;
    };
    void AddCaptureDecoderHooks(struct TThreadStartHooks &h);
    void EndCaptureDecoderThreads();
    void TakeDecodedText();
    void WireDecoderPage();
    std::unique_ptr<DecoderParts, DecoderPartsDeleter> decoderParts_;
    std::atomic<vyr::ThreadId> decoderThreadId_{0}; // 0 while there is none
    std::atomic<bool> noLocalDecode_{false};         // "Decode only from LF signal"

    // Manual keying: paddle state, keyer-actions thread, key inputs, ports
public:
    std::unique_ptr<class TKeyerEvent> keyerEvent;
    std::unique_ptr<class TKAEvent> kaEvent;
    std::unique_ptr<class TEKActions> ekActions;
    // Lives as long as the window: the key threads key its port until they end.
    std::unique_ptr<class TKeyingPorts> keyingPorts;
    std::unique_ptr<vyr::TJoystickReader> joystick;
    int joystickCount = 0;
    // The keyer panel's options as the key threads read them.
    std::atomic<bool> straightKeyMode{false}, stopPlayWhenKey{false};

    // Ends every manual input (joystick, serial, MIDI), then the keyer
    // thread, then frees the paddle state; closes the keying ports. Twice is
    // harmless. Part of the window's closing.
    void StopManualKeying();
    // "On AIR !" ticked or not.
    void chkComClick();
    // The box and its colours as the keying is on the air or not.
    void ShowOnAir(bool onAir);
    // For the settings dialog's Apply: the whole set of key ports (close,
    // then open), the keying port alone, the serial key inputs alone, the
    // MIDI input.
    int OpenComPorts();
    int CloseComPorts();
    void ReopenKeyingPort();
    int StartSerialKeyInputs();
    void StopSerialKeyInputs();
    void OpenMidiIn();
    void CloseMidiIn();

private:
    void CreateKeyingParts();
    void CreateKeyerObjects();
    void StartJoystick();
    void JoyButtonDown(int buttons);
    void JoyButtonUp(int buttons);
    std::unique_ptr<class IManualKeyingHost> manualHost_;
    int joyButtons_ = 0;  // the last joystick button word
    bool dotHeld_ = false; // the dot button is pressed
    friend class TManualHost;

    // Function keys, voices, the keyer panel's actions and the manuals
public:
    TFunctionKeys functionKeys; // the [FunctionKeys] tables and their change flag
    TVoiceSetHolder vocal;      // the current voice set, read by the keying and sound threads
    // Voice-set folder: [DefaultPathNames] Vocals, a relative one in the data folder.
    std::string VocalsFolder() const;
    // The set file of that name in the voice folder becomes the current set.
    void LoadVoiceSet(const std::string &fileName);
    // Plays the memories whose box shows key ("F5").
    void PlayMemoryForKey(const std::string &key);
    // The box of memory i (0..10) now shows key.
    int AssignFunctionKey(const std::string &key, int i);
    void cmdApplyFreqClick();
    // The continuous tone of the Tune button; up also when the window loses
    // the focus or closes while the button is held.
    void cmdTuneDown();
    void cmdTuneUp();
    void mnuAideEnLigneClick();
    // The manual of the current language beside the program.
    std::string ManualPath() const;

private:
    void WireKeysVoicesAndHelp();
    void CreateVocals();
    // Answers the open boxes and dialogs over the window as cancelled;
    // returns how many.
    int DismissModalWidgets();
    // False when the keyboard text, or a station field or memory the close
    // writes, holds characters its file cannot and the user keeps the window
    // open to see to them.
    QString UnkeepableClosingTexts();
    bool ClosingTextsMayBeSaved();
    // The lines of UnkeepableClosingTexts on the error output and in the
    // trace, for a close nobody may be there to answer.
    void NameUnkeepableTexts(const QString &lost);
    // The parent of the boxes the close shows.
    QWidget *CloseBoxParent();
    // A failure of the close: a box, or after a signal the error output
    // and the trace.
    void ReportClosingFailure(const QString &text);
    bool closeFromOutside_ = false; // a signal, or boxes answered by the close
    bool inCloseEvent_ = false;     // the close asks its question or writes its files
    void CloseAfterLoopsReturn(int loopLevel);
    // The settings the window changes, as one replacement of the file; false
    // with the reason when it could not be written.
    bool WriteClosingSettings(std::string &failure);
    // The keyboard text, when it changed since start-up read it; false
    // with the reason when it could not be saved.
    bool SaveKeyboardText(std::string &failure);
    std::string keyboardTextAtStart_; // as start-up read it, Windows-1252
    // The one message of the close that names each file it could not
    // write, with the reason: (path, reason) pairs.
    QString ClosingFailureText(const std::vector<std::pair<std::string, std::string>> &failed);
    bool tuneDown_ = false;
    struct {
        const QEvent *event = nullptr;
        int key = 0;
        quint64 timestamp = 0;
        QPointer<QWidget> widget;
    } lastKeyUp_; // the key release last seen, to see it once on its way up
    bool priorityRaised_ = false;
    int startPriority_ = 0; // the nice value start-up found

    // Sound and MIDI files: the keyboard page's conversions and its
    // recording tab (FrmmanipFiles.cpp)
public:
    void cmdConvWavClick();
    void cmdConvMidiClick();
    void cmdRecordClick();
    void cmdStopRecordClick();
    void cmdPlayMidiClick();
    void cmdMidiPauseClick();
    // A continuous tone on or off, as a manual key gives it.
    void KeyTone(bool on);
    // The generators' boxes: a message, and a warning with Yes and Cancel.
    void ShowFileMessage(const std::string &text);
    bool AskFileQuestion(const std::string &text);
    // The same with a text that may hold a path's letters whole.
    bool AskFileQuestion(const QString &text);
    // The decoder's recorder ("test.mid" in the data folder); null before
    // start-up.
    class TMidiDecodeRecorder *midiRecorder = nullptr;
    TMidiPlayback midiPlayback;
    // Seams for tests; null = the real dialog, file manager, pumping wait
    // and libmp3lame.
    std::function<bool(const std::string &filter, const std::string &ext, std::string &path)> chooseSaveFile;
    std::function<void(const std::string &folder)> openFolder;
    std::function<void(int ms)> midiWait;
    // Called on the thread of the MIDI conversion after each keyer event.
    std::function<void()> midiEventWritten;
    TPaLibraryLoader *lameLoader = nullptr;

private:
    void WireFileCommands();
    // A close asked for during a playback waits for the playback to end.
    bool DeferCloseForMidi();
    std::unique_ptr<IFileGenHost> fileGenHost_;
    bool closeAfterMidiPlay_ = false;
    bool midiConverting_ = false; // the wait window keeps the buttons live

    // Settings dialog, About box, web links, splash screen and update check
public:
    void cmdParamClick();      // "Options": the settings dialog, modal
    void mnuAProposClick();    // the About box
    void mnuWebLinkClick();    // "Web Site"
    void mnuUpdateLinkClick(); // "Update VyrCW": the address of message "00038"
    // What the settings dialog's Apply changes here.
    void ApplyLanguage();
    void EndManipThread();
    void StartManipThread();
    void RebuildTimingKeyer();
    std::unique_ptr<class TfrmSplash> frmSplash; // while start-up runs
    std::unique_ptr<class TUpdateCheck> updateCheck;
    // Tests: where the dialog asks and tells (null = boxes), and what runs
    // the dialog instead of its modal loop.
    TVyrPrompt *paramPrompt = nullptr;
    std::function<void(class TfrmParam &)> paramDialogShown;

    // The settings menu: reload the main settings file, load another one,
    // save (into the main file, or after a load from another one wherever
    // the save dialog says), save under a chosen name. Start-up runs the
    // reload.
    void cmdLoadConfigClick();
    void cmdLoadConfigFromClick();
    void cmdSaveConfigClick();
    void cmdSaveConfigAsClick();
    // Tests answer the settings file dialogs (start folder in, the chosen
    // path out, UTF-8; nullopt = Cancel) and the overwrite question.
    // null = the real dialogs and boxes.
    std::function<std::optional<std::string>(const std::string &folder)> openConfDlg, saveConfDlg;
    TVyrPrompt *configPrompt = nullptr;

private:
    // Connects the named menu action, where the form has it, to a handler.
    void WireAction(const char *name, void (TfrmAutoManip::*handler)());
    void WireParamAndHelp();
    void WireConfigCommands();
    // The controls' values into the settings, before a save.
    void ControlsToConfig();
    // The settings just loaded onto the controls and into what runs.
    void ApplyLoadedConfig(const TMainConfig &before);
    std::optional<std::string> ChooseConfigFile(bool save);
    bool RunConfigSave(const std::function<bool(const TMainConfig::FileChooser &)> &save);
    void ShowSplash();
    void CloseSplash();
    void StartUpdateCheck();
};

// The program's one main window (null before creation and after destruction).
extern TfrmAutoManip *frmAutoManip;
