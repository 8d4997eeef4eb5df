// Every tab of the settings dialog in the seven languages: no text cut off,
// no design text left where the translation file has one. With
// VYR_SCREENSHOT_DIR set, each tab is also saved there as a picture.
#include "FakeSettingsHost.h"
#include "core/FrmAbout.h"
#include "logdb/FakePrompt.h"
#include "mainwin/Fparam.h"
#include "mainwin/Fsplash.h"
#include "support/TempDir.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// Texts of the dialog as built, before any translation.
std::map<QString, QString> designTexts(QWidget *form)
{
    std::map<QString, QString> out;
    for (QWidget *w : form->findChildren<QWidget *>()) {
        // Qt creates inner widgets without a name. They would share one empty key and overwrite
        // each other, and could not be matched between two dialogs.
        if (w->objectName().isEmpty())
            continue;
        // Only labels, buttons of any kind and group boxes are collected; other widgets, such as
        // combo boxes and tables, get no entry.
        if (auto *l = qobject_cast<QLabel *>(w))
            out[w->objectName()] = l->text();
        else if (auto *b = qobject_cast<QAbstractButton *>(w))
            out[w->objectName()] = b->text();
        else if (auto *g = qobject_cast<QGroupBox *>(w))
            out[w->objectName()] = g->title();
    }
    return out;
}

// Names of the widgets whose text does not fit.
std::vector<std::string> clipped(QWidget *page)
{
    std::vector<std::string> out;
    for (QWidget *w : page->findChildren<QWidget *>()) {
        // isVisibleTo asks whether the widget would show if page did. Called with the whole
        // dialog, this leaves out the pages of the tabs that are not current, so each tab has to
        // be selected before it is measured.
        if (!w->isVisibleTo(page) || w->objectName().isEmpty())
            continue;
        if (auto *l = qobject_cast<QLabel *>(w)) {
            if (l->text().isEmpty() || !l->pixmap().isNull())
                continue;
            // A wrapping label runs out of height, since its text flows to the given width; a
            // single-line label runs out of width. Each is therefore measured in its own
            // direction.
            const bool fits = l->wordWrap() ? l->height() >= l->heightForWidth(l->width())
                                            : l->width() >= l->sizeHint().width();
            if (!fits)
                out.push_back(w->objectName().toStdString());
        } else if (auto *b = qobject_cast<QAbstractButton *>(w)) {
            // The text itself with a little room; check boxes add their box.
            const int box = qobject_cast<QCheckBox *>(w) ? 20 : 6;
            // The & marks the shortcut letter and is not drawn as such, so it is taken out of the
            // copy that text() returns; the button itself is unchanged. A check box whose text is
            // 50 pixels wide needs at least 70.
            if (b->width() < b->fontMetrics().horizontalAdvance(b->text().remove('&')) + box)
                out.push_back(w->objectName().toStdString());
        } else if (auto *g = qobject_cast<QGroupBox *>(w)) {
            if (g->width() < g->fontMetrics().horizontalAdvance(g->title()) + 20)
                out.push_back(w->objectName().toStdString());
        }
    }
    return out;
}

