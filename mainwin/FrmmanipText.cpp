// The main window's side of the keyboard page's text commands: the page's
// hooks (messages, sending-time estimate, file counter) and the training
// text generator, which reaches the window through TMainGenHost.
#include "core/Flanguage.h"
#include "engine/Tcwkeyer.h"
#include "mainwin/Frmmanip.h"
#include "mainwin/KeyboardPage.h"
#include "platform/QtBridge.h"
#include "training/Frmgentexte.h"
#include "training/GenHost.h"
#include "training/Textutl.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QSlider>
#include <QTabWidget>
#include <QTextEdit>
#include <ctime>

// The generator's view of the main window.
class TMainGenHost : public IGeneratorHost {
public:
    // Holds only a reference, so the window must outlive the host; cmdGenTexteClick builds one on
    // the stack for a single dialog.
    explicit TMainGenHost(TfrmAutoManip &w) : w_(w) {}

    std::string DataDir() const override { return w_.dataDir; }
    std::string ConfigDir() const override
    {
        return w_.config.configDir.empty() ? w_.dataDir : w_.config.configDir;
    }
    std::string ExeDir() const override { return w_.exeDir; }
    int LanguageIndex() const override { return w_.config.languageIndex; }
    std::string LanguageFile() const override { return w_.config.languageFile; }
    std::string MsgText(const std::string &id) const override { return GetMsgText(id, w_.messages.get()); }
    // The speed comes from the label's text, not from the slider. toInt takes the text only when
    // all of it is a number: "25" gives 25, while "25 wpm", an empty text or a missing label
    // leaves ok false and gives 18.
    int SpeedWpm() const override
    {
        bool ok = false;
        const int wpm = w_.lblSpeedV ? w_.lblSpeedV->text().trimmed().toInt(&ok) : 0;
        return ok ? wpm : 18;
    }
    void InsertText(const std::string &text) override { w_.keyboardPage->ReplaceSelection(text); }
    // Whole seconds: two calls within the same second return the same seed.
    std::uint32_t RandomSeed() override { return static_cast<std::uint32_t>(std::time(nullptr)); }
    void ShowMessage(const std::string &text, const std::string &caption) override
    {
        // A handler set in generatorDialogs replaces the box and gets the text alone; the caption
        // is dropped.
        if (w_.generatorDialogs.showMessage) {
            w_.generatorDialogs.showMessage(vyr::toQ(text));
            return;
        }
        // With the active window as parent, the box opens over the generator's dialog when that
        // one is active.
        QMessageBox::information(QApplication::activeWindow(),
                                 caption.empty() ? QApplication::applicationName() : vyr::toQ(caption),
                                 vyr::toQ(text));
    }
    bool AskYesNo(const std::string &text, const std::string &caption) override
    {
        if (w_.generatorDialogs.askYesNo)
            return w_.generatorDialogs.askYesNo(vyr::toQ(text));
        // Closing the box or pressing Escape counts as No.
        return QMessageBox::question(QApplication::activeWindow(),
                                     caption.empty() ? QApplication::applicationName() : vyr::toQ(caption),
                                     vyr::toQ(text), QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    }
    bool AskText(const std::string &caption, const std::string &prompt, std::string &text) override
    {
        bool ok = false;
        const QString typed = QInputDialog::getText(QApplication::activeWindow(), vyr::toQ(caption),
                                                    vyr::toQ(prompt), QLineEdit::Normal, QString(), &ok);
        // Written on cancel too: getText then returns an empty string, so only the result tells a
        // cancel from an accepted empty entry.
        text = vyr::fromQ(typed);
        return ok;
    }
    bool ChooseOpenFile(const std::string &filter, std::string &path) override
    {
        const QString chosen = QFileDialog::getOpenFileName(QApplication::activeWindow(), QString(),
                                                            QString(), vyr::toQ(filter));
        path = vyr::pathFromQ(chosen);
        return !chosen.isEmpty();
    }

private:
    TfrmAutoManip &w_;
};

void TfrmAutoManip::WireKeyboardText()
{
    TKeyboardPage *p = keyboardPage;
    // The hooks read the window's members at each call, so a later change of folder, counter or
    // messages needs no new wiring.
    p->hooks.msgText = [this](const std::string &id) { return GetMsgText(id, messages.get()); };
    p->hooks.fileCounter = [this] { return fileCounter; };
    p->hooks.folder = [this] { return config.textDir; };
    p->hooks.durationMs = [this](const std::string &text) -> std::int64_t {
        if (!keyerContext)
            return 0;
        // The context is shared with timingKeyer and keeps its last values, so the sliders are
        // copied in before each estimate. Without this a slider moved since the last call would
        // not count.
        keyerContext->wpm = tbSpeed->value();
        keyerContext->charGap = tbEspInterCar->value();
        keyerContext->wordGap = tbEspInterMots->value();
        keyerContext->riseTime = tbRiseTime->value();
        return TextDurationMs(*keyerContext, text);
    };
    if (options_.messageBox)
        p->hooks.showMessage = options_.messageBox;
    connect(p, &TKeyboardPage::genTexteClicked, this, [this] { cmdGenTexteClick(); });
    // Found by object name; if the action is absent, nothing is connected. With p as context the
    // connection ends with the page.
    if (auto *open = findChild<QAction *>("mnuOpen"))
        connect(open, &QAction::triggered, this, [p] { p->cmdLoadClavierClick(); });
    if (auto *save = findChild<QAction *>("mnuSave"))
        connect(save, &QAction::triggered, this, [p] { p->cmdSaveClavierClick(); });
    WireAction("mnuGenTextes", &TfrmAutoManip::mnuGenTextesClick);
}

void TfrmAutoManip::cmdGenTexteClick()
{
    // Done before the dialog opens, so text still queued is dropped even if the user then cancels
    // the generator.
    SetIdle(true);
    ClearQueue();
    TMainGenHost host(*this);
    {
        // The block destroys the form before the focus moves to memoClavier; the host, declared
        // outside, outlives the form that uses it.
        TfrmGenText form(host, this);
        if (generatorDialogs.runGenerator)
            generatorDialogs.runGenerator(form);
        else
            form.exec();
    }
    memoClavier->setFocus();
}

void TfrmAutoManip::mnuGenTextesClick()
{
    pgc->setCurrentWidget(pgLibre);
    cmdGenTexteClick();
}
