// The floating word window's split, size and picture.
#include "mainwin/Ftransp.h"

#include <QFontMetrics>
#include <gtest/gtest.h>

namespace {

struct SplitCase {
    const char *what;
    QString text;
    int index;
    QString before, current, after;
};

TEST(WordWindow, SplitsAroundTheCurrentCharacterAndSizesToIt)
{
    const std::vector<SplitCase> cases = {
        {"middle", "ABC", 1, "A", "B", "C"},
        {"first", "ABC", 0, "", "A", "BC"},
        {"last", "ABC", 2, "AB", "C", ""},
        {"past the end: margins only in height", "ABC", 3, "ABC", "", ""},
        {"one character", "K", 0, "", "K", ""},
    };
    for (const SplitCase &c : cases) {
        TfrmTransp t;
        t.SetText(c.text);
        t.SetCurrentChar(c.index);
        EXPECT_EQ(t.before, c.before) << c.what;
        EXPECT_EQ(t.current, c.current) << c.what;
        EXPECT_EQ(t.after, c.after) << c.what;
        const int w = t.beforeSize.width() + t.currentSize.width() + t.afterSize.width();
        // The three parts stand side by side with 10 pixels added to their width. The height
        // follows the current part alone: with index 3 of "ABC" that part is empty, its height is
        // 0, and the window is 10 high.
        EXPECT_EQ(t.width(), w + 10) << c.what;
        EXPECT_EQ(t.height(), t.currentSize.height() + 10) << c.what;
        EXPECT_EQ(t.bitmap.size(), t.size()) << c.what;
        if (c.current.isEmpty()) {
            EXPECT_EQ(t.height(), 10) << c.what;
        } else {
            // The current character is bold and larger than the others.
            QFontMetrics plain(t.font());
            EXPECT_GT(t.currentSize.height(), plain.height()) << c.what;
        }
    }
}

TEST(WordWindow, EmptyTextChangesNothing)
{
    TfrmTransp t;
    t.SetText("ABC");
    t.SetCurrentChar(1);
    const QSize before = t.size();
    // The field is emptied directly, not through SetText, so that SetCurrentChar meets an empty
    // text while the parts of "ABC" are still in place.
    t.text.clear();
    t.SetCurrentChar(0);
    EXPECT_EQ(t.size(), before);
    EXPECT_EQ(t.current, "B") << "the parts stay as they were";
}

TEST(WordWindow, CurrentCharacterIsDrawnInNavy)
{
    TfrmTransp t;
    // SetText alone must already draw the picture, with the first character as the current one.
    t.SetText("W");
    bool navy = false;
    // Smoothed glyph edges blend with the background, so one pixel of the exact colour is enough,
    // and both loops stop at it.
    for (int y = 0; y < t.bitmap.height() && !navy; ++y)
        for (int x = 0; x < t.bitmap.width() && !navy; ++x)
            navy = t.bitmap.pixelColor(x, y) == QColor(0, 0, 128);
    EXPECT_TRUE(navy);
}

} // namespace
