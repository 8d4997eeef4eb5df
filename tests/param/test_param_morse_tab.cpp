// The settings dialog's hidden character table: one row per character code
// with its Morse code, drawn as a strip of bits. Never shown, but built and
// filled at each opening like the rest of the form.
#include "FakeSettingsHost.h"
#include "core/Fconfig.h"
#include "core/Morseutl.h"
#include "logdb/FakePrompt.h"
#include "mainwin/Fparam.h"
#include "support/TempDir.h"

#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Each form test builds a TfrmParam over a fake host, a fake prompt and a config that points into
// a temporary folder. FormShow fills the grid grdMorse, and the test then reads its cells or
// paints one cell into an image. Code n sits in row n + 1, because row 0 holds the titles, and the
// Morse column also carries its code as a number under Qt::UserRole. The bit strip is drawn by a
// static method, so its test needs no form and reads the pixels of a bare QImage.
class MorseTab : public testing::Test {
protected:
    MorseTab()
    {
        config.dataDir = dir.path().string() + "/";
        config.languageFile = config.dataDir + "none.ini";
    }
    vyrtest::TempDir dir;
    TMainConfig config;
    // Members are initialised in declaration order, so config must stand above host, whose
    // initialiser uses it. The constructor body sets the paths only after both exist.
    FakeSettingsHost host{config};
    FakePrompt prompt;
};

// The picture of one strip on white, 400 x 20 pixels.
QImage strip(unsigned code)
{
    QImage img(400, 20, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    TfrmParam::DrawBitStrip(p, QRect(0, 0, 400, 20), code);
    return img;
}

// Cell k of a strip drawn in rect: is its inner square black?
bool cellFilled(const QImage &img, const QRect &rect, int k)
{
    // A strip starts 10 pixels in and 3 down, and its cells are 10 pixels wide. The extra 5 moves
    // to the middle of the cell, clear of its frame: for k = 25 in a rect at 0,0 the point is
    // (265, 8).
    const QPoint centre(rect.left() + 10 + 10 * k + 5, rect.top() + 3 + 5);
    return img.pixelColor(centre) == QColor(Qt::black);
}

TEST_F(MorseTab, HiddenDisabledAndPartOfTheForm)
{
    TfrmParam d(config, host, prompt);
    d.FormShow();
    const int tab = d.pcParam->indexOf(d.pgMorseTab);
    // indexOf gives -1 for a widget that is not a page, and the checks below need a real index, so
    // the test stops here in that case.
    ASSERT_GE(tab, 0);
    EXPECT_FALSE(d.pcParam->isTabVisible(tab));
    EXPECT_FALSE(d.pcParam->isTabEnabled(tab));
    EXPECT_NE(d.pcParam->currentWidget(), d.pgMorseTab);
    EXPECT_TRUE(d.pgMorseTab->isAncestorOf(d.grdMorse));
    // Its buttons do nothing: clicking them marks and writes nothing.
    for (QPushButton *b : {d.cmdChargerJeu, d.cmdAffecter, d.cmdEnregistrer})
        b->click();
    EXPECT_FALSE(d.HasUnappliedChanges());
    EXPECT_TRUE(host.log.empty());
}

TEST_F(MorseTab, OneRowPerCodeWithTheTablesMorseCode)
{
    TfrmParam d(config, host, prompt);
    d.FormShow();
    // One title row plus the codes 0 to 255. Both sizes are asserted because item() returns null
    // outside the grid and the lines below dereference it.
    ASSERT_EQ(d.grdMorse->rowCount(), 257);
    ASSERT_EQ(d.grdMorse->columnCount(), 3);
    EXPECT_EQ(d.grdMorse->item(0, 1)->text(), "ANSI");
    EXPECT_EQ(d.grdMorse->item(0, 2)->text(), "Morse");
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(d.grdMorse->item(i + 1, 0)->text(), QString::number(i)) << i;
        // The number behind the cell is compared, not its text. The drawing code is checked
        // separately in CellsAreDrawnByKind.
        ASSERT_EQ(d.grdMorse->item(i + 1, 2)->data(Qt::UserRole).toUInt(), MorseCodeTable[i]) << i;
    }
    struct Row {
        const char *what;
        int code;
        QString character;
    } rows[] = {
        {"capital A", 'A', "A"},
        {"figure 0", '0', "0"},
        {"e acute, a Windows-1252 letter", 0xE9, QString::fromUtf8("\xC3\xA9")},
        {"the euro sign at 0x80", 0x80, QString::fromUtf8("\xE2\x82\xAC")},
    };
    for (const Row &r : rows)
        EXPECT_EQ(d.grdMorse->item(r.code + 1, 1)->text(), r.character) << r.what;

    // Filled again at the next opening.
    d.grdMorse->item('A' + 1, 1)->setText("?");
    d.FormShow();
    EXPECT_EQ(d.grdMorse->item('A' + 1, 1)->text(), "A");
}

