// The logbook's ADIF import and export: the converters run under the wait
// window, and the window is busy (menus off, closing deferred) meanwhile.
#include "core/Launch.h"
#include "core/LaunchUi.h"
#include "logbook/Converters.h"
#include "logbook/Flog.h"
#include "platform/PathText.h"
#include "platform/QtBridge.h"
#include "waitwin/Fmsg.h"

#include <QAction>
#include <QCoreApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Paths here are the system's bytes, as the dialogs gave them.
bool Exists(const std::string &path)
{
    std::error_code ec;
    return fs::exists(path, ec);
}

std::string WithExtension(const std::string &path, const char *ext)
{
    return fs::path(path).replace_extension(ext).string();
}

bool ReadText(const std::string &path, std::string &text)
{
    std::ifstream in(path, std::ios::binary);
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
    const fs::path target = path;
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

// A private folder (0700) for one import's converter run, removed with
// everything in it when the import ends, whatever happened.
class TImportWorkFolder {
public:
    TImportWorkFolder() = default;
    TImportWorkFolder(const TImportWorkFolder &) = delete;
    TImportWorkFolder &operator=(const TImportWorkFolder &) = delete;
    ~TImportWorkFolder()
    {
        if (!folder_.empty()) {
            std::error_code ec;
            fs::remove_all(folder_, ec);
        }
    }

    // Copies the .adi into the folder under its own name; the copy's path,
    // or empty with the reason in problem.
    std::string Take(const std::string &adiPath, std::string &problem)
    {
        std::error_code ec;
        fs::path base = fs::temp_directory_path(ec);
        if (ec)
            base = "/tmp";
        std::string pattern = (base / "VyrLog-import-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            problem = std::string("No work folder can be made for the import: ") + std::strerror(errno);
            return {};
        }
        folder_ = pattern;
        const fs::path name = fs::path(adiPath).filename();
        const fs::path copy = fs::path(folder_) / (name.empty() ? fs::path("import.adi") : name);
        if (!fs::copy_file(adiPath, copy, ec)) {
            problem = "The ADIF file cannot be read: " + vyr::textFromPath(adiPath) + " (" + ec.message() + ")";
            return {};
        }
        return copy.string();
    }

private:
    std::string folder_;
};

// The report as the user reads it: the converter wrote the copy's path as
// bytes into a Windows-1252 text; it becomes the path the user chose, shown
// as the system names it. The import file lies in the work folder, gone
// when the import ends: it is named by its name alone.
QString ReportForUser(const std::string &report, const std::string &copy, const std::string &importPath,
                      const std::string &adiPath)
{
    return vyr::toQ(report)
        .replace(vyr::toQ(importPath), vyr::pathToQ(fs::path(importPath).filename().string()))
        .replace(vyr::toQ(copy), vyr::pathToQ(adiPath));
}

// The ADIF record of each data record of the import file, from the count
// file: its line 2, when records were left out, is "SKIPPED;" and their
// numbers ascending, so data record k is the k-th number not on it. A count
// file that does not read so names the line of the import file instead.
class TAdifRecordNames {
public:
    explicit TAdifRecordNames(const std::string &countText)
    {
        const size_t eol = countText.find('\n');
        std::string line = eol == std::string::npos ? std::string() : countText.substr(eol + 1);
        line = line.substr(0, line.find_first_of("\r\n"));
        if (line.empty())
            return;
        static const std::string prefix = "SKIPPED;";
        known_ = line.rfind(prefix, 0) == 0;
        for (size_t pos = prefix.size(); known_ && pos <= line.size();) {
            size_t end = line.find(',', pos);
            if (end == std::string::npos)
                end = line.size();
            long long n = 0;
            known_ = ParseInt(line.substr(pos, end - pos), n) && n > 0 && (skipped_.empty() || n > skipped_.back());
            skipped_.push_back(n);
            pos = end + 1;
        }
        if (!known_)
            skipped_.clear();
    }

    std::string Name(int record, int line) const
    {
        if (!known_)
            return "Line " + std::to_string(line) + " of the import file";
        long long adif = record;
        for (long long s : skipped_)
            if (s <= adif)
                ++adif;
        return "ADIF record " + std::to_string(adif);
    }

private:
    std::vector<long long> skipped_;
    bool known_ = true;
};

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
    launcher->SetCommandLine({programDir + program, argument});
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
    SetBusy(true);
    try {
        TWaitWindowScope wait(this, programDir, dataDir);
        wait->resize(400, 350);
        wait->cmdAnnuler->hide();
        wait->ShowModeless();
        // The converter writes its three files beside the .adi it is given:
        // it gets a copy in a folder of our own, so nothing of the user's is
        // replaced or left behind, and a read-only folder imports as well.
        TImportWorkFolder work;
        std::string problem;
        const std::string copy = work.Take(adiPath, problem);
        if (copy.empty()) {
            wait->AddLine(problem);
            prompt->ShowMessage(problem + "\nNothing was imported.");
        } else {
            const int exit = RunConverter("adif2csv", copy);
            const std::string importPath = Adif2CsvImportPath(copy);
            const std::string countPath = Adif2CsvCountPath(copy);
            std::string report;
            ReadText(Adif2CsvReportPath(copy), report);
            const QString shownReport = ReportForUser(report, copy, importPath, adiPath);
            const bool converted = exit == 0 && Exists(importPath) && Exists(countPath);
            if (!converted) {
                // The converter's own lines stay above its report: they
                // often are the only word on why it failed.
                const QString said = wait->memo->toPlainText();
                wait->memo->setPlainText(said + (said.isEmpty() ? "" : "\n") + shownReport);
                wait->AddLine("The conversion failed: nothing can be imported.");
                wait->cmdLibre2->setText("Cancel");
                wait->cmdLibre2->show();
                askImport(*wait.get());
                prompt->ShowMessage("The ADIF file could not be converted; nothing was imported.");
            } else {
                wait->memo->setPlainText(shownReport);
                wait->cmdLibre1->setText("Ok for import");
                wait->cmdLibre2->setText("Cancel");
                wait->cmdLibre1->show();
                wait->cmdLibre2->show();
                if (askImport(*wait.get())) {
                    wait->cmdLibre1->hide();
                    wait->cmdLibre2->hide();
                    wait->memo->setPlainText(shownReport);
                    wait->ShowModeless();
                    std::string count;
                    ReadText(countPath, count);
                    const TAdifRecordNames names(count);
                    long long total = 0;
                    ParseInt(count.substr(0, count.find_first_of("\r\n")), total);
                    wait->pBar->setRange(0, static_cast<int>(std::clamp<long long>(total, 0, INT_MAX)));
                    wait->pBar->setValue(0);
                    wait->AddLine("Importing...");
                    TGesLog::TImportSummary sum;
                    gesLog.importRecordName = [&names](int record, int line) { return names.Name(record, line); };
                    int r = LogStillThere() ? gesLog.ImportCsv(importPath, gridLogId, &sum) : -1;
                    gesLog.importRecordName = nullptr;
                    if (r == 0 && sum.stored > 0) {
                        wait->AddLine("Import complete");
                        std::string text = "Import complete.\n" + std::to_string(sum.stored) + " QSOs imported, " +
                                           std::to_string(sum.refused) + " refused.";
                        if (sum.refused > 0)
                            text += "\nFirst refused: " + sum.firstProblem;
                        prompt->ShowMessage(text);
                    } else if (r == 0) {
                        prompt->ShowMessage("Nothing was imported: " + std::to_string(sum.refused) +
                                            " records refused." +
                                            (sum.firstProblem.empty() ? "" : "\n" + sum.firstProblem));
                    } else {
                        prompt->ShowMessage("Import failed; the log is as it was.\n" + sum.firstProblem);
                    }
                }
            }
        }
    } catch (...) {
    }
    gesLog.importRecordName = nullptr;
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