TEST(ParamScreens, EveryTabFitsInEveryLanguage)
{
    vyrtest::TempDir dir;
    TMainConfig config;
    config.dataDir = dir.path().string() + "/";
    config.languageFile = std::string(VYR_SHIPPED_DIR) + "vyrCwL.ini";
    config.textDir = "/home/operator/Documents/VyrCW/Text";
    config.wavesDir = "/home/operator/Documents/VyrCW/Waves";
    config.configDir = "/home/operator/Documents/VyrCW/";
    config.logDir = "/home/operator/Documents/VyrCW/Logs";
    vyrtest::writeFile(config.dataDir + "LogParam.ini", "[Bands]\n160m=1.810-2.000\n80m=3.500-3.800\n");
    FakeSettingsHost host(config);
    host.ports.clear(); // the hint below the tabs shows too
    FakePrompt prompt;
    const char *dirEnv = std::getenv("VYR_SCREENSHOT_DIR");
    // Without the variable the string stays empty, and the tests measure without saving pictures.
    const QString shots = dirEnv ? QString::fromLocal8Bit(dirEnv) : QString();
    // Indexed by languageIndex, so the order must match it. The codes themselves only label
    // failures and picture files.
    const char *codes[7] = {"EN", "FR", "DE", "NL", "IT", "ES", "PO"};

    std::map<QString, QString> design;
    {
        // This dialog is built but not shown, and its texts are read at once. It lives in its own
        // block, so it is gone before the first translated dialog is built.
        TfrmParam bare(config, host, prompt);
        design = designTexts(&bare);
    }
    for (int lang = 0; lang < 7; ++lang) {
        // The language is set before the constructor runs, and each language gets a fresh dialog,
        // so no text can carry over from the one before.
        config.languageIndex = lang;
        TfrmParam d(config, host, prompt);
        d.show();
        // Sizes are final only once the window is on screen and laid out; measuring earlier could
        // report false cuts.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
        for (int tab = 0; tab < 3; ++tab) {
            d.pcParam->setCurrentIndex(tab);
            // Lets the page just selected get its layout before its widgets are measured.
            QApplication::processEvents();
            SCOPED_TRACE(std::string(codes[lang]) + " tab " + std::to_string(tab));
            // Comparing with an empty list, instead of testing for emptiness, makes a failure
            // print the names of the widgets that are cut.
            EXPECT_EQ(clipped(d.pcParam->currentWidget()), std::vector<std::string>{});
            if (!shots.isEmpty())
                d.grab().save(QString("%1/frmParam-%2-%3.png").arg(shots).arg(codes[lang]).arg(tab));
        }
        // Measured from the dialog itself, this also takes in the widgets outside the tab pages.
        EXPECT_EQ(clipped(&d), std::vector<std::string>{}) << codes[lang];
        // Outside English every text the file translates differs from the design.
        if (lang != 0 && lang != 1) {
            for (const auto &[name, text] : designTexts(&d)) {
                if (name == "lblNbOutChannels" || text == "..." || text.isEmpty())
                    continue;
                // For a name the bare dialog did not have, operator[] yields an empty string.
                // Empty texts were skipped above, so such a widget can't count as unchanged.
                const QString before = design[name];
                if (before == text &&
                    !QStringList({"RTS", "DTR", "Conversion", "Log", "Port :"}).contains(text))
                    ADD_FAILURE() << codes[lang] << ": " << name.toStdString() << " keeps \""
                                  << text.toStdString() << "\"";
            }
        }
    }
}

TEST(ParamScreens, AboutBoxesAndSplashShowTheirTextsWhole)
{
    const char *dirEnv = std::getenv("VYR_SCREENSHOT_DIR");
    const QString shots = dirEnv ? QString::fromLocal8Bit(dirEnv) : QString();
    // The frames are passed by address, so the vector is declared before the rows and boxes and
    // outlives them. A new QPixmap has undefined content, hence the fill below.
    std::vector<QPixmap> logo(30, QPixmap(64, 64));
    for (QPixmap &p : logo)
        p.fill(Qt::darkBlue);
    struct Row {
        const char *name;
        TAboutContent content;
    } rows[] = {{"vyrCw", VyrCwAboutContent(&logo)}, {"VyrLog", VyrLogAboutContent()}};
    for (Row &r : rows) {
        TfrmAbout box(r.content, nullptr);
        box.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
        QApplication::processEvents();
        EXPECT_EQ(clipped(&box), std::vector<std::string>{}) << r.name;
        if (!shots.isEmpty())
            box.grab().save(QString("%1/frmAbout-%2.png").arg(shots, r.name));
    }
    TfrmSplash splash;
    splash.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&splash));
    // The splash goes through the same measuring as the boxes, and again only after it is exposed.
    EXPECT_EQ(clipped(&splash), std::vector<std::string>{});
    if (!shots.isEmpty())
        splash.grab().save(QString("%1/frmSplash.png").arg(shots));
}

} // namespace
