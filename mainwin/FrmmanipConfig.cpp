// The main window's settings menu: reload the settings file, load another
// one, save, save under a chosen name; and the way between the settings and
// the controls that show them. GUI thread only.
#include "core/Flanguage.h"
#include "core/Trace.h"
#include "engine/EngineTrace.h"
#include "mainwin/CommonPage.h"
#include "mainwin/Frmmanip.h"
#include "mainwin/KeyerPanel.h"
#include "mainwin/MemoryPage.h"
#include "platform/IniFile.h"
#include "platform/QtBridge.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <filesystem>

namespace {

// A file name as the boxes, which take Windows-1252 texts, can show it; the
// name itself is UTF-8.
std::string ShownPath(const std::string &path)
{
    return vyr::fromQ(QString::fromStdString(path));
}

} // namespace

void TfrmAutoManip::WireAction(const char *name, void (TfrmAutoManip::*handler)())
{
    if (QAction *a = findChild<QAction *>(name))
        connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
}

void TfrmAutoManip::WireConfigCommands()
{
    WireAction("mnuLoadConfig", &TfrmAutoManip::cmdLoadConfigClick);
    WireAction("mnuLoadConfigFrom", &TfrmAutoManip::cmdLoadConfigFromClick);
    WireAction("mnuSaveConfig", &TfrmAutoManip::cmdSaveConfigClick);
    WireAction("mnuSaveConfigTo", &TfrmAutoManip::cmdSaveConfigAsClick);
}

void TfrmAutoManip::cmdLoadConfigClick()
{
    pluginNames_.clear();
    const TMainConfig before = config;
    config.ReloadConfig();
    ApplyLoadedConfig(before);
    LoadListedPlugins();
}

void TfrmAutoManip::cmdLoadConfigFromClick()
{
    pluginNames_.clear();
    const TMainConfig before = config;
    const TMainConfig::FileChooser choose = [this]() -> std::optional<std::string> {
        std::optional<std::string> chosen = ChooseConfigFile(false);
        // A file that is not there or cannot be read would load as nothing
        // but defaults over the user's settings.
        std::error_code ec;
        if (chosen && (!std::filesystem::is_regular_file(*chosen, ec) || vyr::IniFile(*chosen).LoadFailed())) {
            (configPrompt ? *configPrompt : LogPrompt()).ShowMessage(GetMsgText("00012", messages.get()) + " : " + ShownPath(*chosen));
            return std::nullopt;
        }
        return chosen;
    };
    if (config.LoadConfigFrom(choose)) {
        ApplyLoadedConfig(before);
        LoadListedPlugins();
    }
}

void TfrmAutoManip::LoadListedPlugins()
{
    // A plug-in newly listed joins the running plug-in thread; one loaded
    // before is not appended again, or it would get every event twice.
    LoadPlugins(plugins, exeDir, config.pluginsDir, pluginNames_);
}

void TfrmAutoManip::cmdSaveConfigClick()
{
    RunConfigSave([this](const TMainConfig::FileChooser &choose) { return config.SaveConfigCommand(choose); });
}

void TfrmAutoManip::cmdSaveConfigAsClick()
{
    RunConfigSave([this](const TMainConfig::FileChooser &choose) { return config.SaveConfigAs(choose); });
}

