// The settings dialog's hidden tab of character tables: the grid of the
// 256 Windows-1252 characters with their Morse bit strips. GUI thread only.
#include "mainwin/Fparam.h"

#include "core/Morseutl.h"
#include "platform/QtBridge.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Builds, fills and paints a table of the 256 one-byte characters: number, glyph and a strip of 32
// boxes for the bits of the Morse code word. BuildMorseTab creates the grid and has to run before
// FillMorseGrid, which puts the values into the table's items. Qt then asks the delegate to paint
// a cell, the delegate calls back into the dialog's grdMorseDrawCell, and that passes column 2 on
// to DrawBitStrip. The code word travels inside the item, so painting does not read
// MorseCodeTable.
template <typename T> T *named(T *w, const char *name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// Hands every cell of the character grid to the dialog's painter.
class TMorseGridDelegate : public QStyledItemDelegate {
public:
    TMorseGridDelegate(const TfrmParam &owner, QObject *parent) : QStyledItemDelegate(parent), owner_(owner) {}
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Column goes before row here, the reverse of QTableWidget::item(row, column); swapped
        // arguments would still compile.
        owner_.grdMorseDrawCell(*painter, index.column(), index.row(), option.rect,
                                option.state.testFlag(QStyle::State_Selected));
    }

private:
    // A reference, not a copy: the dialog must outlive the delegate, which Qt deletes together
    // with its parent, the grid.
    const TfrmParam &owner_;
};

constexpr int kMorseCodeRole = Qt::UserRole;

} // namespace

QWidget *TfrmParam::BuildMorseTab()
{
    auto *page = named(new QWidget, "pgMorseTab");
    auto *col = new QVBoxLayout(page);
    // Row 0 and column 0 are the fixed title cells; Qt's own headers stay off.
    grdMorse = named(new QTableWidget(257, 3), "grdMorse");
    grdMorse->horizontalHeader()->hide();
    grdMorse->verticalHeader()->hide();
    grdMorse->setShowGrid(true);
    grdMorse->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdMorse->setItemDelegate(new TMorseGridDelegate(*this, grdMorse));
    grdMorse->setColumnWidth(0, 40);
    grdMorse->setColumnWidth(1, 50);
    // Left margin, 32 boxes of 10 pixels, right margin: 340 in all. DrawBitStrip uses the same
    // numbers, so change both together.
    grdMorse->setColumnWidth(2, 10 + 32 * 10 + 10);
    grdMorse->verticalHeader()->setDefaultSectionSize(17);
    col->addWidget(grdMorse, 1);
    auto *buttons = new QHBoxLayout;
    cmdChargerJeu = named(new QPushButton("Charger Jeu"), "cmdChargerJeu");
    cmdAffecter = named(new QPushButton("Affecter"), "cmdAffecter");
    cmdEnregistrer = named(new QPushButton("Enregistrer"), "cmdEnregistrer");
    buttons->addWidget(cmdChargerJeu);
    buttons->addWidget(cmdAffecter);
    buttons->addWidget(cmdEnregistrer);
    buttons->addStretch(1);
    col->addLayout(buttons);
    return page;
}

void TfrmParam::FillMorseGrid()
{
    auto cell = [this](int row, int column, const QString &text) {
        // setItem takes ownership and deletes the item it replaces, so filling the grid again
        // leaks nothing.
        auto *item = new QTableWidgetItem(text);
        grdMorse->setItem(row, column, item);
        return item;
    };
    cell(0, 0, QString());
    cell(0, 1, "ANSI");
    cell(0, 2, "Morse");
    for (int i = 0; i < 256; ++i) {
        // The title row shifts everything by one: character 65 sits in row 66, and 255 in the last
        // row, 256.
        cell(i + 1, 0, QString::number(i));
        // The count-and-character constructor keeps character 0 as a one-byte string; a C string
        // would end there and be empty.
        cell(i + 1, 1, vyr::toQ(std::string(1, static_cast<char>(i))));
        cell(i + 1, 2, QString())->setData(kMorseCodeRole, static_cast<unsigned>(MorseCodeTable[i]));
    }
}

void TfrmParam::grdMorseDrawCell(QPainter &painter, int col, int row, const QRect &rect, bool selected) const
{
    // Qt paints the other cells with the same painter, so the font and pen set here must not leak
    // out.
    painter.save();
    const QTableWidgetItem *item = grdMorse->item(row, col);
    const QString text = item ? item->text() : QString();
    QFont font = painter.font();
    if (row == 0 || col == 0) {
        painter.fillRect(rect, palette().color(QPalette::Button));
        font.setPointSize(9);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(palette().color(QPalette::ButtonText));
        const Qt::Alignment align = row == 0 ? Qt::AlignCenter : Qt::AlignRight | Qt::AlignVCenter;
        painter.drawText(rect.adjusted(2, 0, -2, 0), align, text);
    } else {
        painter.fillRect(rect, selected ? palette().color(QPalette::Midlight) : QColor(Qt::white));
        font.setPointSize(12);
        painter.setFont(font);
        painter.setPen(Qt::black);
        if (col == 2 && item)
            DrawBitStrip(painter, rect, item->data(kMorseCodeRole).toUInt());
        else
            painter.drawText(rect.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    painter.restore();
}

void TfrmParam::DrawBitStrip(QPainter &painter, const QRect &cell, unsigned code)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (int k = 0; k < 32; ++k) {
        // Box 0 starts 10 pixels in and box 31 at 320, ending at 330 of the column's 340.
        const QRect box(cell.left() + 10 + 10 * k, cell.top() + 3, 10, 10);
        painter.setPen(Qt::gray);
        painter.setBrush(Qt::NoBrush);
        // A one-pixel pen draws an outline one pixel larger than its rectangle; the -1 keeps it
        // within the 10 by 10 box.
        painter.drawRect(box.adjusted(0, 0, -1, -1));
        // The highest bit comes first: 0x80000000 fills only the leftmost box and 1 only the
        // rightmost.
        if (code >> (31 - k) & 1u)
            painter.fillRect(box.left() + 2, box.top() + 2, 7, 7, Qt::black);
    }
    painter.restore();
}
