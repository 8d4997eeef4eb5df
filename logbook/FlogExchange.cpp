// The logbook's ADIF import and export: the converters run under the wait
// window, and the window is busy (menus off, closing deferred) meanwhile.
#include "core/Launch.h"
#include "core/LaunchUi.h"
#include "logbook/Converters.h"
#include "logbook/Flog.h"
#include "platform/Codec1252.h"
#include "platform/QtBridge.h"
#include "waitwin/Fmsg.h"

#include <QAction>
#include <QCoreApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Our paths hold Windows-1252 bytes; the file system wants UTF-8.
fs::path OsPath(const std::string &path)
{
    return fs::path(vyr::cp1252ToUtf8(path));
}

bool Exists(const std::string &path)
{
    std::error_code ec;
    return fs::exists(OsPath(path), ec);
}

std::string WithExtension(const std::string &path, const char *ext)
{
    return vyr::utf8ToCp1252(OsPath(path).replace_extension(ext).string());
}

std::string FolderOf(const std::string &path)
{
    std::string folder = vyr::utf8ToCp1252(OsPath(path).parent_path().string());
    return folder.empty() ? std::string("./") : folder + "/";
}

bool ReadText(const std::string &path, std::string &text)
{
    std::ifstream in(OsPath(path), std::ios::binary);
    if (!in)
        return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

int OnOutput(void *user)
{
    auto *launch = static_cast<TLaunch *>(user);
    if (frmMsg && launch->outputCount > 0) {
        QTextCursor cursor(frmMsg->memo->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(vyr::toQ(std::string_view(launch->outputBuffer, launch->outputCount)));
        frmMsg->memo->setTextCursor(cursor);
        frmMsg->memo->ensureCursorVisible();
    }
    return static_cast<int>(launch->outputCount);
}

int OnError(void *user)
{
    auto *launch = static_cast<TLaunch *>(user);
    if (frmMsg && launch->outputCount > 0)
        frmMsg->AddLine(std::string(launch->outputBuffer, launch->outputCount));
    return static_cast<int>(launch->outputCount);
}

int OnInput(void *)
{
    return 0;
}

// The companion of an export: the line count and the log's name. Control
// bytes in the name would break its two lines.
bool WriteCompanion(const std::string &path, int lines, std::string name, std::string description)
{
    for (std::string *s : {&name, &description})
        for (char &ch : *s)
            if (static_cast<unsigned char>(ch) < 0x20)
                ch = ' ';
    const std::string text = "NB_ENR;" + std::to_string(lines) + "\r\nLOG_NAME;" + name + ":" + description + "\r\n";
    const fs::path target = OsPath(path);
    fs::path temp = target;
    temp += ".part";
    {
        std::ofstream f(temp, std::ios::binary | std::ios::trunc);
        if (!f)
            return false;
        f << text;
        f.flush();
        if (!f)
            return false;
    }
    std::error_code ec;
    fs::rename(temp, target, ec);
    if (ec)
        fs::remove(temp, ec);
    return !ec;
}

} // namespace

int TGesLogDb::OnRowImported(int)
{
    if (frmMsg && frmMsg->isVisible()) {
        QProgressBar *bar = frmMsg->pBar;
        bar->setValue(bar->value() >= bar->maximum() ? 0 : bar->value() + 1);
    }
    // Often enough to keep the window alive, rarely enough to cost nothing.
    if (++rowsSincePump >= 64) {
        rowsSincePump = 0;
        QCoreApplication::processEvents();
    }
    return 0;
}

int TfrmLog::RunConverter(const std::string &program, const std::string &argument)
{
    launcher = std::make_unique<TLaunch>();
    AttachLaunchToGui(*launcher);
    launcher->outputCallback = &OnOutput;
    launcher->outputUser = launcher.get();
    launcher->errorCallback = &OnError;
    launcher->errorUser = launcher.get();
    launcher->inputCallback = &OnInput;
    launcher->inputUser = launcher.get();
    launcher->messageCallback = nullptr; // the failure is shown below, once
    launcher->SetCommandLine({programDir + program, vyr::cp1252ToUtf8(argument)});
    int r = launcher->Run();
    if (r < 0) {
        prompt->ShowMessage("The program " + program + " cannot be run: " + launcher->lastError);
        return -1;
    }
    return launcher->exitCode;
}

void TfrmLog::actADIFImportExecute()
{
    if (busy)
        return;
    const std::string adiPath = chooseImportFile();
    if (adiPath.empty())
        return;
    const std::string folder = FolderOf(adiPath);
    const std::string importPath = folder + "Import.csv";
    const std::string countPath = folder + "WC-L.txt";
    const std::string reportPath = adiPath + ".LOG";
    SetBusy(true);
    try {
        TWaitWindowScope wait(this, programDir, dataDir);
        wait->resize(400, 350);
        wait->cmdAnnuler->hide();
        wait->ShowModeless();
        const int exit = RunConverter("adif2csv", adiPath);
        std::string report;
        ReadText(reportPath, report);
        // Only what this run wrote counts: the converter removed the old
        // files first and writes new ones only when it succeeds.
        const bool converted = exit == 0 && Exists(importPath) && Exists(countPath);
        wait->memo->setPlainText(vyr::toQ(report));
        if (!converted) {
            wait->AddLine("The conversion failed: nothing can be imported.");
            wait->cmdLibre2->setText("Cancel");
            wait->cmdLibre2->show();
            askImport(*wait.get());
            prompt->ShowMessage("The ADIF file could not be converted; nothing was imported.");
        } else {
            wait->cmdLibre1->setText("Ok for import");
            wait->cmdLibre2->setText("Cancel");
            wait->cmdLibre1->show();
            wait->cmdLibre2->show();
            if (askImport(*wait.get())) {
                wait->cmdLibre1->hide();
                wait->cmdLibre2->hide();
                wait->memo->setPlainText(vyr::toQ(report));
                wait->ShowModeless();
                std::string count;
                ReadText(countPath, count);
                long long total = 0;
                ParseInt(count.substr(0, count.find_first_of("\r\n")), total);
                wait->pBar->setRange(0, static_cast<int>(std::clamp<long long>(total, 0, INT_MAX)));
                wait->pBar->setValue(0);
                wait->AddLine("Importing...");
                TGesLog::TImportSummary sum;
                int r = LogStillThere() ? gesLog.ImportCsv(importPath, gridLogId, &sum) : -1;
                if (r == 0 && sum.stored > 0) {
                    wait->AddLine("Import complete");
                    std::string text = "Import complete.\n" + std::to_string(sum.stored) + " QSOs imported, " +
                                       std::to_string(sum.refused) + " refused.";
                    if (sum.refused > 0)
                        text += "\nFirst refused: " + sum.firstProblem;
                    prompt->ShowMessage(text);
                } else if (r == 0) {
                    prompt->ShowMessage("Nothing was imported: " + std::to_string(sum.refused) +
                                        " lines refused." + (sum.firstProblem.empty() ? "" : "\n" + sum.firstProblem));
                } else {
                    prompt->ShowMessage("Import failed; the log is as it was.\n" + sum.firstProblem);
                }
            }
        }
    } catch (...) {
    }
    launcher.reset();
    SetBusy(false);
    ReloadGrid();
    if (closeWanted)
        close();
}

void TfrmLog::actAdifExportExecute()
{
    if (busy)
        return;
    std::string path = chooseExportFile();
    if (path.empty())
        return;
    path = WithExtension(path, ".csv");
    const std::string companion = WithExtension(path, ".txt");
    const std::string adi = WithExtension(path, ".adi");
    // One question for the three files the export writes; nothing is
    // deleted first, so a failed export leaves the old files as they were.
    for (const std::string &p : {path, companion, adi}) {
        if (Exists(p)) {
            if (!prompt->AskYesNo(Msg("00013") + " : " + p))
                return;
            break;
        }
    }
    if (!LogStillThere())
        return;
    SetBusy(true);
    try {
        TWaitWindowScope wait(this, programDir, dataDir);
        wait->resize(400, 350);
        wait->cmdAnnuler->hide();
        wait->cmdLibre1->hide();
        wait->cmdLibre2->hide();
        wait->ShowModeless();
        int n = gesLog.ExportLog(gridLogId, path, true);
        if (n < 0) {
            prompt->ShowMessage("Error while exporting, check file");
        } else {
            wait->AddLine("Export done, now converting to ADIF");
            std::string name, description;
            gesLog.GetLogName(gridLogId, name);
            gesLog.GetLogDescription(gridLogId, description);
            if (!WriteCompanion(companion, n, name, description)) {
                prompt->ShowMessage("Error : Impossible to create work file");
            } else {
                const int exit = RunConverter("csv2adif", path);
                if (exit == 0 && Exists(adi))
                    prompt->ShowMessage("Export complete");
                else if (exit >= 0)
                    prompt->ShowMessage("The conversion to ADIF failed; the CSV file " + path + " was written.");
            }
        }
    } catch (...) {
    }
    launcher.reset();
    SetBusy(false);
    if (closeWanted)
        close();
}
