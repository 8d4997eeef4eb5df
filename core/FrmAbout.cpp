/*
 * Builds and runs the modal About box from a TAboutContent, which carries everything that differs
 * between the two programs. The constructor lays out the widgets and creates the logo timer only
 * when there are frames to show. Showing the window leads through showEvent to FormShow, which
 * fills in the version and starts the timer. Each tick then paints one frame and advances the
 * static counter logoFrame, which outlives the box. Clicks on the link labels come back through
 * their onClick callbacks.
 */
#include "core/FrmAbout.h"

#include "core/Version.h"
#include "core/WebLink.h"
#include "core/WebLinkUi.h"
#include "platform/QtBridge.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

int TfrmAbout::logoFrame = 0;

namespace {

const char *const kAuthorLine = "Written by the VyrCW authors";

// Hands back the pointer it was given, typed as it came, so that a widget can be created, named
// and placed in one expression. The object name is what a form translation finds a widget by.
template <typename T> T *named(T *w, const char *name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

void styleLink(QLabel *label)
{
    // Font and palette are copied, changed in one point and set again, so everything else stays as
    // the label had it.
    QFont f = label->font();
    f.setUnderline(true);
    label->setFont(f);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, Qt::blue);
    label->setPalette(p);
    label->setCursor(Qt::PointingHandCursor);
}

} // namespace

TAboutContent VyrCwAboutContent(const std::vector<QPixmap> *logoFrames)
{
    TAboutContent c;
    c.product = "VYRCW";
    c.version = kVyrCwVersion;
    c.clientSize = QSize(415, 500);
    c.thanks = {"Powered by :",
                "- PortAudio library",
                "- Lame mp3 encoder",
                "",
                "Thanks to :",
                "- the testers of every release",
                "- the translators of the seven languages",
                "- everyone who sent a bug report"};
    // Only the pointer is kept: the frames must outlive every box made from this content.
    c.logoFrames = logoFrames;
    return c;
}

TAboutContent VyrLogAboutContent()
{
    TAboutContent c;
    c.product = "VYRCW-LOG";
    c.version = kVyrLogVersion;
    c.clientSize = QSize(415, 281);
    c.thanks = {"Database powered by SQLite.", std::string("Please report bugs to ") + kVyrMailAddress + "."};
    return c;
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent *e)
{
    QLabel::mouseReleaseEvent(e);
    // A release outside the label does not count, so the user can still back out by dragging away.
    // Both the position and rect() are in the label's own coordinates.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onClick)
        onClick();
}

