/*
 * Builds one block of controls per memory and keeps the pointers in three parallel vectors, which
 * the inline accessors index by n - first_. User actions leave as signals carrying the memory
 * number. The program sets the same controls: LoadMemories replaces the built-in texts and
 * ShowFunctionKeys sets the boxes, with showingKeys_ holding back keyChosen meanwhile.
 * LoadMemories has no such guard, so the texts it changes are announced through memoEdited.
 */
#include "mainwin/MemoryPage.h"

#include "core/Fconfig.h"
#include "platform/QtBridge.h"

#include <QComboBox>
#include <QGridLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// The initial memory texts; the settings file replaces them.
const char *const kMemoryDefaults[11] = {
    "CQ  CQ  CQ  de  %CALLSIGN  %CALLSIGN  PSE  K",
    "%OMCALL de %CALLSIGN \n%GD DR OM TKS FER CALL = \nUR RST IS %RST %RST =\nMY QTH IS %QTH %QTH %QTH =  \n"
    "MY NAME IS %NAME %NAME %NAME = \nHW ? \n%OMCALL de %CALLSIGN +K",
    "R R %OMCALL de %CALLSIGN\nALL OK %OM=\nMY RIG IS %RIG = \nANT %ANT = \nPWR %POW  = \nWX TODAY IS %WX = "
    "\n"
    "TEMP %TEMP C =\nTKS FOR NICE QSO=\n%OMCALL de %CALLSIGN +K\n",
    "%OMCALL de %CALLSIGN OK = \nTKS FOR NICE QSO =\nFB DR %OM =\nHPE CUAGN =\nMY QSL SURE VIA BURO =\nQRU = "
    "\n"
    "HPE CUAGN VY 73 =\nGD DX = +\n%OMCALL de %CALLSIGN *",
    "%OMCALL DE %CALLSIGN %RST %OMCALL DE %CALLSIGN",
    "QRZ ? DE %CALLSIGN",
    "%OMCALL de %CALLSIGN \n%GD 73 TKS FER REPORT = \nUR RST IS %RST %RST=\nMY QTH IS %QTH %QTH %QTH=  \n"
    "MY NAME IS %NAME %NAME %NAME = \nOK ? \n%OMCALL de %CALLSIGN +K",
    "%OMCALL de %CALLSIGN\nTKS FER INFO = \nMY RIG IS %RIG = \nANT %ANT = \nPWR %POW  = \nWX TODAY %WX = \n"
    "TEMP %TEMP C =\n%OMCALL de %CALLSIGN +K\n",
    "%OMCALL de %CALLSIGN OK = \nTNX FOR NICE QSO =\nFB DR %OM =\nHPE CUAGN =\nQSL SURE VIA BURO =\nQRU= \n"
    "BEST 73  = \nGD DX = \n%OMCALL de %CALLSIGN *",
    "UR RST %RST GD GL 73",
    "",
};

// Memories with an erase button.
bool hasEraseButton(int n)
{
    return n == 4 || n == 5 || n == 6 || n == 9 || n == 10 || n == 11;
}

} // namespace

// first and last must lie within 1..11, since kMemoryDefaults is indexed by n - 1 without a check.
// The controls are created without a parent; adding them to the page's layouts makes them children
// of the page, which then deletes them.
TMemoryPage::TMemoryPage(int first, int last, QWidget *parent) : QWidget(parent), first_(first), last_(last)
{
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(4, 4, 4, 4);
    for (int n = first; n <= last; ++n) {
        const int i = n - 1;
        // Each memory takes two grid rows, so on a page starting at 7 memory 9 begins at row 4;
        // both cells span the pair and only the lower row stretches.
        const int row = (n - first) * 2;
        auto *play = new QPushButton(QString("Z%1").arg(n));
        play->setObjectName(QString("cmdPlayZ%1").arg(n));
        play->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
        play->setToolTip("Send this memory");
        connect(play, &QPushButton::clicked, this, [this, n] { emit playClicked(n); });
        plays_.push_back(play);
        auto *combo = new QComboBox;
        combo->setObjectName(QString("cmbZ%1").arg(n));
        combo->addItem("...");
        for (int f = 1; f <= 12; ++f)
            combo->addItem(QString("F%1").arg(f));
        // A focused box would open on F4 and swallow the key's release.
        combo->setFocusPolicy(Qt::NoFocus);
        // Qt sends currentIndexChanged for changes made by code too, so the flag is what limits
        // keyChosen to the user's own choice.
        connect(combo, &QComboBox::currentIndexChanged, this, [this, n] {
            if (!showingKeys_)
                emit keyChosen(n);
        });
        combos_.push_back(combo);
        auto *memo = new QPlainTextEdit;
        memo->setObjectName(QString("memoZ%1").arg(n));
        memo->setProperty("vclClass", "TMemo");
        memo->setPlainText(QString::fromLatin1(kMemoryDefaults[i]));
        memo->setLineWrapMode(QPlainTextEdit::NoWrap);
        // Connected after the default text is set, so building the page announces no edit; later
        // changes made by code do.
        connect(memo, &QPlainTextEdit::textChanged, this, [this, n] { emit memoEdited(n); });
        memos_.push_back(memo);
        auto *side = new QVBoxLayout;
        side->addWidget(play);
        side->addWidget(combo);
        if (hasEraseButton(n)) {
            auto *eff = new QPushButton("Eff.");
            eff->setObjectName(QString("cmdEffZ%1").arg(n));
            connect(eff, &QPushButton::clicked, this, [memo] {
                memo->clear();
                memo->setFocus();
            });
            side->addWidget(eff);
        }
        side->addStretch(1);
        grid->addLayout(side, row, 0, 2, 1);
        grid->addWidget(memo, row, 1, 2, 1);
        grid->setRowStretch(row + 1, 1);
    }
}

void TMemoryPage::LoadMemories(const TMainConfig &config)
{
    for (int n = first_; n <= last_; ++n)
        Memo(n)->setPlainText(vyr::toQ(config.memories[static_cast<std::size_t>(n - 1)]));
}

void TMemoryPage::ShowFunctionKeys(const std::vector<std::string> &keyMemories)
{
    showingKeys_ = true;
    for (int n = first_; n <= last_; ++n) {
        QComboBox *combo = KeyCombo(n);
        combo->setCurrentIndex(0);
        const std::string z = "Z" + std::to_string(n);
        for (std::size_t k = 0; k < keyMemories.size(); ++k)
            if (keyMemories[k] == z) {
                // Item 0 of the box is "...", so entry k matches item Fk directly: keyMemories[3]
                // == "Z2" puts memory 2's box on F3. A match at k = 0 or beyond F12 leaves "...",
                // and only the first match counts.
                if (k > 0 && static_cast<int>(k) < combo->count())
                    combo->setCurrentIndex(static_cast<int>(k));
                break;
            }
    }
    showingKeys_ = false;
}
