// The logbook's ADIF import and export: the converters run under the wait
// window, and the window is busy (menus off, closing deferred) meanwhile.
#include "core/Flanguage.h"
#include "core/Launch.h"
#include "core/LaunchUi.h"
#include "logbook/Converters.h"
#include "logbook/Flog.h"
#include "logbook/ImportWork.h"
#include "platform/PathText.h"
#include "platform/QtBridge.h"
#include "platform/ReplaceFile.h"
#include "waitwin/Fmsg.h"

#include <QAction>
#include <QCoreApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

// What a converter says, as the user reads it: each of its lines on a line
// of its own in the wait window. It writes the paths it was given as the
// system's bytes into its Windows-1252 text: each path named here is shown
// as given (the path the user chose, in its own letters, or the name of a
// work file), the rest as Windows-1252.
class TConverterLines {
public:
    void Name(const std::string &bytes, const QString &shown);
    QString Show(std::string_view bytes) const;
    // Bytes from the converter's output or error; whole lines go out.
    void Take(std::string_view bytes, bool error);
    // The last line without its end, once the converter has ended.
    void Finish();

    TLaunch *launch = nullptr;
    QString lastError; // the last line on its error output

private:
    void Emit(std::string_view line, bool error);

    std::vector<std::pair<std::string, QString>> names_;
    std::string pendingOutput_;
    std::string pendingError_;
};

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

// A Windows-1252 text that names a path, with the path shown whole: the
// text got it through textFromPath, which has no letters outside
// Windows-1252.
QString WithPath(const std::string &text, const std::string &path)
{
    return vyr::toQ(text).replace(vyr::toQ(vyr::textFromPath(path)), vyr::pathToQ(path));
}

// A converter that was killed or crashed: the end of the program, not a
// fault of the file it was given.
std::string StoppedBySignal(int signal)
{
    return "The conversion program stopped: signal " + std::to_string(signal);
}

} // namespace

void TConverterLines::Name(const std::string &bytes, const QString &shown)
{
    if (bytes.empty())
        return;
    names_.emplace_back(bytes, shown);
    // Longest first: a path is found before a shorter one it starts with.
    std::stable_sort(names_.begin(), names_.end(),
                     [](const auto &a, const auto &b) { return a.first.size() > b.first.size(); });
}

QString TConverterLines::Show(std::string_view bytes) const
{
    QString shown;
    size_t plain = 0;
    for (size_t i = 0; i < bytes.size();) {
        const auto hit = std::find_if(names_.begin(), names_.end(), [&](const auto &n) {
            return bytes.compare(i, n.first.size(), n.first) == 0;
        });
        if (hit == names_.end()) {
            ++i;
            continue;
        }
        shown += vyr::toQ(bytes.substr(plain, i - plain)) + hit->second;
        i += hit->first.size();
        plain = i;
    }
    return shown + vyr::toQ(bytes.substr(plain));
}

void TConverterLines::Take(std::string_view bytes, bool error)
{
    std::string &pending = error ? pendingError_ : pendingOutput_;
    pending.append(bytes);
    size_t start = 0;
    for (size_t eol; (eol = pending.find('\n', start)) != std::string::npos; start = eol + 1)
        Emit(std::string_view(pending).substr(start, eol - start), error);
    pending.erase(0, start);
}

void TConverterLines::Finish()
{
    for (bool error : {false, true}) {
        std::string &pending = error ? pendingError_ : pendingOutput_;
        if (!pending.empty())
            Emit(pending, error);
        pending.clear();
    }
}

void TConverterLines::Emit(std::string_view line, bool error)
{
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    const QString shown = Show(line);
    if (error && !shown.trimmed().isEmpty())
        lastError = shown;
    if (frmMsg)
        frmMsg->AddShownLine(shown);
}

