// The main window's start-up: what FormCreate prepares before the window
// shows (data folder, trace, logo frames) and the named steps FormShow runs
// at the first show (settings, database, worker threads, ports, texts).
#include "core/Diversutl.h"
#include "core/Flanguage.h"
#include "core/FlanguageForm.h"
#include "core/ListeAssoc.h"
#include "core/Morseutl.h"
#include "core/Trace.h"
#include "core/Version.h"
#include "engine/EngineMessages.h"
#include "engine/EngineTrace.h"
#include "engine/Pasndthread.h"
#include "engine/Tcwkeyer.h"
#include "engine/Thrdplugins.h"
#include "engine/Tmanipthread.h"
#include "mainwin/CommonPage.h"
#include "mainwin/Frmmanip.h"
#include "mainwin/KeyboardPage.h"
#include "mainwin/KeyerPanel.h"
#include "mainwin/KeyingPorts.h"
#include "mainwin/LogoFrames.h"
#include "mainwin/MemoryPage.h"
#include "mainwin/Startup.h"
#include "platform/Folders.h"
#include "platform/IniFile.h"
#include "platform/Joystick.h"
#include "platform/QtBridge.h"
#include "platform/ReplaceFile.h"
#include "platform/Thread.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QScreen>
#include <QSlider>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>

// What the sound output thread reads from the main window: copies made when
// the thread starts, or atomics kept up to date by the controls.
class TSndHost : public IPaSndHost {
public:
    explicit TSndHost(TfrmAutoManip &w)
        : w_(w), paOutDevice_(w.config.paOutDevice), outChannels_(w.config.outChannels)
    {
    }
    std::string PaOutDevice() const override { return paOutDevice_; }
    std::string OutChannels() const override { return outChannels_; }
    std::string SpeedCaption() const override { return std::to_string(w_.speedAtomic.load()); }
    int ToneFreq() const override { return w_.toneFreqAtomic.load(); }
    int RiseTime() const override { return w_.riseTimeAtomic.load(); }
    int VolumePosition() const override { return w_.volumeAtomic.load(); }
    int PanPosition() const override { return w_.panAtomic.load(); }
    int Pan2Position() const override { return w_.pan2Atomic.load(); }
    bool SoundKeying() const override { return true; }
    bool OnAir() const override { return w_.keyingPorts && w_.keyingPorts->OnAir(); }
    // On the air: the break-in timer follows the key; the keying port keys
    // the transmitter.
    void KeyComLine(bool on) override
    {
        if (on)
            w_.breakin.KeyDown();
        else
            w_.breakin.KeyUp();
        if (w_.keyingPorts)
            w_.keyingPorts->KeyComLine(on);
    }
    // The decoder and its recording hear every local key, on the air or not.
    void KeyLocal(bool on) override { w_.KeyToDecoder(on); }
    TVoiceClip GetVoc(unsigned char character) const override { return w_.vocal.Clip(character); }
    void PostMain(uint32_t msg, int wParam, int lParam) override { w_.PostMain(msg, wParam, lParam); }
    void ShowStatus(const std::string &text) override { w_.ShowStatus(text); }
    void ThreadStarted() override
    {
        if (w_.ThreadStartEvent)
            w_.ThreadStartEvent->set();
    }

private:
    TfrmAutoManip &w_;
    const std::string paOutDevice_, outChannels_;
};

void TfrmAutoManip::LoadLogoFrames()
{
    imgLogo.clear();
    for (int i = 0; i < kLogoFrameCount; ++i) {
        QPixmap p;
        if (!p.loadFromData(vyrLogoFrames[i].data, vyrLogoFrames[i].size, "PNG"))
            throw std::runtime_error("logo frame");
        imgLogo.push_back(p);
    }
}

