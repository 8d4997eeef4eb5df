// The main window's function keys, voice set, the keyer panel's actions
// (Apply, Tune) and the Help menu's manuals. GUI thread only.
#include "core/Flanguage.h"
#include "core/ListeAssoc.h"
#include "engine/EngineMessages.h"
#include "mainwin/Frmmanip.h"
#include "mainwin/KeyerPanel.h"
#include "mainwin/MemoryPage.h"
#include "platform/MsgQueue.h"
#include "platform/QtBridge.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QUrl>

namespace {

// The memory key boxes of the window as the assignment sees them.
class TWindowKeyBoxes : public IMemoryKeyBoxes {
public:
    // Keeps a reference to the window's array, so an instance must not outlive it; the methods
    // below create one on the stack for a single call.
    explicit TWindowKeyBoxes(const std::array<QComboBox *, 11> &boxes) : boxes_(boxes) {}
    // Here i counts from 0 to 10. The result is -1 when the box has no item selected.
    int Selected(int i) const override { return boxes_[static_cast<std::size_t>(i)]->currentIndex(); }
    std::string Text(int i) const override { return vyr::fromQ(boxes_[static_cast<std::size_t>(i)]->currentText()); }
    void Select(int i, int item) override
    {
        QComboBox *box = boxes_[static_cast<std::size_t>(i)];
        // Silences the box while code sets it, so the change does not come back through the page
        // as a new choice by the user.
        const QSignalBlocker quiet(box);
        box->setCurrentIndex(item);
    }

private:
    const std::array<QComboBox *, 11> &boxes_;
};

} // namespace

// Needs the memory pages and the keyer panel, so BuildForm must have run before.
void TfrmAutoManip::WireKeysVoicesAndHelp()
{
    for (TMemoryPage *page : {callerPage, calledPage})
        connect(page, &TMemoryPage::keyChosen, this, [this](int n) {
            // The page reports memories from 1 and the assignment counts from 0. The combo box
            // already shows the new key at this point, and its text is what gets assigned.
            AssignFunctionKey(vyr::fromQ(memoryKeyCombos[static_cast<std::size_t>(n - 1)]->currentText()), n - 1);
            functionKeys.changed = true;
        });
    connect(keyerPanel, &TKeyerPanel::applyClicked, this, [this] { cmdApplyFreqClick(); });
    connect(keyerPanel, &TKeyerPanel::tunePressed, this, [this] { cmdTuneDown(); });
    connect(keyerPanel, &TKeyerPanel::tuneReleased, this, [this] { cmdTuneUp(); });
    WireAction("mnuAideEnLigne", &TfrmAutoManip::mnuAideEnLigneClick);
}

// ---------------------------------------------------------------- function keys

int TfrmAutoManip::AssignFunctionKey(const std::string &key, int i)
{
    TWindowKeyBoxes boxes(memoryKeyCombos);
    // The question is handed over as a callback, so the message is fetched and the box shown only
    // if functionKeys asks for it. OK gives true.
    return functionKeys.AssignFunctionKey(key, i, boxes, [this] {
        return LogPrompt().AskOkCancel(GetMsgText("00023", messages.get()));
    });
}

void TfrmAutoManip::PlayMemoryForKey(const std::string &key)
{
    TWindowKeyBoxes boxes(memoryKeyCombos);
    // One key can stand for several memories; their texts are queued in the order of this list.
    // With an empty list nothing is queued and the idle state stays as it is.
    for (int i : TFunctionKeys::MemoriesForKey(key, boxes)) {
        QPlainTextEdit *memo = memoryMemos[static_cast<std::size_t>(i)];
        SetIdle(false);
        // The replacement works on the copy that toPlainText returns, so the memo itself is
        // unchanged. Each line feed becomes two characters: a text of 3 characters with one line
        // break is queued as 4.
        QueueText(vyr::fromQ(memo->toPlainText().replace('\n', "\r\n")), memo, 0, true, false);
    }
}

// ---------------------------------------------------------------- voices

std::string TfrmAutoManip::VocalsFolder() const
{
    // An absolute folder is used as it stands. Anything else is appended to dataDir without a
    // separator, so dataDir must end in a slash: "/data/" and "Vocals" give "/data/Vocals". The
    // test for empty comes first because front() needs at least one character.
    if (!config.vocalsDir.empty() && config.vocalsDir.front() == '/')
        return config.vocalsDir;
    return dataDir + config.vocalsDir;
}

