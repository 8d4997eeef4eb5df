// The keyboard page's text helpers: the "?" mask and the printing of lines.
#include "mainwin/KbdText.h"
#include "support/TempDir.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QPrinter>
#include <QTextEdit>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>

using vyrtest::TempDir;

namespace {

// Output of a command, or empty when it cannot run.
std::string commandOutput(const std::string &command)
{
    std::string out;
    // The deleter runs pclose on each way out, so the child process is reaped as well. The stream
    // carries standard output only; when the shell cannot find the program, its complaint goes to
    // standard error and the result stays empty.
    std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        return out;
    char buffer[4096];
    std::size_t n = 0;
    // The buffer has no terminating null, so the count from fread decides how much is appended.
    while ((n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0)
        out.append(buffer, n);
    return out;
}

} // namespace

TEST(HideTextMask, ShowsQuestionMarksWhileTheTextStaysReal)
{
    QTextEdit edit;
    edit.resize(300, 200);
    edit.setPlainText("CQ DE\nF5XYZ");
    THideTextMask mask(&edit);
    edit.show();
    EXPECT_TRUE(mask.MaskedText().isEmpty());
    mask.SetHidden(true);
    // The line break survives, while the blank in "CQ DE" counts as a character: five marks on
    // each line.
    EXPECT_EQ(mask.MaskedText(), "?????\n?????");
    EXPECT_EQ(edit.palette().color(QPalette::Text), QColor(Qt::transparent));
    EXPECT_EQ(edit.toPlainText(), "CQ DE\nF5XYZ");
    mask.SetHidden(false);
    EXPECT_NE(edit.palette().color(QPalette::Text), QColor(Qt::transparent));
}

// What the mask draws tells nothing of the text: in a fixed-width font a
// blank hides under "?" like a letter, so "CQ DE" and "CQXDE" look alike.
TEST(HideTextMask, BlanksAreDrawnLikeEveryOtherCharacter)
{
    // Text, font and size are set the same way for each picture, so two images can differ only
    // through the text. The fixed-width font gives the blank the same advance as the X.
    const auto drawn = [](const QString &text) {
        QTextEdit edit;
        edit.setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        edit.resize(300, 100);
        edit.setPlainText(text);
        THideTextMask mask(&edit);
        edit.show();
        mask.SetHidden(true);
        return edit.grab().toImage();
    };
    const QImage blank = drawn("CQ DE"), letter = drawn("CQXDE"), shorter = drawn("CQ");
    EXPECT_EQ(blank, letter);
    // Without this check the test would also pass if the mask drew nothing at all.
    EXPECT_NE(blank, shorter);
}

TEST(PrintTextLines, TwoHundredLinesGiveTheExpectedPagesWithNothingCut)
{
    TempDir dir;
    const std::string pdf = dir.file("out.pdf");
    QStringList lines;
    for (int i = 1; i <= 200; ++i)
        lines << QString("Line %1 of the text").arg(i, 3, 10, QChar('0'));
    // One line far wider than the page: wrapped, not cut.
    QString wide;
    for (int i = 0; i < 60; ++i)
        wide += QString("word%1 ").arg(i);
    lines << wide.trimmed();
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf));
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setDocName("VyrCW Workbench");
    QFont font("DejaVu Sans");
    font.setPixelSize(13);
    const int pages = PrintTextLines(printer, font, lines);

    // The same page arithmetic from the printer's own metrics.
    QPrinter probe(QPrinter::HighResolution);
    probe.setOutputFormat(QPrinter::PdfFormat);
    probe.setPageSize(QPageSize(QPageSize::A4));
    QFont sized = font;
    // Pixels at 96 per inch become points at 72 per inch: 13 px gives 9.75 pt, independent of the
    // printer's resolution.
    sized.setPointSizeF(13 * 72.0 / 96.0);
    const QFont printFont(sized, &probe);
    const int lineHeight = QFontMetrics(printFont, &probe).height();
    const int usable = probe.pageLayout().paintRectPixels(probe.resolution()).height() - 60 - 10;
    const int perPage = usable / lineHeight;
    ASSERT_GT(perPage, 10);
    // Division rounded up: with 60 lines a page, 259 / 60 gives at least 4 pages. The upper bound
    // leaves room for the wrapped line's extra rows and one more page, here 263 / 60 + 1 = 5.
    EXPECT_GE(pages, (200 + perPage - 1) / perPage);
    EXPECT_LE(pages, (200 + 4 + perPage - 1) / perPage + 1);

    const std::string info = commandOutput("pdfinfo '" + pdf + "' 2>/dev/null");
    if (info.empty())
        GTEST_SKIP() << "pdfinfo (poppler-utils) is not installed";
    const std::size_t p = info.find("Pages:");
    ASSERT_NE(p, std::string::npos) << info;
    // Skips the six characters of "Pages:"; stoi passes over the blanks before the number.
    EXPECT_EQ(std::stoi(info.substr(p + 6)), pages) << info;
    EXPECT_NE(info.find("VyrCW Workbench"), std::string::npos);
    const std::string text = commandOutput("pdftotext -layout '" + pdf + "' - 2>/dev/null");
    std::size_t at = 0;
    for (int i = 1; i <= 200; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "Line %03d of the text", i);
        // Each search starts at the previous hit, so the lines must also come in order.
        at = text.find(line, at);
        ASSERT_NE(at, std::string::npos) << line;
    }
    for (int i = 0; i < 60; ++i)
        EXPECT_NE(text.find("word" + std::to_string(i)), std::string::npos) << i;
}
