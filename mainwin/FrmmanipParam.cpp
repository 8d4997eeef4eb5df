// The main window's settings dialog, About box, web links, splash screen and
// update check: the settings host over the running window, and the handlers
// of the menu entries. GUI thread.
#include "mainwin/Frmmanip.h"

#include "core/Flanguage.h"
#include "core/FlanguageForm.h"
#include "core/FrmAbout.h"
#include "core/ListeAssoc.h"
#include "core/Version.h"
#include "core/WebLink.h"
#include "core/WebLinkUi.h"
#include "engine/EngineMessages.h"
#include "engine/Midiin.h"
#include "engine/Pasndthread.h"
#include "engine/Serialutl.h"
#include "engine/Tcwkeyer.h"
#include "engine/Tmanipthread.h"
#include "mainwin/Fparam.h"
#include "mainwin/Fsplash.h"
#include "mainwin/KeyingPorts.h"
#include "mainwin/SettingsHost.h"
#include "mainwin/UpdateCheckNet.h"
#include "platform/QtBridge.h"

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QSlider>
#include <ctime>
#include <fstream>
#include <sys/resource.h>

namespace {

// Boxes of the settings dialog over the main window.
class TParamBoxes : public TVyrPrompt {
public:
    explicit TParamBoxes(QWidget *owner) : owner_(owner) {}
    void ShowMessage(const std::string &text) override
    {
        QMessageBox::warning(owner_, "Warning", vyr::toQ(text));
    }
    bool AskYesNo(const std::string &text) override
    {
        // No is the default button, so pressing Enter without reading does not confirm.
        return QMessageBox::warning(owner_, "VyrCW", vyr::toQ(text), QMessageBox::Yes | QMessageBox::No,
                                    QMessageBox::No) == QMessageBox::Yes;
    }
    bool AskOkCancel(const std::string &text) override
    {
        return QMessageBox::question(owner_, "VyrCW", vyr::toQ(text),
                                     QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
    }

private:
    QWidget *owner_;
};

// Whether a debugger follows the process (no splash over its windows then).
bool debuggerAttached()
{
    std::ifstream status("/proc/self/status");
    // The prefix "TracerPid:" is 10 characters long, so the number is read from offset 10, and
    // atoi skips the tab in front of it. A value of 0 means no tracer. If the file cannot be read,
    // the loop does not run and the answer is false.
    for (std::string line; std::getline(status, line);)
        if (line.rfind("TracerPid:", 0) == 0)
            return std::atoi(line.c_str() + 10) != 0;
    return false;
}

// Gives the calendar day in the user's time zone, which near midnight can differ from the UTC day.
std::chrono::sys_days localToday()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    using namespace std::chrono;
    // The C fields count years from 1900 and months from 0: tm_year 124, tm_mon 1 and tm_mday 29
    // make 29 February 2024.
    return sys_days(year{local.tm_year + 1900} / (local.tm_mon + 1) / local.tm_mday);
}

} // namespace

// What the settings dialog changes in the running program.
class TMainSettingsHost : public ISettingsHost {
public:
    // Translates the dialog's requests into calls on the window, which it only refers to. It lives
    // on the stack of cmdParamClick for as long as the dialog does.
    explicit TMainSettingsHost(TfrmAutoManip &w) : w_(w) {}

    std::vector<std::string> SerialPortNames() override
    {
        std::vector<std::string> names;
        int error = 0;
        TComEnumSet *set = ComPortsEnumBegin(error);
        // Each call fills name, and the first result other than 1 ends the list. ComPortsEnumEnd
        // then closes the enumeration that ComPortsEnumBegin opened.
        for (std::string name; ComPortsEnumNext(set, name, false) == 1;)
            names.push_back(name);
        ComPortsEnumEnd(set);
        return names;
    }
    std::vector<std::string> MidiInputItems() override
    {
        std::vector<std::string> items;
        if (w_.keyingPorts)
            ListMidiInDevices(w_.keyingPorts->MidiInputs(), items);
        // The dialog puts its own empty entry first.
        if (!items.empty())
            items.erase(items.begin());
        return items;
    }
    const TPortAudio *SoundDevices() override
    {
        // Null tells the dialog that there is no usable audio library: no sound thread, no
        // PortAudio object, or one that is not ok. Otherwise the pointer is only lent and stays
        // the property of the sound thread.
        if (!w_.sndThread || !w_.sndThread->portAudio || !w_.sndThread->portAudio->ok)
            return nullptr;
        return w_.sndThread->portAudio.get();
    }