void TfrmAutoManip::FormCreate()
{
    // Until the first named step the step text is the path of dataPath.ini,
    // then the DataPath value.
    std::string step = exeDir + "dataPath.ini";
    try {
        traceLevel = 0;
        if (dataPathName.empty()) {
            vyr::IniFile dataPathIni(exeDir + "dataPath.ini");
            dataPathName = dataPathIni.ReadString("General", "DataPath", "VyrCW");
        }
        step = dataPathName;
        dataDir = dataPathName;
        if (GetDocumentsSubFolder(dataDir) != 0)
            dataDir.clear();
        std::string documents = vyr::documentsFolder();
        if (!documents.empty()) {
            documents += '/';
            vyr::makeFolders(documents + "VyrCW");
        }
        trace = std::make_unique<TVyrTrace>(documents, "VyrCW_trace.txt", false);
        traceFile = trace.get();
        step = "Set DB path";
        windowsVersionCode = GetWindowsVersion(windowsVersionName);
        step = "Detecting windows version";
        step = "Add logo images";
        LoadLogoFrames();
        step = "Loasding image list";
    } catch (...) {
        initFailed_ = true;
        failedStep_ = step;
        ShowBox(QString::fromStdString("Initialization error.\n" + step));
    }
}

void TfrmAutoManip::showEvent(QShowEvent *e)
{
    QMainWindow::showEvent(e);
    if (shown_)
        return;
    shown_ = true;
    if (initFailed_) {
        QTimer::singleShot(0, this, [this] { close(); });
        return;
    }
    inFormShow_ = true;
    FormShow();
    inFormShow_ = false;
    // A close asked for while the start-up waited (a signal, a click) is
    // carried out once the start-up is over and the event loop runs.
    if (initFailed_ || closeRequested_)
        QTimer::singleShot(0, this, [this] { close(); });
}

void TfrmAutoManip::ApplyConfigToControls()
{
    // The window's saved place and size; never below its design size, and
    // held inside the screens (a damaged file must not give a window out of
    // reach). Screens smaller than 1024 x 768 count as that size.
    const QRect area = screen() ? screen()->availableVirtualGeometry() : QRect(0, 0, 1024, 768);
    const int maxWidth = std::max(area.width(), 1024), maxHeight = std::max(area.height(), 768);
    resize(std::clamp(config.width, 1, maxWidth), std::clamp(config.height, 1, maxHeight));
    if (config.left != 0 || config.top != 0) {
        // At least the title bar's start stays on a screen.
        const int x = std::clamp(config.left, area.left(), std::max(area.left(), area.right() - 100));
        const int y = std::clamp(config.top, area.top(), std::max(area.top(), area.bottom() - 50));
        move(x, y);
    }
    // The tone reaches the sound thread before the tone slider moves.
    toneFreqAtomic = config.toneFreq;
    keyerPanel->LoadSettings(config);
    // Also when the loaded gaps move no slider: they are this window's now.
    PublishSpacing();
    tbKbdSpeed->setValue(TMainConfig::SpeedValue(config.kbdSpeed));
    commonPage->LoadSettings(config);
    callerPage->LoadMemories(config);
    calledPage->LoadMemories(config);
    callerMemosChanged = answerMemosChanged = false;
}