namespace {

int OnOutput(void *user)
{
    auto *lines = static_cast<TConverterLines *>(user);
    lines->Take(std::string_view(lines->launch->outputBuffer, lines->launch->outputCount), false);
    return static_cast<int>(lines->launch->outputCount);
}

int OnError(void *user)
{
    auto *lines = static_cast<TConverterLines *>(user);
    lines->Take(std::string_view(lines->launch->outputBuffer, lines->launch->outputCount), true);
    return static_cast<int>(lines->launch->outputCount);
}

int OnInput(void *)
{
    return 0;
}

// The companion of an export: the line count and the log's name. Control
// bytes in the name would break its two lines. False with the system's
// reason when it cannot be written or put in place.
bool WriteCompanion(const std::string &path, int lines, std::string name, std::string description,
                    std::string &reason)
{
    for (std::string *s : {&name, &description})
        for (char &ch : *s)
            if (static_cast<unsigned char>(ch) < 0x20)
                ch = ' ';
    const std::string text = "NB_ENR;" + std::to_string(lines) + "\r\nLOG_NAME;" + name + ":" + description + "\r\n";
    return vyr::ReplaceFile(path, text, &reason);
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

int TfrmLog::RunConverter(const std::string &program, const std::string &argument, TConverterLines &lines)
{
    launcher = std::make_unique<TLaunch>();
    AttachLaunchToGui(*launcher);
    lines.launch = launcher.get();
    launcher->outputCallback = &OnOutput;
    launcher->outputUser = &lines;
    launcher->errorCallback = &OnError;
    launcher->errorUser = &lines;
    launcher->inputCallback = &OnInput;
    launcher->inputUser = &lines;
    launcher->messageCallback = nullptr; // the failure is shown below, once
    launcher->SetCommandLine({programDir + program, argument});
    int r = launcher->Run();
    lines.Finish();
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
        std::string reason;
        const TImportWorkFolder::TTake taken = work.Take(adiPath, reason);
        if (taken == TImportWorkFolder::TTake::CannotRead) {
            const std::string problem = "The ADIF file cannot be read: " + vyr::textFromPath(adiPath) + " (" +
                                        reason + ")\nNothing was imported.";
            wait->AddShownLine(WithPath(problem, adiPath));
            prompt->ShowMessage(problem);
        } else if (taken == TImportWorkFolder::TTake::CannotWrite) {
            const std::string problem = FormatMsg(Msg("00470"), vyr::textFromPath(work.Base()), reason);
            wait->AddShownLine(WithPath(problem, work.Base()));
            prompt->ShowMessage(problem);
        } else {
            const std::string &copy = work.Copy();
            const std::string importPath = Adif2CsvImportPath(copy);
            const std::string countPath = Adif2CsvCountPath(copy);
            const std::string reportPath = Adif2CsvReportPath(copy);
            // The work folder is gone when the import ends: its files are
            // named by their names alone, the copy as the file the user chose.
            TConverterLines lines;
            lines.Name(copy, vyr::pathToQ(adiPath));
            lines.Name(reportPath, vyr::pathToQ(fs::path(adiPath).filename().string() + ".LOG"));
            lines.Name(importPath, vyr::pathToQ(fs::path(importPath).filename().string()));
            lines.Name(countPath, vyr::pathToQ(fs::path(countPath).filename().string()));
            lines.Name(work.Folder() + "/", QString());
            const int exit = RunConverter("adif2csv", copy, lines);
            const int stopSignal = launcher->exitSignal;
            std::string report;
            ReadText(reportPath, report);
            const QString shownReport = lines.Show(report);
            const bool converted = exit == 0 && Exists(importPath) && Exists(countPath);
            if (!converted) {
                // A converter killed or crashed, or one that could not
                // write its files (the temporary folder full or shut): not
                // the user's file at fault.
                const std::string problem =
                    stopSignal ? StoppedBySignal(stopSignal) + "; nothing was imported."
                    : exit == kConvCannotWrite
                        ? FormatMsg(Msg("00470"), vyr::textFromPath(work.Base()), vyr::fromQ(lines.lastError))
                        : std::string("The ADIF file could not be converted; nothing was imported.");
                // The converter's own lines stay above its report: they
                // often are the only word on why it failed.
                const QString said = wait->memo->toPlainText();
                wait->memo->setPlainText(said + (said.isEmpty() ? "" : "\n") + shownReport);
                wait->AddLine("The conversion failed: nothing can be imported.");
                if (stopSignal)
                    wait->AddLine(problem);
                else if (exit == kConvCannotWrite)
                    wait->AddShownLine(WithPath(problem, work.Base()));
                wait->cmdLibre2->setText("Cancel");
                wait->cmdLibre2->show();
                askImport(*wait.get());
                prompt->ShowMessage(problem);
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
            if (!prompt->AskYesNo(Msg("00013") + " : " + vyr::textFromPath(p)))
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
            // The Part's words, then where and why.
            const std::string problem =
                "Error while exporting, check file\n" + vyr::textFromPath(path) + ": " + gesLog.lastExportProblem;
            wait->AddShownLine(WithPath(problem, path));
            prompt->ShowMessage(problem);
        } else {
            wait->AddLine("Export done, now converting to ADIF");
            std::string name, description, reason;
            gesLog.GetLogName(gridLogId, name);
            gesLog.GetLogDescription(gridLogId, description);
            if (!WriteCompanion(companion, n, name, description, reason)) {
                const std::string problem =
                    "Error : Impossible to create work file\n" + vyr::textFromPath(companion) + ": " + reason;
                wait->AddShownLine(WithPath(problem, companion));
                prompt->ShowMessage(problem);
            } else {
                TConverterLines lines;
                for (const std::string &p : {path, companion, adi})
                    lines.Name(p, vyr::pathToQ(p));
                const int exit = RunConverter("csv2adif", path, lines);
                const int stopSignal = launcher->exitSignal;
                if (exit == 0 && Exists(adi)) {
                    prompt->ShowMessage("Export complete");
                } else if (exit >= 0 || stopSignal) {
                    const std::string why =
                        stopSignal ? StoppedBySignal(stopSignal) + "." : vyr::fromQ(lines.lastError);
                    if (stopSignal)
                        wait->AddLine(why);
                    prompt->ShowMessage("The conversion to ADIF failed; the CSV file " + vyr::textFromPath(path) +
                                        " was written." + (why.empty() ? "" : "\n" + why));
                }
            }
        }
    } catch (...) {
    }
    launcher.reset();
    SetBusy(false);
    if (closeWanted)
        close();
}