std::optional<std::string> TfrmAutoManip::ChooseConfigFile(bool save)
{
    const std::string folder = config.configDir.empty() ? dataDir : config.configDir;
    const auto &answer = save ? saveConfDlg : openConfDlg;
    if (answer)
        return answer(folder);
    QFileDialog dialog(this, QString(), QString::fromStdString(folder), vyr::dialogFilter(ConfigFileFilter));
    dialog.setObjectName(save ? "saveConfDlg" : "openConfDlg");
    if (save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix("ini");
        // The save asks its own question before it replaces a file.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    // The name as the system spells it, UTF-8: it goes to open() as it is.
    return dialog.selectedFiles().front().toStdString();
}

bool TfrmAutoManip::RunConfigSave(const std::function<bool(const TMainConfig::FileChooser &)> &save)
{
    ControlsToConfig();
    std::string path = config.MainConfigFile();
    const TMainConfig::FileChooser choose = [this, &path]() -> std::optional<std::string> {
        std::optional<std::string> chosen = ChooseConfigFile(true);
        if (chosen)
            path = *chosen;
        return chosen;
    };
    TVyrPrompt &prompt = configPrompt ? *configPrompt : LogPrompt();
    const auto shown = [&path](const std::string &text) {
        const std::size_t at = text.find(path);
        if (at == std::string::npos)
            return text;
        return text.substr(0, at) + ShownPath(path) + text.substr(at + path.size());
    };
    const TConfigHooks kept = config.hooks;
    config.hooks.messageText = [this](const std::string &id) { return GetMsgText(id, messages.get()); };
    config.hooks.confirm = [&](const std::string &question) { return prompt.AskYesNo(shown(question)); };
    config.hooks.showError = [&](const std::string &text) { prompt.ShowMessage(shown(text)); };
    bool saved = false;
    try {
        saved = save(choose);
    } catch (...) {
        config.hooks = kept;
        throw;
    }
    config.hooks = kept;
    return saved;
}

void TfrmAutoManip::ControlsToConfig()
{
    const auto text = [](const QLineEdit *e) { return vyr::fromQ(e->text()); };
    config.noQso = text(txtNoQSO);
    config.volume = keyerPanel->VolumePosition();
    config.balance = tbPan->value();
    config.balanceTexte = tbPan2->value();
    config.width = width();
    config.height = height();
    config.left = x();
    config.top = y();
    config.speed = vyr::fromQ(lblSpeedV->text());
    config.kbdSpeed = vyr::fromQ(lblKbdSpeedV->text());
    config.iambicB = chkIambicB->isChecked();
    config.paddleInv = chkPaddleInv->isChecked();
    config.paddleKey = rbDouble->isChecked();
    config.stopPlayWKey = ckStopPlayWhenManip->isChecked();
    TStationData &s = config.station;
    s.callSign = text(txtSIndi);
    s.gd = vyr::fromQ(cmbSGd->currentText());
    s.qth = text(txtQTH);
    s.locator = text(txtLocator);
    s.name = text(txtName);
    s.wx = vyr::fromQ(cmbWX->currentText());
    s.temp = text(txtSTemp);
    s.rig = text(txtRig);
    s.rigPower = text(txtRigPower);
    s.antenna = text(txtAntenna);
    config.corresp.callSign = text(txtCIndi);
    config.corresp.name = text(txtCName);
    config.corresp.qth = text(txtCQTH);
    config.corresp.locator = text(txtCLocator);
    for (std::size_t i = 0; i < memoryMemos.size(); ++i)
        config.memories[i] = vyr::fromQ(memoryMemos[i]->toPlainText());
    config.functionKeyNames = functionKeys.names;
    config.functionKeyMemories = functionKeys.memories;
    config.activeLogId = activeLogId;
}

void TfrmAutoManip::ApplyLoadedConfig(const TMainConfig &before)
{
    traceLevel = config.traceLevel;
    // The engine's threads trace into the same file when the trace is on.
    SetEngineTraceSink(traceLevel == 1 ? TraceFileSink : nullptr);
    ApplyConfigToControls();
    // During start-up its later steps take the rest from the settings.
    if (!initDone)
        return;
    txtNoQSO->setText(vyr::toQ(config.noQso));
    const auto show = [this](QWidget *page, QAction *item, const std::string &value) {
        item->setChecked(value == "1");
        pgc->setTabVisible(pgc->indexOf(page), value == "1");
    };
    // The decoder page stays as it is, as it starts hidden whatever the file says.
    show(pgCaller, mnuChkCaller, config.callerScreenVisible);
    show(pgCalled, mnuChkCalled, config.calledScreenVisible);
    functionKeys.Load(config.functionKeyNames, config.functionKeyMemories);
    callerPage->ShowFunctionKeys(config.functionKeyMemories);
    calledPage->ShowFunctionKeys(config.functionKeyMemories);
    if (config.languageIndex != before.languageIndex || config.languageFile != before.languageFile)
        ApplyLanguage();
    if (config.vocalFile != before.vocalFile || config.vocalsDir != before.vocalsDir) {
        LoadVoiceSet(config.vocalFile);
        RebuildTimingKeyer();
    }
}
