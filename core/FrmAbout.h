// TfrmAbout, the About box of both programs: product, version, author,
// contact and web links, thanks, and in vyrCw the animated logo. Created per
// use, shown modally, deleted. GUI thread.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPixmap>
#include <QSize>
#include <functional>
#include <string>
#include <vector>

class QPushButton;
class QTextEdit;
class QTimer;

// What differs between the two programs.
struct TAboutContent {
    std::string product; // "VYRCW" / "VYRCW-LOG"
    std::string version; // the program's version text
    QSize clientSize;
    std::vector<std::string> thanks; // lines of memoThanks
    // The main window's logo frames; null or empty: no logo, no animation.
    const std::vector<QPixmap> *logoFrames = nullptr;
};

TAboutContent VyrCwAboutContent(const std::vector<QPixmap> *logoFrames);
TAboutContent VyrLogAboutContent();

// A label that reacts to a click; the link labels of the box.
class TLinkLabel : public QLabel {
public:
    using QLabel::QLabel;
    std::function<void()> onClick;

protected:
    void mouseReleaseEvent(QMouseEvent *e) override;
};

class TfrmAbout : public QDialog {
public:
    TfrmAbout(const TAboutContent &content, QWidget *owner);

    void FormShow();
    // The label texts are what a translation may have replaced: each opens
    // only when it is still a web or mail address.
    void lblLienSiteClick();
    void lblMailClick();
    void tmAniLogoTimer();

    // The next logo frame; one counter for the whole run, so a second
    // opening continues the animation.
    static int logoFrame;

    QLabel *lblProduct = nullptr, *lblVersion = nullptr, *lblAuthor = nullptr;
    TLinkLabel *lblMail = nullptr, *lblLienSite = nullptr;
    QLabel *aniLogo = nullptr;
    QTextEdit *memoThanks = nullptr;
    QPushButton *cmdOK = nullptr;
    QTimer *tmAniLogo = nullptr;

protected:
    void showEvent(QShowEvent *e) override;

private:
    TAboutContent content_;
};

// Creates the box with the owner, shows it modally and deletes it; any
// failure leaves the owner as it was.
void ShowAboutBox(QWidget *owner, const TAboutContent &content);