void TfrmAutoManip::FormShow()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    TStartupSequence seq;
    seq.Add("timeBeginPeriod", [] {});
    seq.Add("Showing splash screen", [this] {
        ShowSplash();
        setMinimumSize(size());
        QCoreApplication::processEvents();
        BuildMorseLengths();
    });
    seq.Add("", [this] {
        fileCounter = 1;
        SetIdle(true);
        sendQueue.Clear();
        pgc->setCurrentWidget(pgCommun);
    });
    seq.Add("", [this] {
        tbSpeed->setRange(5, 200);
        tbKbdSpeed->setRange(5, 200);
        config.riseTime = 20;
        resize(804, 624);
    });
    seq.Add("Load config files", [this] {
        config.exeDir = exeDir;
        config.dataDir = dataDir;
        config.programName = options_.programName;
        pluginNames_.clear();
        config.hooks.loadPlugin = [this](const std::string &fileName, const std::string &) {
            pluginNames_.push_back(fileName);
        };
        config.hooks.showError = [this](const std::string &text) { ShowBox(vyr::toQ(text)); };
        // A fresh data folder gets the shipped files; the user's own stay.
        CopyMissingShippedFiles(
            exeDir, dataDir,
            {options_.programName + ".ini", options_.programName + "L.ini", "VyrMsgL.ini", "VyrLogL.ini",
             "LogParam.ini", "TextGen.conf", "Dicos/5desk.txt", "Dicos/5desk.copyright", "Dicos/french.txt",
             "Dicos/french.copyright", "Dicos/GPL-2"});
        if (!vyr::folderWritable(dataDir))
            readOnlyFolder_ = dataDir;
        // A settings save cut off by the end of the process leaves its
        // scratch file; only the writer's own names are taken.
        vyr::RemoveReplaceLeftovers(config.MainConfigFile());
        cmdLoadConfigClick();
        // The sound streams and the files keep the rate of the start.
        OutputSampleRate = config.OutputSampleRateValue();
    });
    seq.Add("Opening database", [this] { OpenDatabaseStep(); });
    seq.Add("", [this] {
        const auto show = [this](QWidget *page, QAction *item, const std::string &value) {
            item->setChecked(value == "1");
            pgc->setTabVisible(pgc->indexOf(page), value == "1");
        };
        show(pgCaller, mnuChkCaller, config.callerScreenVisible);
        show(pgCalled, mnuChkCalled, config.calledScreenVisible);
        show(pgSpectre, mnuChkSpectre, config.spectreScreenVisible);
        // The decoder page always starts hidden; its menu item says so, so
        // that the first click shows it.
        pgc->setTabVisible(pgc->indexOf(pgSpectre), false);
        mnuChkSpectre->setChecked(false);
    });
    seq.Add("Loading messages", [this] {
        messages = std::make_unique<TListeAssoc>();
        LoadSystemMessages(messages.get(), config.languageIndex, dataDir + "VyrMsgL.ini",
                           exeDir + "VyrMsgL.ini");
        if (txtSIndi->text() == "Q0XXX")
            ShowMessage("00001");
    });
    seq.Add("Changinf priority", [this] {
        // Best effort: an unprivileged process may not raise itself.
        errno = 0;
        const int found = getpriority(PRIO_PROCESS, 0);
        if (errno == 0 && setpriority(PRIO_PROCESS, 0, -5) == 0) {
            startPriority_ = found;
            priorityRaised_ = true;
        }
    });
    seq.Add("", [this] { StartThreads(); });
    seq.Add("", [this] { tbSpeed->setValue(tbSpeed->value()); });
    seq.Add("Getting joystick devices setup", [this] { joystickCount = vyr::JoystickCount(); });
    seq.Add("Redefining windows message loop", [this] { hubInstalled_ = true; });
    seq.Add("JoySetCapture API", [this] { StartJoystick(); });
    seq.Add("Clear CW list", [this] {
        ClearQueue();
        tmCWEnvoie->start();
        tmCWEnvoieTimer();
    });
    seq.Add("Creating manip thread", [this] {
        CreateManipThread();
        tmBreakin->start();
        functionKeys.Load(config.functionKeyNames, config.functionKeyMemories);
        callerPage->ShowFunctionKeys(config.functionKeyMemories);
        calledPage->ShowFunctionKeys(config.functionKeyMemories);
    });
    seq.Add("Opening com ports", [this] { OpenComPorts(); });
    seq.Add("Opening midi ports", [this] { OpenMidiIn(); });
    seq.Add("Loading translations", [this] {
        TranslateForm(this, config.languageIndex, config.languageFile, "frmAutoManip",
                      config.ShippedLanguageFile());
        setWindowTitle(vyr::toQ(
            MainCaption(dataPathName, kVyrCwVersion, windowsVersionName, config.paOutDevice, config.outChannels)));
    });
    seq.Add("Load text file", [this] {
        std::ifstream in(dataDir + "VyrMemo.txt", std::ios::binary);
        if (in) {
            std::ostringstream s;
            s << in.rdbuf();
            std::string text = s.str();
            std::string plain;
            for (char c : text)
                if (c != '\r')
                    plain += c;
            memoClavier->setPlainText(vyr::toQ(plain));
        }
        keyboardTextAtStart_ = keyboardPage->Text();
    });
    seq.Add("Creating vocals", [this] { CreateVocals(); });
    seq.Add("Time calc keyer", [this] {
        FillContextVariables(*keyerContext);
        static const char paris[] = "PARIS";
        keyerContext->text = paris;
        keyerContext->length = 5;
        keyerContext->wpm = tbSpeed->value();
        keyerContext->charGap = tbEspInterCar->value();
        keyerContext->wordGap = tbEspInterMots->value();
        keyerContext->riseTime = tbRiseTime->value();
        keyerContext->vocal = &vocal;
        timingKeyer = std::make_unique<TCWKeyer>(keyerContext.get());
    });
    seq.Add("Logo splash screen", [this] { AnimateLogo(); });
    seq.Add("Closing splash screen", [this] {
        CloseSplash();
        update();
    });
    seq.Add("Checking for updates", [this] { StartUpdateCheck(); });
    seq.Add("", [this] {
        stb->showMessage("Ok.");
        initDone = true;
    });
    for (const std::string &n : seq.Names())
        if (!n.empty())
            startupSteps_.push_back(n);
    // A close asked for meanwhile (a signal, the window manager, a box
    // answered by it) ends the start-up before its next step.
    seq.stopWhen = [this] { return closeRequested_; };
    const bool ok = seq.Run();
    QApplication::restoreOverrideCursor();
    if (seq.Stopped())
        CloseSplash();
    if (!ok) {
        initFailed_ = true;
        failedStep_ = seq.CurrentStep();
        CloseSplash();
        ShowBox(vyr::toQ(seq.ErrorText()));
    }
}

