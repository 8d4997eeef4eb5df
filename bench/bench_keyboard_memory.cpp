// The main window's resident size around a long keyboard text: a 10 MB text
// is put on the keyboard page, its counters are read with the caret at the
// end, it is played from the top, stopped and cleared. Prints VmRSS at each
// step and what stays after clearing, beside where the program started.
// Runs the real window offscreen on a temporary data folder, without a sound
// library, sound input or keying port.
//
//   bench_keyboard_memory [megabytes, default 10]
//
// With VYR_BENCH_TRIM set it also shows, after stopping and after clearing,
// what a further malloc_trim would still give back.
#include "decoder/SoundCap.h"
#include "engine/Pasndutils.h"
#include "mainwin/Frmmanip.h"
#include "mainwin/KeyboardPage.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QTabWidget>
#include <QTextCursor>
#include <QTextEdit>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

class NoAudioLibrary : public TPaLibraryLoader {
public:
    void *Open(const char *) override { return nullptr; }
    void *Symbol(void *, const char *) override { return nullptr; }
    int Close(void *) override { return 0; }
};

class SilentCapture : public ICaptureStream {
public:
    int Open(int, double, int, Callback, void *) override { return 0; }
    int Start() override { return 0; }
    int Stop() override { return 0; }
    int Close() override { return 0; }
};

// CPU ticks of the keying thread ("VyrManip"), or -1 when there is none.
long keyingThreadTicks()
{
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name.rfind("VyrManip", 0) != 0)
            continue;
        std::ifstream statFile(task.path() / "stat");
        std::string stat;
        std::getline(statFile, stat);
        // Fields after the name in brackets: state is the 3rd, utime and
        // stime the 14th and 15th.
        std::istringstream rest(stat.substr(stat.rfind(')') + 2));
        std::string field;
        long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && rest >> field; ++i) {
            if (i == 14)
                utime = std::atol(field.c_str());
            if (i == 15)
                stime = std::atol(field.c_str());
        }
        return utime + stime;
    }
    return -1;
}

long vmRssKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

long vmHwmKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

std::string keyboardText(std::size_t size)
{
    static const char *const pieces[] = {"CQ CQ DE F5XYZ ", "UR RST 599 ", "\n",       "NAME JEAN ",
                                         "QTH PARIS ",      "TNX FER QSO ", "73 ",     "HW? ",
                                         "PSE K ",          "%CALLSIGN ",   "ABT 10 C "};
    std::mt19937 rng(7);
    std::string text;
    text.reserve(size + 32);
    while (text.size() < size)
        text += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
    text.resize(size);
    return text;
}

template <typename F> bool pumpUntil(F done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

void settle()
{
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

void report(const char *step, long kib, long startKib)
{
    std::printf("%-44s VmRSS %8.1f MiB  (%+8.1f MiB from start, x%.2f)\n", step, kib / 1024.0,
                (kib - startKib) / 1024.0, static_cast<double>(kib) / static_cast<double>(startKib));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    const double megabytes = argc > 1 ? std::atof(argv[1]) : 10.0;
    const std::string bin =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin").string() + "/";
    // Nothing of the machine: a temporary documents folder, no serial port,
    // no joystick, no screen.
    const std::filesystem::path tmp =
        std::filesystem::temp_directory_path() / ("vyr_kbdmem_" + std::to_string(getpid()));
    std::filesystem::create_directories(tmp / "Docs" / "VyrBench");
    std::filesystem::create_directories(tmp / "serial");
    setenv("XDG_DOCUMENTS_DIR", (tmp / "Docs").c_str(), 1);
    setenv("HOME", tmp.c_str(), 1);
    setenv("VYR_SERIAL_DIR", (tmp / "serial").c_str(), 1);
    setenv("VYR_JOYSTICK_DEVICE", (tmp / "js-absent").c_str(), 1);
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);

    int result = 0;
    {
        QApplication app(argc, argv);
        NoAudioLibrary noAudio;
        SilentCapture noCapture;
        TfrmAutoManip::Options o;
        o.messageBox = [](const QString &t) { std::printf("box: %s\n", t.toUtf8().constData()); };
        o.askYesNo = [](const QString &) { return true; };
        o.soundLibrary = &noAudio;
        o.captureStream = &noCapture;
        auto *w = new TfrmAutoManip("VyrBench", bin, o);
        w->show();
        settle();
        if (w->InitFailed()) {
            std::printf("the window did not start: %s\n", w->FailedStep().c_str());
            return 1;
        }
        w->pgc->setCurrentWidget(w->pgLibre);
        settle();
        const long start = vmRssKiB();
        report("window started", start, start);

        const std::string text = keyboardText(static_cast<std::size_t>(megabytes * 1024 * 1024));
        w->keyboardPage->SetText(text);
        settle();
        report("text on the page", vmRssKiB(), start);

        // Counters with the caret at the end: the whole text is timed.
        w->keyboardPage->chkEnableCounters->setChecked(true);
        QElapsedTimer t;
        t.start();
        QTextCursor c = w->memoClavier->textCursor();
        c.movePosition(QTextCursor::End);
        w->memoClavier->setTextCursor(c);
        w->keyboardPage->RefreshCounters();
        const qint64 counterMs = t.elapsed();
        settle();
        std::printf("counters: time from the top %s, computed in %lld ms\n",
                    w->keyboardPage->lblTimeFromStart->text().toUtf8().constData(),
                    static_cast<long long>(counterMs));
        report("counters at the end of the text", vmRssKiB(), start);

        // Play from the top until the keying thread sends, then stop.
        c.setPosition(0);
        w->memoClavier->setTextCursor(c);
        w->SetIdle(true);
        t.restart();
        w->cmdPlayTextClick();
        const bool sending = pumpUntil([&] { return w->memoClavier->textCursor().position() > 0; }, 300000);
        std::printf("keying %s after %lld ms\n", sending ? "started" : "did not start",
                    static_cast<long long>(t.elapsed()));
        report("sending", vmRssKiB(), start);
        w->cmdStopCQClick();
        // The keying thread has done with the text (compiled it, seen the
        // stop, freed the list) once it stops using the processor.
        long lastTicks = -2;
        int quiet = 0;
        const bool ended = pumpUntil(
            [&] {
                QThread::msleep(200);
                const long ticks = keyingThreadTicks();
                quiet = ticks == lastTicks ? quiet + 1 : 0;
                lastTicks = ticks;
                return quiet >= 5;
            },
            600000);
        std::printf("keying %s after %lld ms\n", ended ? "ended" : "did not end",
                    static_cast<long long>(t.elapsed()));
        settle();
        report("stopped", vmRssKiB(), start);
        if (std::getenv("VYR_BENCH_TRIM")) {
            malloc_trim(0);
            report("stopped, after malloc_trim (diagnostic)", vmRssKiB(), start);
        }

        w->keyboardPage->cmdEffManipClavier->trigger();
        settle();
        const long cleared = vmRssKiB();
        report("text cleared", cleared, start);
        if (std::getenv("VYR_BENCH_TRIM")) {
            malloc_trim(0);
            report("after malloc_trim (diagnostic)", vmRssKiB(), start);
        }
        std::printf("peak VmHWM %.1f MiB\n", vmHwmKiB() / 1024.0);
        const double left = (cleared - start) / 1024.0;
        std::printf("left after clearing: %.1f MiB (goal: within 100 MiB) %s\n", left,
                    left <= 100.0 ? "ok" : "FAILED");
        result = left <= 100.0 ? 0 : 2;
        w->close();
        settle();
        delete w;
    }
    std::error_code ec;
    std::filesystem::remove_all(tmp, ec);
    return result;
}