    void StopSending() override { w_.cmdStopCQClick(); }
    void StopKeyInputs() override
    {
        // Ends the input threads only; the ports themselves are closed by CloseKeyingPorts.
        if (w_.keyingPorts)
            w_.keyingPorts->StopInputThreads();
    }
    // The keying port closes with the key ports; the reopening puts it back,
    // on its new number, when "On AIR !" is ticked.
    void CloseKeyingPorts() override { w_.CloseComPorts(); }
    void OpenKeyingPorts() override { w_.OpenComPorts(); }
    void CloseMidiIn() override { w_.CloseMidiIn(); }
    void OpenMidiIn() override { w_.OpenMidiIn(); }

    void StopKeyingThread() override { w_.EndManipThread(); }
    void ReplaceVoiceSet(const std::string &fileName) override
    {
        // The new set is put in place first and the timing keyer rebuilt after it.
        w_.LoadVoiceSet(fileName);
        w_.RebuildTimingKeyer();
    }
    void StartKeyingThread() override { w_.StartManipThread(); }

    void LanguageChanged() override { w_.ApplyLanguage(); }

    bool SoundStreamActive() override
    {
        // The atomic is read once, so the null test and the call use the same stream even if the
        // sound thread changes it in between.
        PaStream *s = w_.sndThread ? w_.sndThread->stream.load() : nullptr;
        // PortAudio answers 1 for active, 0 for stopped and a negative code for an error, so only
        // a positive result counts.
        return s && PortAudioFunctionTable.Pa_IsStreamActive &&
               PortAudioFunctionTable.Pa_IsStreamActive(s) > 0;
    }
    // Only posts the request and returns at once. Whether the stream has gone is learned from
    // SoundStreamClosed.
    void PostSoundClose() override { w_.PostSound(UM_SND_CLOSE, 0, 0); }
    // Without a sound thread the stream counts as closed, so a caller waiting for it is not held
    // up.
    bool SoundStreamClosed() override { return !w_.sndThread || !w_.sndThread->stream.load(); }
    void PostSoundReopen() override { w_.PostSound(UM_SND_REOPEN, 0, 0); }
    int ShowAsioControlPanel(int deviceIndex) override
    {
        // Only an audio library built with ASIO has the panel.
        if (!PortAudioFunctionTable.PaAsio_ShowControlPanel)
            return paHostApiNotFound;
        return PortAudioFunctionTable.PaAsio_ShowControlPanel(deviceIndex,
                                                              reinterpret_cast<void *>(w_.winId()));
    }

    std::string MessageText(const std::string &id) override { return GetMsgText(id, w_.messages.get()); }

private:
    TfrmAutoManip &w_;
};

// Connects by action name, so the menu must have been built. Two of the names lead to the same
// settings dialog.
void TfrmAutoManip::WireParamAndHelp()
{
    WireAction("mnuConfig", &TfrmAutoManip::cmdParamClick);
    WireAction("cmdMenuOptions", &TfrmAutoManip::cmdParamClick);
    WireAction("mnuAPropos", &TfrmAutoManip::mnuAProposClick);
    WireAction("mnuWebLink", &TfrmAutoManip::mnuWebLinkClick);
    WireAction("mnuUpdateLink", &TfrmAutoManip::mnuUpdateLinkClick);
}