TEST_F(MorseTab, BitStripShowsBit31MinusKInCellK)
{
    struct Row {
        const char *what;
        unsigned code;
        // Bit b lands in cell 31 - b. For 0x60, bits 6 and 5 are set, which gives cells 25 and 26;
        // for 0xFC, bits 7 to 2 give cells 24 to 29.
        std::vector<int> filled; // cells k
    } rows[] = {
        {"no code", 0x00, {}},
        {"A: dit dah and the stop bit (0x60)", 0x60, {25, 26}},
        {"the error sign's lone stop bit", 0x01, {31}},
        {"0: five dahs and the stop bit (0xFC)", 0xFC, {24, 25, 26, 27, 28, 29}},
        {"the top bit is the first cell", 0x80000000u, {0}},
    };
    const QRect rect(0, 0, 400, 20);
    for (const Row &r : rows) {
        const QImage img = strip(r.code);
        // All 32 cells are looked at, not just the expected ones, so a stray black cell fails as
        // well as a missing one.
        for (int k = 0; k < 32; ++k) {
            const bool want = std::find(r.filled.begin(), r.filled.end(), k) != r.filled.end();
            EXPECT_EQ(cellFilled(img, rect, k), want) << r.what << ", cell " << k;
        }
    }
    // Each cell is framed: 32 frames of 10 pixels from x = 10, 3 pixels down.
    const QImage img = strip(0);
    for (int k = 0; k < 32; ++k) {
        EXPECT_NE(img.pixelColor(10 + 10 * k, 3 + 5), QColor(Qt::white)) << "left edge of cell " << k;
        EXPECT_EQ(img.pixelColor(10 + 10 * k + 5, 3 + 5), QColor(Qt::white)) << "inside cell " << k;
    }
    EXPECT_EQ(img.pixelColor(5, 8), QColor(Qt::white)) << "the first 10 pixels stay empty";
    // The 32nd cell starts at x = 320 and ends near 330, so 333 is just past its frame.
    EXPECT_EQ(img.pixelColor(10 + 320 + 3, 8), QColor(Qt::white)) << "nothing after the 32nd cell";
}

TEST_F(MorseTab, CellsAreDrawnByKind)
{
    TfrmParam d(config, host, prompt);
    d.FormShow();
    const QRect rect(0, 0, 360, 17);
    auto draw = [&](int col, int row, bool selected) {
        QImage img(rect.size(), QImage::Format_RGB32);
        // Magenta is none of the expected colours, so a cell that leaves its background unpainted
        // shows up in the checks.
        img.fill(Qt::magenta);
        QPainter p(&img);
        d.grdMorseDrawCell(p, col, row, rect, selected);
        return img;
    };
    const QColor face = d.palette().color(QPalette::Button);
    EXPECT_EQ(draw(0, 0, false).pixel(1, 1), face.rgb()) << "corner cell";
    EXPECT_EQ(draw(1, 0, false).pixel(1, 1), face.rgb()) << "title cell";
    // Row 66 is the letter A, code 65 plus the title row. Pixel (1, 1) is read because it lies in
    // the corner, away from the text.
    EXPECT_EQ(draw(0, 66, false).pixel(1, 1), face.rgb()) << "number cell";
    EXPECT_EQ(draw(1, 66, false).pixelColor(1, 1), QColor(Qt::white)) << "character cell";
    EXPECT_EQ(draw(1, 66, true).pixel(1, 1), d.palette().color(QPalette::Midlight).rgb()) << "selected";
    // The Morse column of row 'A' + 1 draws the strip of A's code.
    const QImage morse = draw(2, 'A' + 1, false);
    const QImage alone = [&] {
        QImage img(rect.size(), QImage::Format_RGB32);
        // The reference strip is laid on white, while draw() starts from magenta. The two images
        // are equal only if the cell paints its whole background white before the strip.
        img.fill(Qt::white);
        QPainter p(&img);
        TfrmParam::DrawBitStrip(p, rect, MorseCodeTable['A']);
        return img;
    }();
    EXPECT_EQ(morse, alone);
}

} // namespace
