// The keyer panel's key choice shows the picture of the chosen key, whether
// the user clicks the choice, the settings load it or the whole window runs.
#include "WindowFixture.h"
#include "core/Fconfig.h"
#include "mainwin/Frmmanip.h"
#include "mainwin/KeyerPanel.h"

#include <QImage>
#include <QLabel>
#include <QRadioButton>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace {

// isHidden() reports the label's own hidden flag, so it works on a panel that is never shown.
// isVisible() would be false for both pictures here, because it also needs the parents on screen.
bool showsStraight(const TKeyerPanel &p)
{
    return !p.imgStraight->isHidden();
}
bool showsPaddle(const TKeyerPanel &p)
{
    return !p.imgPaddle->isHidden();
}

TEST(KeyPictures, TheChosenKeyIsTheOnePictured)
{
    struct Step {
        const char *what;
        std::function<void(TKeyerPanel &)> act;
        bool straight;
    };
    // The steps share one panel and run in this order, so a step starts from the state the one
    // before left. The second click on the straight key checks that choosing the chosen key again
    // leaves its picture up.
    const Step steps[] = {
        {"as built: paddles", [](TKeyerPanel &) {}, false},
        {"straight key clicked", [](TKeyerPanel &p) { p.rbPioche->click(); }, true},
        {"straight key clicked again", [](TKeyerPanel &p) { p.rbPioche->click(); }, true},
        {"paddles clicked", [](TKeyerPanel &p) { p.rbDouble->click(); }, false},
        {"settings with a straight key",
         [](TKeyerPanel &p) {
             TMainConfig c;
             c.paddleKey = false;
             p.LoadSettings(c);
         },
         true},
        {"settings with paddles",
         [](TKeyerPanel &p) {
             TMainConfig c;
             c.paddleKey = true;
             p.LoadSettings(c);
         },
         false},
    };
    TKeyerPanel panel;
    for (const Step &s : steps) {
        // Both labels are checked after the step, so showing both pictures or neither fails as
        // well as showing the wrong one.
        s.act(panel);
        EXPECT_EQ(showsStraight(panel), s.straight) << s.what;
        EXPECT_EQ(showsPaddle(panel), !s.straight) << s.what;
    }
}

TEST(KeyPictures, TwoDifferentDrawnPictures)
{
    TKeyerPanel panel;
    const QImage straight = panel.imgStraight->pixmap().toImage();
    const QImage paddle = panel.imgPaddle->pixmap().toImage();
    // A null image has no pixels to compare or count, so the test ends here if a picture is
    // missing.
    ASSERT_FALSE(straight.isNull());
    ASSERT_FALSE(paddle.isNull());
    EXPECT_EQ(straight.size(), QSize(64, 40));
    EXPECT_EQ(paddle.size(), QSize(64, 40));
    EXPECT_NE(straight, paddle);
    // Something is drawn on each: not a blank picture.
    for (const QImage *img : {&straight, &paddle}) {
        int opaque = 0;
        for (int y = 0; y < img->height(); ++y)
            for (int x = 0; x < img->width(); ++x)
                opaque += qAlpha(img->pixel(x, y)) > 128;
        // At 64 by 40 there are 2560 pixels, so more than 320 of them must have an alpha above
        // 128.
        EXPECT_GT(opaque, img->width() * img->height() / 8);
    }
}

class KeyPicturesWindow : public vyrtest::WindowFixture {};

TEST_F(KeyPicturesWindow, SwitchingTheKeySwitchesThePictureOnScreen)
{
    TfrmAutoManip w("VyrTest", vyrtest::kWindowBinDir, options());
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    TKeyerPanel &p = *w.keyerPanel;
    w.rbPioche->click();
    // The window is on screen here, so isVisible() also proves that the panel and its parents are
    // shown.
    EXPECT_TRUE(p.imgStraight->isVisible());
    EXPECT_FALSE(p.imgPaddle->isVisible());
    w.rbDouble->click();
    EXPECT_FALSE(p.imgStraight->isVisible());
    EXPECT_TRUE(p.imgPaddle->isVisible());
    w.close();
}

} // namespace