void TfrmAutoManip::cmdParamClick()
{
    TMainSettingsHost host(*this);
    TParamBoxes boxes(this);
    // A modal dialog needs no raised priority; the old one comes back after.
    errno = 0;
    // A nice value of -1 is valid and is also the error result, so only errno, cleared just
    // before, tells them apart.
    const int oldNice = getpriority(PRIO_PROCESS, 0);
    const bool niceKnown = errno == 0;
    setpriority(PRIO_PROCESS, 0, 0);
    {
        // The host and the boxes are declared outside this block because the dialog refers to them
        // until it is destroyed. A prompt supplied through paramPrompt replaces the message boxes.
        TfrmParam dialog(config, host, paramPrompt ? *paramPrompt : boxes, this);
        // Points to an object on the stack, so it is set back to null before the block ends.
        frmParam = &dialog;
        // When this hook is set it receives the dialog and decides what happens with it; exec is
        // not called.
        if (paramDialogShown)
            paramDialogShown(dialog);
        else
            dialog.exec();
        frmParam = nullptr;
    }
    // Skipped when the old value could not be read, as there is nothing to restore.
    if (niceKnown)
        setpriority(PRIO_PROCESS, 0, oldNice);
    update();
    tbSpeed->setValue(tbSpeed->value());
}

void TfrmAutoManip::ApplyLanguage()
{
    // Runs before the title is put together, since the next statement reads the title back and
    // adds the "* " in front and the version behind.
    TranslateForm(this, config.languageIndex, config.languageFile, "frmAutoManip",
                  config.ShippedLanguageFile());
    setWindowTitle(vyr::toQ("* " + vyr::fromQ(windowTitle()) + " Version : " + kVyrCwVersion));
    LoadSystemMessages(messages.get(), config.languageIndex, dataDir + "VyrMsgL.ini", exeDir + "VyrMsgL.ini");
}

void TfrmAutoManip::EndManipThread()
{
    if (!manipThread)
        return;
    // The order matters: ask the thread to end, wait until it has, and only then destroy the
    // object it runs on. Called with no thread, the method does nothing.
    manipThread->RequestEnd();
    manipThread->WaitFor();
    manipThread.reset();
}

void TfrmAutoManip::StartManipThread()
{
    // A thread that already exists is kept, so a second start does not create another.
    if (!manipThread)
        CreateManipThread();
}

void TfrmAutoManip::RebuildTimingKeyer()
{
    // The keyer holds a plain pointer to the context, so the context has to outlive it. Without a
    // context the present keyer is left as it is.
    if (keyerContext)
        timingKeyer = std::make_unique<TCWKeyer>(keyerContext.get());
}

void TfrmAutoManip::mnuAProposClick()
{
    ShowAboutBox(this, VyrCwAboutContent(&imgLogo));
}

void TfrmAutoManip::mnuWebLinkClick()
{
    OpenWebAddress(kVyrWebSite);
}

void TfrmAutoManip::mnuUpdateLinkClick()
{
    // The address comes from the message texts, so it can differ with the language loaded by
    // ApplyLanguage.
    OpenWebAddress(GetMsgText("00038", messages.get()));
}

void TfrmAutoManip::ShowSplash()
{
    if (debuggerAttached())
        return;
    // With no logo images loaded, the splash gets an empty pixmap, as front() must not be called
    // on an empty list.
    frmSplash = std::make_unique<TfrmSplash>(imgLogo.empty() ? QPixmap() : imgLogo.front());
    frmSplash->show();
    // Paints at once; show alone would leave the drawing to the event loop.
    frmSplash->repaint();
}

void TfrmAutoManip::CloseSplash()
{
    // There may be no splash to close, for example when ShowSplash returned early under a
    // debugger.
    if (!frmSplash)
        return;
    frmSplash->close();
    frmSplash.reset();
}

void TfrmAutoManip::StartUpdateCheck()
{
    TUpdateCheck::Hooks hooks;
    // The hooks capture the window, which also owns updateCheck through its member.
    hooks.messageText = [this](const std::string &id) { return GetMsgText(id, messages.get()); };
    hooks.askYesNo = [this](const std::string &text) {
        return QMessageBox::information(this, "VyrCW", vyr::toQ(text), QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
    };
    updateCheck = std::make_unique<TUpdateCheck>(config, hooks);
    // A date source set in config.hooks takes precedence over the computer's local date.
    updateCheck->Start(config.hooks.today ? config.hooks.today() : localToday());
}
