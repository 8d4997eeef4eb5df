/*
 * Gives the log windows their shared look and guards against losing typed text. The styling
 * functions turn the stored colour numbers into Qt colours through VclColor and put them in a
 * widget's palette, so a caller applies them once while building its window. UnstorableFields
 * turns the fields into a report, and AskToSaveUnstorable asks the user about it only when the
 * report is not empty.
 */
#include "logdb/LogLook.h"

#include "core/Flanguage.h"
#include "logdb/Prompt.h"
#include "platform/Codec1252.h"

#include <QHeaderView>
#include <QPainter>
#include <QPixmap>
#include <QPolygonF>
#include <QTableView>

#include <cstdio>

QColor VclColor(unsigned bgr)
{
    // The lowest byte is red, the reverse of Qt's 0xRRGGBB: kLogGridColor 16776176 is 0xFFFBF0,
    // which gives red 240, green 251, blue 255.
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

void StyleLogGrid(QTableView *grid)
{
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->verticalHeader()->setVisible(false);
    grid->verticalHeader()->setDefaultSectionSize(17);
    grid->horizontalHeader()->setDefaultSectionSize(32);
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    QPalette gp = grid->palette();
    gp.setColor(QPalette::Base, VclColor(kLogGridColor));
    gp.setColor(QPalette::Highlight, QColor(0xA6, 0xCA, 0xF0)); // clSkyBlue
    gp.setColor(QPalette::HighlightedText, Qt::black);
    grid->setPalette(gp);
    grid->horizontalHeader()->setStyleSheet("QHeaderView::section { background-color: aqua; font-weight: bold; }");
}

void FillBackground(QWidget *widget, unsigned bgr)
{
    QPalette p = widget->palette();
    p.setColor(QPalette::Window, VclColor(bgr));
    widget->setPalette(p);
    // A child widget does not paint its Window colour by itself; without this the palette change
    // would not show.
    widget->setAutoFillBackground(true);
}

QIcon PencilIcon()
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // With the origin at the centre, the pencil is drawn upright with its tip at (0, 14), and the
    // rotation swings that tip to the lower left, near pixel (6, 26).
    p.translate(16, 16);
    p.rotate(45);
    p.setPen(QPen(QColor(60, 60, 60), 1));
    p.setBrush(QColor(0xF2, 0xB7, 0x05)); // body
    p.drawRect(QRectF(-4, -12, 8, 18));
    p.setBrush(QColor(0xE8, 0x8F, 0x9C)); // eraser
    p.drawRect(QRectF(-4, -15, 8, 3));
    p.setBrush(QColor(0xF5, 0xDE, 0xB3)); // wood
    p.drawPolygon(QPolygonF({QPointF(-4, 6), QPointF(4, 6), QPointF(0, 14)}));
    p.setBrush(QColor(40, 40, 40)); // lead
    p.drawPolygon(QPolygonF({QPointF(-1.5, 11), QPointF(1.5, 11), QPointF(0, 14)}));
    p.end();
    return QIcon(pm);
}

std::string UnstorableFields(const std::vector<std::pair<std::string, QString>> &fields)
{
    std::string out;
    for (const auto &[label, text] : fields) {
        int count = 0;
        std::string codes;
        for (qsizetype k = 0; k < text.size(); ++k) {
            char32_t cp = text[k].unicode();
            // Characters outside the basic plane take two UTF-16 units; joining them counts such a
            // character once, under its real code point.
            if (text[k].isHighSurrogate() && k + 1 < text.size() && text[k + 1].isLowSurrogate()) {
                cp = QChar::surrogateToUcs4(text[k], text[k + 1]);
                ++k;
            }
            if (vyr::unicodeToCp1252(cp) >= 0)
                continue;
            ++count;
            char code[16];
            std::snprintf(code, sizeof code, " U+%04X", static_cast<unsigned>(cp));
            if (codes.find(code) == std::string::npos)
                codes += code;
        }
        // A non-zero count means codes holds at least one entry, so substr(1) can drop its leading
        // space.
        if (count > 0)
            out += std::string(out.empty() ? "" : "\n") + label + ": " + std::to_string(count) +
                   (count == 1 ? " character (" : " characters (") + codes.substr(1) + ")";
    }
    return out;
}

bool AskToSaveUnstorable(TVyrPrompt &prompt, const std::vector<std::pair<std::string, QString>> &fields,
                         const TMsgLookup &messages)
{
    const std::string lost = UnstorableFields(fields);
    if (lost.empty())
        return true;
    const std::string text = messages ? messages("00452")
                                      : "These characters cannot be stored in the log and would be saved as "
                                        "\"?\":\n%s\nSave anyway?";
    return prompt.AskYesNo(FormatMsg(text, lost));
}
