// How long the keyboard page is gone after "Remove line breaks" on a long
// word list: from the click until the editor has laid the joined text out,
// painted it and handled the next event. Runs the real page offscreen.
//
//   bench_keyboard_linebreaks [word list file] [--glued]
//
// Without a file, 300 KB of made-up words, one a line (fixed seed). With
// --glued it also times the editor on the same words joined without a
// blank (one word of the whole list's length), for comparison.
#include "mainwin/KeyboardPage.h"
#include "platform/QtBridge.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr size_t kListBytes = 300 * 1024;
constexpr int kRuns = 5;

std::string madeUpWords()
{
    std::mt19937 gen(1234);
    std::string list;
    while (list.size() < kListBytes) {
        const int letters = 2 + static_cast<int>(gen() % 11);
        for (int i = 0; i < letters; ++i)
            list += static_cast<char>('a' + gen() % 26);
        list += '\n';
    }
    return list;
}

// Until the editor has laid its text out, painted it, and the event loop
// answers a posted event: what the user waits for. [ms]
double untilAnswered(QTextEdit *edit, const QElapsedTimer &since)
{
    edit->document()->documentLayout()->documentSize();
    edit->viewport()->repaint();
    bool answered = false;
    QTimer::singleShot(0, edit, [&answered] { answered = true; });
    while (!answered)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    return static_cast<double>(since.nsecsElapsed()) / 1e6;
}

void settle(QTextEdit *edit)
{
    edit->document()->documentLayout()->documentSize();
    QApplication::processEvents();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    std::string list;
    bool glued = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--glued") == 0) {
            glued = true;
            continue;
        }
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            return 1;
        }
        list.assign(std::istreambuf_iterator<char>(in), {});
    }
    if (list.empty())
        list = madeUpWords();

    TKeyboardPage page;
    page.hooks.msgText = [](const std::string &id) { return id; };
    page.resize(780, 420);
    page.show();
    QApplication::processEvents();

    std::vector<double> runs;
    size_t joined = 0;
    for (int run = 0; run < kRuns; ++run) {
        page.SetText(list);
        settle(page.memoClavier);
        QElapsedTimer t;
        t.start();
        page.cmdDelRC->click();
        runs.push_back(untilAnswered(page.memoClavier, t));
        joined = page.Text().size();
    }
    std::printf("Remove line breaks, %zu bytes of words in %zu bytes out: median %.0f ms, best %.0f ms, worst "
                "%.0f ms (%d runs)\n",
                list.size(), joined, median(runs), *std::min_element(runs.begin(), runs.end()),
                *std::max_element(runs.begin(), runs.end()), kRuns);

    if (glued) {
        std::string word = list;
        word.erase(std::remove_if(word.begin(), word.end(), [](char c) { return c == '\n' || c == '\r'; }),
                   word.end());
        page.cmdEffManipClavier->trigger();
        settle(page.memoClavier);
        QElapsedTimer t;
        t.start();
        page.memoClavier->setPlainText(vyr::toQ(word));
        std::printf("the same words glued into one word of %zu bytes: %.0f ms\n", word.size(),
                    untilAnswered(page.memoClavier, t));
    }
    return 0;
}
