/*
 * Paints the start-up picture (a gradient, an optional logo and two lines of text) and shows it in
 * a frameless window whose opacity changes over time. The constructor builds the labels, sets the
 * first opacity and starts a timer; each tick advances fade_ and copies its alpha to the window.
 * The ticks need a running event loop, so the fade stands still while the GUI thread is busy.
 * Nothing here closes the window.
 */
#include "mainwin/Fsplash.h"

#include "core/Version.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QTimer>

QPixmap SplashPicture(const QPixmap &logo)
{
    QPixmap picture(370, 290);
    QPainter p(&picture);
    QLinearGradient sky(0, 0, 0, 290);
    sky.setColorAt(0, QColor(20, 40, 90));
    sky.setColorAt(1, QColor(90, 140, 210));
    p.fillRect(picture.rect(), sky);
    // Centred across the picture: (370 - 128) / 2 = 121. A null logo leaves the gradient and the
    // texts.
    if (!logo.isNull())
        p.drawPixmap(QRect(121, 40, 128, 128), logo);
    QFont title = p.font();
    title.setPointSize(28);
    title.setBold(true);
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 175, 370, 50), Qt::AlignCenter, "VyrCW");
    // This copy is still bold and 28 points, hence both are set again.
    QFont sub = p.font();
    sub.setPointSize(10);
    sub.setBold(false);
    p.setFont(sub);
    p.drawText(QRect(0, 220, 370, 20), Qt::AlignCenter, "Morse code keyer, trainer and decoder");
    return picture;
}

TfrmSplash::TfrmSplash(const QPixmap &logo) : QWidget(nullptr)
{
    setObjectName("frmSplash");
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(370, 290);
    setCursor(Qt::WaitCursor);
    Image2 = new QLabel(this);
    Image2->setObjectName("Image2");
    Image2->setGeometry(0, 0, 370, 290);
    Image2->setScaledContents(true);
    Image2->setPixmap(SplashPicture(logo));
    // Created after Image2, so it is stacked above the picture.
    lblVersion = new QLabel(this);
    lblVersion->setObjectName("lblVersion");
    lblVersion->setGeometry(199, 253, 160, 20);
    lblVersion->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QPalette pal = lblVersion->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    lblVersion->setPalette(pal);
    tmrClose = new QTimer(this);
    tmrClose->setObjectName("tmrClose");
    tmrClose->setInterval(50);
    connect(tmrClose, &QTimer::timeout, this, [this] { tmrCloseTimer(); });
    // Comes before the window is shown, so it never appears at full opacity first.
    FormCreate();
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    tmrClose->start();
}

void TfrmSplash::FormCreate()
{
    fade_ = TSplashFade{};
    lblVersion->setText(QString("Version : %1").arg(kVyrCwVersion));
    setWindowOpacity(fade_.alpha / 255.0);
}

void TfrmSplash::tmrCloseTimer()
{
    fade_.Tick();
    setWindowOpacity(fade_.alpha / 255.0);
    update();
}
