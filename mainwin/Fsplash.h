// TfrmSplash, the fading picture shown while the main window starts. Created
// by the start-up without owner, closed by it. GUI thread.
#pragma once

#include "mainwin/SplashFade.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>

class QLabel;
class QTimer;

class TfrmSplash : public QWidget {
public:
    // logo: drawn on the picture (the first logo frame); may be null.
    explicit TfrmSplash(const QPixmap &logo = QPixmap());

    void FormCreate();
    void tmrCloseTimer();
    const TSplashFade &Fade() const { return fade_; }

    QLabel *Image2 = nullptr;
    QLabel *lblVersion = nullptr;
    QTimer *tmrClose = nullptr;

private:
    TSplashFade fade_;
};

// The splash picture, 370 x 290, drawn by the program.
QPixmap SplashPicture(const QPixmap &logo);

// Hides a shown splash for as long as it lives: a start-up box is never
// hidden behind the stay-on-top picture.
class TSplashAside {
public:
    explicit TSplashAside(QWidget *splash) : splash_(splash && splash->isVisible() ? splash : nullptr)
    {
        if (splash_)
            splash_->hide();
    }
    ~TSplashAside()
    {
        if (splash_)
            splash_->show();
    }
    TSplashAside(const TSplashAside &) = delete;
    TSplashAside &operator=(const TSplashAside &) = delete;

private:
    QPointer<QWidget> splash_;
};