void TfrmAutoManip::StartThreads()
{
    TThreadStartHooks h;
    h.traceLevel = traceLevel;
    h.trace = [this](const std::string &l) { Trace(l); };
    h.showMessage = [this](const std::string &t) { ShowBox(vyr::toQ(t)); };
    h.setStep = [](const std::string &) {};
    h.createStartEvent = [this] {
        ThreadStartEvent = std::make_unique<vyr::ManualResetEvent>(false);
        return true;
    };
    h.resetStartEvent = [this] { ThreadStartEvent->reset(); };
    // Threads of subsystems not built into this program signal at once.
    h.waitStart = [this](std::uint32_t ms) {
        return vyr::waitEventKeepingGuiAlive(*ThreadStartEvent, ms, [this] { return closeRequested_; });
    };
    h.stopRequested = [this] { return closeRequested_; };
    h.createSoundThread = [this] {
        sndHost_ = std::make_unique<TSndHost>(*this);
        sndThread = std::make_unique<TPaSndThread>(*sndHost_, options_.soundLibrary);
        sndThread->Start();
    };
    AddCaptureDecoderHooks(h);
    h.createKeyerObjects = [this] { CreateKeyerObjects(); };
    h.createPluginThread = [this] {
        pluginThread = std::make_unique<TthrdPlugin>(plugins, ThreadStartEvent.get(), clock_,
                                                     [this](const std::string &l) { Trace(l); });
        pluginThread->Start();
    };
    h.postPluginInit = [this] {
        if (pluginThread)
            vyr::postThreadMessage(pluginThread->ThreadID(), UM_PLG_INIT, 0, 0);
    };
    StartWorkerThreads(h);
}

void TfrmAutoManip::CreateManipThread()
{
    manipThread = std::make_unique<TManipThread>(*this, clock_);
    manipThread->Start();
}
