// The About box of both programs and its links.
#include "core/FrmAbout.h"
#include "core/Version.h"
#include "core/WebLink.h"
#include "core/WebLinkUi.h"

#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Stands in for the desktop's opener while it lives, so a click in a test is logged and starts no
// program. The installed lambda holds this object's address: keep the log in one place, without
// copying or moving it. The destructor puts an empty opener back before that address goes stale.
struct OpenerLog {
    std::vector<QString> opened;
    OpenerLog()
    {
        SetUrlOpener([this](const QUrl &u) {
            opened.push_back(u.toString());
            return true;
        });
    }
    ~OpenerLog() { SetUrlOpener({}); }
};

// Gives each frame its own red value, so a pixel tells which frame is shown: frame 29 has red 29 *
// 8 = 232. Up to 32 frames fit, as frame 31 has 248 and the next would pass 255.
std::vector<QPixmap> frames(int n)
{
    std::vector<QPixmap> out;
    for (int i = 0; i < n; ++i) {
        QPixmap p(64, 64);
        p.fill(QColor(i * 8, 0, 0));
        out.push_back(p);
    }
    return out;
}

TEST(AboutBox, EachProgramShowsItsOwnTexts)
{
    // Declared before the rows and the boxes because the content is built from its address, so the
    // frames outlive whatever uses them.
    std::vector<QPixmap> logo = frames(30);
    struct Row {
        const char *what;
        TAboutContent content;
        const char *product, *version, *firstLine;
        QSize size;
        bool animated;
    } rows[] = {
        {"vyrCw", VyrCwAboutContent(&logo), "VYRCW", "1.07", "Powered by :", QSize(415, 500), true},
        {"VyrLog", VyrLogAboutContent(), "VYRCW-LOG", "V1.0 22/07/2011", "Database powered by SQLite.",
         QSize(415, 281), false},
    };
    for (Row &r : rows) {
        TfrmAbout box(r.content, nullptr);
        // Before show() the label still has its design text "1.00"; the program's own version is
        // expected after it. Reading the label on both sides of show() pins down when the content
        // is filled in.
        EXPECT_EQ(box.lblVersion->text(), "1.00") << r.what;
        box.show();
        EXPECT_EQ(box.windowTitle(), "About") << r.what;
        EXPECT_EQ(box.lblProduct->text(), r.product) << r.what;
        EXPECT_EQ(box.lblVersion->text(), r.version) << r.what;
        EXPECT_EQ(box.size(), r.size) << r.what;
        EXPECT_EQ(box.memoThanks->toPlainText().split('\n').first(), r.firstLine) << r.what;
        EXPECT_TRUE(box.memoThanks->isReadOnly());
        EXPECT_EQ(box.aniLogo != nullptr, r.animated) << r.what;
        // The null test comes first because a box without a logo animation may have no timer to
        // ask.
        EXPECT_EQ(box.tmAniLogo != nullptr && box.tmAniLogo->isActive(), r.animated) << r.what;
        EXPECT_TRUE(box.cmdOK->isDefault());
        box.close();
    }
}

// The frame counter is a static member, so it survives the first box and the second one carries on
// from it. The timer slot is called directly, which keeps the count exact and needs no event loop.
TEST(AboutBox, LogoAnimationContinuesAcrossOpenings)
{
    std::vector<QPixmap> logo = frames(30);
    // Static state left by another test in the same process would shift the counts below, so the
    // test starts from a known frame.
    TfrmAbout::logoFrame = 0;
    {
        TfrmAbout first(VyrCwAboutContent(&logo), nullptr);
        // 29 ticks from frame 0 leave the counter at 29, the index of the last of 30 frames and
        // one tick short of the wrap.
        for (int i = 0; i < 29; ++i)
            first.tmAniLogoTimer();
        EXPECT_EQ(TfrmAbout::logoFrame, 29);
    }
    TfrmAbout second(VyrCwAboutContent(&logo), nullptr);
    second.tmAniLogoTimer(); // frame 29, the last
    EXPECT_EQ(TfrmAbout::logoFrame, 0);
    // The tick draws the current frame and then advances: the counter is already back at 0 while
    // the picture is still frame 29, with red 232.
    EXPECT_EQ(second.aniLogo->pixmap().toImage().pixelColor(10, 10), QColor(29 * 8, 0, 0));
    second.tmAniLogoTimer();
    EXPECT_EQ(TfrmAbout::logoFrame, 1);
}

// The click handlers take the address from the label's text, which a translation file can replace,
// so the check has to be made at click time and not on the built-in constants.
TEST(AboutBox, LinksOpenOnlyWebAndMailAddresses)
{
    struct Row {
        const char *what;
        const char *site, *mail;
        std::vector<QString> expected;
    } rows[] = {
        {"as shipped",
         kVyrWebSite,
         kVyrMailAddress,
         {QString(kVyrWebSite), QString("mailto:") + kVyrMailAddress}},
        {"translated to a program and a file", "/usr/bin/xterm", "file:///etc/passwd", {}},
        {"translated to another site and a mail with header fields",
         "https://other.example.net/x",
         "a@b.org?attach=/etc/passwd",
         {"https://other.example.net/x"}},
    };
    for (const Row &r : rows) {
        // A fresh log for each row keeps earlier openings out of the comparison. It is declared
        // before the box and so is destroyed after it.
        OpenerLog log;
        TfrmAbout box(VyrLogAboutContent(), nullptr);
        box.lblLienSite->setText(r.site);
        box.lblMail->setText(r.mail);
        // The site is clicked before the mail address, and the expected lists are in that order
        // because whole vectors are compared.
        box.lblLienSiteClick();
        box.lblMailClick();
        EXPECT_EQ(log.opened, r.expected) << r.what;
    }
}

} // namespace