void TfrmAutoManip::CreateVocals()
{
    // A fresh data folder gets the shipped sets; the user's own files stay.
    std::vector<std::string> shipped;
    // Builds six paths by joining set and part directly, for example "Vocals/MaddoVocals.ini".
    for (const char *set : {"Maddo", "Torvel"})
        for (const char *part : {"Vocals.ini", "Chars.wav", "Intl.wav"})
            shipped.push_back(std::string("Vocals/") + set + part);
    // Copied before the load below, so that a shipped set can be found on the very first start.
    CopyMissingShippedFiles(exeDir, dataDir, shipped);
    LoadVoiceSet(config.vocalFile);
}

void TfrmAutoManip::LoadVoiceSet(const std::string &fileName)
{
    auto set = std::make_shared<const TCWVocal>(VocalsFolder() + "/" + fileName);
    // A set that is not there stays silent without a word; a damaged one is
    // told in a box each time it is loaded.
    const std::string &problem = set->LoadProblem();
    // The missing file is recognised by the wording of the load problem. Changing that phrase in
    // TCWVocal would bring up the box for absent sets too.
    if (!problem.empty() && problem.find("cannot be opened") == std::string::npos)
        ShowBox(vyr::toQ("Voice set: " + problem + ". Spelling stays silent."));
    // Handed over only after loading has finished, and also when it failed, in which case spelling
    // stays silent. The reference problem points into the set, so it is not used past this line.
    vocal.Set(std::move(set));
}

// ---------------------------------------------------------------- keyer panel

void TfrmAutoManip::cmdApplyFreqClick()
{
    config.toneFreq = TKeyerPanel::ToneOfText(txtFreq->text(), OutputSampleRate);
    toneFreqAtomic = config.toneFreq;
    // Stops what is being sent and empties the queue before the sample tone is posted.
    SetIdle(true);
    ClearQueue();
    bool ok = false;
    int wpm = lblSpeedV->text().toInt(&ok);
    // A label that is not a whole number falls back to 18: "25" gives 25, an empty text gives 18.
    if (!ok)
        wpm = 18;
    PostSound(UM_SND_TONE, wpm, config.toneFreq);
    cmdApplyFreq->setEnabled(false);
}

void TfrmAutoManip::cmdTuneDown()
{
    // A second press without a release in between is ignored, so each key-down posted here has one
    // matching key-up.
    if (tuneDown_)
        return;
    // Only with this option ticked does tuning end the running text; otherwise the queue is left
    // alone.
    if (ckStopPlayWhenManip->isChecked()) {
        SetIdle(true);
        ClearQueue();
    }
    tuneDown_ = true;
    // A continuous tone (element 0, mode 0) to the sound card and the plug-ins.
    PostSound(UM_SND_KEYDOWN, 0, 0);
    PostPlugin(UM_PLG_KEYDOWN, 0, 0);
    AnimateLogo();
}

void TfrmAutoManip::cmdTuneUp()
{
    // A release without a press before it posts nothing.
    if (!tuneDown_)
        return;
    tuneDown_ = false;
    PostSound(UM_SND_KEYUP, 0, 0);
    PostPlugin(UM_PLG_KEYUP, 0, 0);
}

// ---------------------------------------------------------------- help

std::string TfrmAutoManip::ManualPath() const
{
    // Windows-1252 like every text of the program; Qt converts it for the disk.
    return exeDir + "Doc/" +
           (config.languageIndex == 1 ? "VyrCWdocument software Fran\xE7" "ais.pdf"
                                      : "VyrCWdocument software english.pdf");
}

void TfrmAutoManip::mnuAideEnLigneClick()
{
    const std::string path = ManualPath();
    const QString file = vyr::toQ(path);
    if (!QFileInfo(file).isFile()) {
        std::string text = GetMsgText("00030", messages.get());
        // The first "%s" of the message is replaced by the path; a translation without it is shown
        // unchanged.
        if (const auto at = text.find("%s"); at != std::string::npos)
            text.replace(at, 2, path);
        ShowBox(vyr::toQ(text));
        return;
    }
    // An opener set in the options takes the place of the desktop's own viewer.
    const bool opened = options_.openDocument ? options_.openDocument(path)
                                              : QDesktopServices::openUrl(QUrl::fromLocalFile(file));
    if (!opened)
        ShowBox(vyr::toQ(GetMsgText("00031", messages.get())));
}
