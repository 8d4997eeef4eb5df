// The main window's log database and QSO panel: opening and closing
// VyrCW.db, the correspondent fields, saving a QSO into the active log, the
// log selection window and the logbook program. GUI thread only.
#include "core/Flanguage.h"
#include "core/ListeAssoc.h"
#include "logdb/Fchoixlog.h"
#include "logdb/LogLook.h"
#include "mainwin/CommonPage.h"
#include "mainwin/Frmmanip.h"
#include "platform/PathText.h"
#include "platform/QtBridge.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>

namespace {

// Message boxes over the main window; plain messages go through the
// window's own box so that they follow its options.
class TManipLogPrompt : public TVyrPrompt {
public:
    TManipLogPrompt(QWidget *owner, std::function<void(const QString &)> show)
        : owner_(owner), show_(std::move(show))
    {
    }
    void ShowMessage(const std::string &text) override { show_(vyr::toQ(text)); }
    bool AskYesNo(const std::string &text) override
    {
        return QMessageBox::question(owner_, "VyrCW", vyr::toQ(text), QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
    }
    bool AskOkCancel(const std::string &text) override
    {
        return QMessageBox::question(owner_, "VyrCW", vyr::toQ(text),
                                     QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
    }

private:
    QWidget *owner_;
    std::function<void(const QString &)> show_;
};

} // namespace

void TfrmAutoManip::BuildQsoPanel()
{
    TCommonPage *p = commonPage;
    txtNoQSO = p->txtNoQSO;
    txtHorFin = p->txtHorFin;
    cmbQRG = p->cmbQRG;
    memoCorresp = p->memoCorresp;
    cmdHorDeb = p->cmdHorDeb;
    cmdHorFin = p->cmdHorFin;
    cmdEnregQSO = p->cmdEnregQSO;
    cmdResetCorresp = p->cmdResetCorresp;
    cmdViewLog = p->cmdViewLog;
    cmdChoixLog = p->cmdChoixLog;
    connect(p, &TCommonPage::startTimeClicked, this, [this] { cmdHorDebClick(); });
    connect(p, &TCommonPage::endTimeClicked, this, [this] { cmdHorFinClick(); });
    connect(p, &TCommonPage::saveQsoClicked, this, [this] { cmdEnregQSOClick(); });
    connect(p, &TCommonPage::resetCorrespondentClicked, this, [this] { cmdResetCorrespClick(); });
    connect(p, &TCommonPage::viewLogClicked, this, [this] { cmdViewLogClick(); });
    connect(p, &TCommonPage::chooseLogClicked, this, [this] { cmdChoixLogClick(); });
    connect(p, &TCommonPage::correspondentCallEdited, this, [this] { txtCIndiExit(); });
    WireAction("mnuDBControl", &TfrmAutoManip::mnuDBControlClick);
}

TVyrPrompt &TfrmAutoManip::LogPrompt()
{
    if (logPrompt)
        return *logPrompt;
    if (!ownLogPrompt_)
        ownLogPrompt_ = std::make_unique<TManipLogPrompt>(this, [this](const QString &t) { ShowBox(t); });
    return *ownLogPrompt_;
}

void TfrmAutoManip::OpenDatabaseStep()
{
    db.prompt = &LogPrompt();
    const int r = OpenLogDatabase(db, gesLog, dataDir);
    if (!db.isOpen || gesLog.db != &db) {
        // The message is out; nothing else of the start-up may run and the
        // program must end with a failure code.
        exitCode_ = kDbOpenFailedExitCode;
        throw std::runtime_error("database open");
    }
    if (r >= 0)
        activeLogId = gesLog.GetActiveId();
    // A database we may only read still shows its logs; saving is refused
    // by the engine each time, so the user is told once, here, and the
    // status bar keeps saying it.
    if (db.readOnly)
        LogPrompt().ShowMessage("The log database is read only: QSOs cannot be saved.\n" +
                                vyr::textFromPath(db.dbPath));
    const std::string readOnly = !readOnlyFolder_.empty() ? readOnlyFolder_ : db.readOnly ? db.dbPath : "";
    if (!readOnly.empty()) {
        lblReadOnly = new QLabel("Read only: " + vyr::pathToQ(readOnly));
        lblReadOnly->setObjectName("lblReadOnly");
        stb->addPermanentWidget(lblReadOnly);
    }
    txtNoQSO->setText(vyr::toQ(config.noQso));
    // The settings are on the controls by now: later changes are the user's.
    connect(commonPage, &TCommonPage::stationEdited, this, [this] { stationChanged = true; });
}

TQsoPanel TfrmAutoManip::PanelFromControls()
{
    TQsoPanel p;
    const auto t = [](const QLineEdit *e) { return vyr::fromQ(e->text()); };
    p.station.txtSIndi = t(txtSIndi);
    p.station.txtLocator = t(txtLocator);
    p.station.txtQTH = t(txtQTH);
    p.station.txtName = t(txtName);
    p.station.txtRig = t(txtRig);
    p.station.txtRigPower = t(txtRigPower);
    p.station.txtAntenna = t(txtAntenna);
    p.corresp.txtNoQSO = t(txtNoQSO);
    p.corresp.cmbQRG = vyr::fromQ(cmbQRG->currentText());
    p.corresp.txtCIndi = t(txtCIndi);
    p.corresp.txtCName = t(txtCName);
    p.corresp.txtCQTH = t(txtCQTH);
    p.corresp.txtCLocator = t(txtCLocator);
    p.corresp.txtSRST = t(txtSRST);
    p.corresp.memoCorresp = vyr::fromQ(memoCorresp->toPlainText());
    p.corresp.txtHorDeb = t(txtHorDeb);
    p.corresp.txtHorFin = t(txtHorFin);
    p.activeLogId = activeLogId;
    p.db = &db;
    p.prompt = &LogPrompt();
    p.messages = [this](const std::string &id) { return GetMsgText(id, messages.get()); };
    p.chooseLog = [this] { cmdChoixLogClick(); };
    p.readActiveLog = [this] { return ActiveLogForSaving(db); };
    p.writeNoQso = [this](const std::string &n) { config.WriteConfigString("General", "NoQSO", n); };
    // The texts above are Windows-1252 already: the question looks at the
    // boxes themselves, naming each field as the logbook shows it.
    p.askUnstorable = [this] {
        return AskToSaveUnstorable(LogPrompt(),
                                   {{"QSO Nr", txtNoQSO->text()},
                                    {"Start Date", txtHorDeb->text()},
                                    {"End date", txtHorFin->text()},
                                    {"My Call", txtSIndi->text()},
                                    {"My Locator", txtLocator->text()},
                                    {"My name", txtName->text()},
                                    {"My QTH", txtQTH->text()},
                                    {"My RIG", txtRig->text()},
                                    {"My Power", txtRigPower->text()},
                                    {"My Antenna", txtAntenna->text()},
                                    {"His Call", txtCIndi->text()},
                                    {"His RST", txtSRST->text()},
                                    {"His Locator", txtCLocator->text()},
                                    {"His Name", txtCName->text()},
                                    {"His QTH", txtCQTH->text()},
                                    {"Comment", memoCorresp->toPlainText()}},
                                   [this](const std::string &id) { return GetMsgText(id, messages.get()); });
    };
    return p;
}

void TfrmAutoManip::PanelToControls(const TQsoPanel &p)
{
    // A box keeps what was typed unless the panel changed it: letters the
    // log cannot hold read as "?" in the panel's copy, and must not turn
    // into "?" on the screen when nothing was saved. A reset clears them
    // all, even a box whose copy already read as its reset text.
    const bool reset = p.correspondentReset;
    const auto set = [reset](QLineEdit *e, const std::string &text) {
        if (reset ? e->text() != vyr::toQ(text) : vyr::fromQ(e->text()) != text)
            e->setText(vyr::toQ(text));
    };
    set(txtNoQSO, p.corresp.txtNoQSO);
    set(txtCIndi, p.corresp.txtCIndi);
    set(txtCName, p.corresp.txtCName);
    set(txtCQTH, p.corresp.txtCQTH);
    set(txtCLocator, p.corresp.txtCLocator);
    set(txtSRST, p.corresp.txtSRST);
    set(txtHorDeb, p.corresp.txtHorDeb);
    set(txtHorFin, p.corresp.txtHorFin);
    if (reset ? memoCorresp->toPlainText() != vyr::toQ(p.corresp.memoCorresp)
              : vyr::fromQ(memoCorresp->toPlainText()) != p.corresp.memoCorresp)
        memoCorresp->setPlainText(vyr::toQ(p.corresp.memoCorresp));
}

void TfrmAutoManip::ResetCorrespondent()
{
    TQsoPanel p = PanelFromControls();
    p.ResetCorrespondent();
    PanelToControls(p);
}

void TfrmAutoManip::cmdHorDebClick()
{
    TQsoPanel p = PanelFromControls();
    p.cmdHorDebClick();
    PanelToControls(p);
}

void TfrmAutoManip::cmdHorFinClick()
{
    TQsoPanel p = PanelFromControls();
    p.cmdHorFinClick();
    PanelToControls(p);
}

void TfrmAutoManip::txtCIndiExit()
{
    TQsoPanel p = PanelFromControls();
    p.txtCIndiExit();
    PanelToControls(p);
}

void TfrmAutoManip::cmdResetCorrespClick()
{
    TQsoPanel p = PanelFromControls();
    p.cmdResetCorrespClick();
    PanelToControls(p);
}

int TfrmAutoManip::cmdEnregQSOClick()
{
    TQsoPanel p = PanelFromControls();
    const int r = p.cmdEnregQSOClick();
    // The log was read again, and the chooser may have run: keep what
    // they found.
    activeLogId = p.activeLogId;
    PanelToControls(p);
    return r;
}

void TfrmAutoManip::cmdViewLogClick()
{
    // The logbook is a separate program: started, then left to itself.
    const std::string path = exeDir + "VyrLog";
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec) || !QProcess::startDetached(vyr::pathToQ(path), {}))
        ShowBox("Log program not found");
}

void TfrmAutoManip::cmdChoixLogClick()
{
    const std::string userName = vyr::fromQ(txtName->text());
    auto window =
        std::make_unique<TfrmChoixLog>(this, config.languageIndex, &db, &gesLog, &userName, exeDir, dataDir);
    frmChoixLog = window.get();
    window->exec();
    frmChoixLog = nullptr;
    window.reset();
    activeLogId = gesLog.GetActiveId();
}

void TfrmAutoManip::mnuDBControlClick()
{
    db.Interrupt();
}
