// The main window's pages in the seven languages, the language chosen in
// the settings file as a user does: no caption cut off, and the QSO end
// field holds a whole time stamp.
#include "WindowFixture.h"
#include "core/Flanguage.h"
#include "mainwin/Frmmanip.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Names (or, for unnamed ones, captions) of the visible controls whose
// caption does not fit.
std::vector<std::string> clipped(QWidget *top)
{
    std::vector<std::string> out;
    for (QWidget *w : top->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(top) || w->isWindow())
            continue;
        bool fits = true;
        QString text;
        if (auto *l = qobject_cast<QLabel *>(w)) {
            text = l->text();
            if (text.isEmpty() || !l->pixmap().isNull())
                continue;
            fits = l->wordWrap() ? l->height() >= l->heightForWidth(l->width())
                                 : l->width() >= l->fontMetrics().horizontalAdvance(text);
        } else if (auto *b = qobject_cast<QAbstractButton *>(w)) {
            // Tool buttons showing only their icon keep the text as a name.
            if (auto *t = qobject_cast<QToolButton *>(w); t && t->toolButtonStyle() == Qt::ToolButtonIconOnly)
                continue;
            text = b->text().remove('&');
            if (text.isEmpty())
                continue;
            const int box = qobject_cast<QCheckBox *>(w) || qobject_cast<QRadioButton *>(w) ? 20 : 6;
            fits = b->width() >= b->fontMetrics().horizontalAdvance(text) + box;
        } else if (auto *g = qobject_cast<QGroupBox *>(w)) {
            text = g->title();
            fits = g->width() >= g->fontMetrics().horizontalAdvance(text) + 20;
        } else {
            continue;
        }
        if (!fits)
            out.push_back((w->objectName().isEmpty() ? text : w->objectName()).toStdString());
    }
    return out;
}

class MainWindowFit : public vyrtest::WindowFixture {};

TEST_F(MainWindowFit, EveryPageShowsItsTextsWholeInEveryLanguage)
{
    const QString stamp = "17/12/2026 21:25";
    for (int lang = 0; lang < 7; ++lang) {
        const std::string code = GetLangCode(lang);
        SCOPED_TRACE(code);
        std::ofstream(dataDir + "vyrCw.ini") << "[General]\nLang=" << code << "\n";
        TfrmAutoManip w("VyrTest", vyrtest::kWindowBinDir, options());
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        ASSERT_EQ(w.config.languageIndex, lang);
        for (int page = 0; page < w.pgc->count(); ++page) {
            if (!w.pgc->isTabVisible(page))
                continue;
            w.pgc->setCurrentIndex(page);
            QApplication::processEvents();
            EXPECT_EQ(clipped(&w), std::vector<std::string>{}) << "page " << page;
        }
        // The end of the QSO as the End button stamps it.
        w.txtHorFin->setText(stamp);
        const QMargins m = w.txtHorFin->textMargins();
        EXPECT_GE(w.txtHorFin->width(),
                  w.txtHorFin->fontMetrics().horizontalAdvance(stamp) + m.left() + m.right() + 8);
        w.close();
    }
}

} // namespace