TfrmAbout::TfrmAbout(const TAboutContent &content, QWidget *owner) : QDialog(owner), content_(content)
{
    setObjectName("frmAbout");
    setWindowTitle("About");
    // This replaces the whole set of flags, so each wanted title bar element has to be listed.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(content.clientSize);

    auto *col = new QVBoxLayout(this);
    auto *panel = named(new QFrame, "Panel1");
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Raised);
    auto *grid = new QGridLayout(panel);
    // The caption in column 0 uses row as it is and the widget in column 1 steps it on, so both
    // land on the same line.
    int row = 0;
    grid->addWidget(named(new QLabel("Product Name"), "lblProductName"), row, 0);
    lblProduct = named(new QLabel(vyr::toQ(content.product)), "lblProduct");
    QFont bold = lblProduct->font();
    bold.setBold(true);
    lblProduct->setFont(bold);
    grid->addWidget(lblProduct, row++, 1);
    grid->addWidget(named(new QLabel("Version :"), "lblVersionTitle"), row, 0);
    // A placeholder until FormShow puts in the real version.
    lblVersion = named(new QLabel("1.00"), "lblVersion");
    grid->addWidget(lblVersion, row++, 1);
    lblAuthor = named(new QLabel(kAuthorLine), "lblAuthor");
    grid->addWidget(lblAuthor, row++, 0, 1, 2);
    grid->addWidget(named(new QLabel("Comments"), "lblComments"), row, 0);
    lblMail = named(new TLinkLabel(kVyrMailAddress), "lblMail");
    styleLink(lblMail);
    lblMail->onClick = [this] { lblMailClick(); };
    grid->addWidget(lblMail, row++, 1);
    grid->addWidget(named(new QLabel("Home :"), "lblHome"), row, 0);
    lblLienSite = named(new TLinkLabel(kVyrWebSite), "lblLienSite");
    styleLink(lblLienSite);
    lblLienSite->setFrameShape(QFrame::Panel);
    lblLienSite->setFrameShadow(QFrame::Sunken);
    lblLienSite->setAlignment(Qt::AlignCenter);
    lblLienSite->onClick = [this] { lblLienSiteClick(); };
    grid->addWidget(lblLienSite, row++, 1);
    const bool animated = content.logoFrames && !content.logoFrames->empty();
    if (animated) {
        aniLogo = named(new QLabel, "aniLogo");
        aniLogo->setFixedSize(67, 69);
        // Column 2, spanning rows 0 to 2: beside the product, version and author lines, which use
        // columns 0 and 1 only.
        grid->addWidget(aniLogo, 0, 2, 3, 1, Qt::AlignRight | Qt::AlignTop);
    }
    memoThanks = named(new QTextEdit, "memoThanks");
    memoThanks->setReadOnly(true);
    QStringList lines;
    for (const std::string &l : content.thanks)
        lines << vyr::toQ(l);
    memoThanks->setPlainText(lines.join('\n'));
    grid->addWidget(memoThanks, row++, 0, 1, 3);
    col->addWidget(panel, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    cmdOK = named(new QPushButton("OK"), "cmdOK");
    cmdOK->setDefault(true);
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(cmdOK);
    buttons->addStretch();
    col->addLayout(buttons);

    // The timer is only prepared here; FormShow starts it. Without frames tmAniLogo stays null,
    // which FormShow checks.
    if (animated) {
        tmAniLogo = named(new QTimer(this), "tmAniLogo");
        tmAniLogo->setInterval(100);
        connect(tmAniLogo, &QTimer::timeout, this, [this] { tmAniLogoTimer(); });
    }
}

void TfrmAbout::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    FormShow();
}

void TfrmAbout::FormShow()
{
    // Written at each show, so it replaces whatever text the label got after construction, a
    // translated one included.
    lblVersion->setText(vyr::toQ(content_.version));
    // A timer already running is left alone, so another show neither skips a frame nor restarts
    // the interval.
    if (tmAniLogo && !tmAniLogo->isActive()) {
        tmAniLogoTimer(); // the logo shows from the first moment
        tmAniLogo->start();
    }
}

void TfrmAbout::lblLienSiteClick()
{
    OpenWebAddress(vyr::fromQ(lblLienSite->text().trimmed()));
}

void TfrmAbout::lblMailClick()
{
    OpenMailAddress(vyr::fromQ(lblMail->text().trimmed()));
}

void TfrmAbout::tmAniLogoTimer()
{
    const std::vector<QPixmap> *frames = content_.logoFrames;
    if (!aniLogo || !frames || frames->empty())
        return;
    // The counter may come from an earlier box with a longer list: at 9 with only 6 frames it
    // starts again at 0.
    if (logoFrame < 0 || logoFrame >= static_cast<int>(frames->size()))
        logoFrame = 0;
    // Every frame goes on a fresh canvas in the button colour, so transparent parts show that
    // colour and not the frame before. A frame larger than the label is cut at the right and
    // bottom.
    QPixmap canvas(aniLogo->size());
    canvas.fill(palette().color(QPalette::Button));
    {
        // The inner block ends the painter before the canvas is handed to the label; a pixmap
        // should not be copied while it is being painted on.
        QPainter p(&canvas);
        p.drawPixmap(0, 0, (*frames)[logoFrame]);
    }
    aniLogo->setPixmap(canvas);
    ++logoFrame;
    if (logoFrame >= static_cast<int>(frames->size()))
        logoFrame = 0;
}

void ShowAboutBox(QWidget *owner, const TAboutContent &content)
{
    try {
        // The box lives on the stack, so it is gone when this function returns, before its owner
        // can delete it as a child. exec() returns once the box is closed.
        TfrmAbout box(content, owner);
        box.exec();
    } catch (...) {
        // The box is a courtesy: whatever went wrong, the owner carries on.
    }
}
