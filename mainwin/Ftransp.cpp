/*
 * Keeps a finished picture of a text with one character emphasised and paints the window from it.
 * SetText stores the text and hands over to SetCurrentChar, which splits and measures it, gives
 * window and picture the same size and calls Redraw; paintEvent then only copies the picture.
 * Redraw relies on the parts and sizes SetCurrentChar leaves, so those have to be current before
 * it runs.
 */
#include "mainwin/Ftransp.h"

#include <QFontMetrics>
#include <QPainter>

TfrmTransp *frmTransp = nullptr;

namespace {
const QColor kBackground(193, 211, 251);
}

TfrmTransp::TfrmTransp(QWidget *parent)
    : QWidget(parent,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
{
    frmTransp = this;
    setObjectName("TfrmTransp");
    setWindowTitle("VyrCW");
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    QFont f = font();
    f.setPixelSize(13);
    setFont(f);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kBackground);
    pal.setColor(QPalette::WindowText, QColor(0, 0, 128));
    setPalette(pal);
    setAutoFillBackground(true);
    setWindowOpacity(50 / 255.0);
    resize(113, 17);
    bitmap = QImage(113, 17, QImage::Format_ARGB32_Premultiplied);
    bitmap.fill(kBackground);
}

TfrmTransp::~TfrmTransp()
{
    // A newer window may have taken over the global pointer, so it is cleared only while it still
    // names this one.
    if (frmTransp == this)
        frmTransp = nullptr;
}

QFont TfrmTransp::boldFont() const
{
    QFont f = font();
    // Three points larger: at 96 dpi a point is 4/3 pixel.
    f.setPixelSize(font().pixelSize() + 4);
    f.setBold(true);
    return f;
}

QSize TfrmTransp::extent(const QFont &font, const QString &s)
{
    // An empty part has to measure 0 x 0: fm.height() would give it a full line height, which
    // Redraw would take into its offset.
    if (s.isEmpty())
        return QSize(0, 0);
    QFontMetrics fm(font);
    return QSize(fm.horizontalAdvance(s), fm.height());
}

void TfrmTransp::SetText(const QString &t)
{
    text = t;
    bitmap.fill(kBackground);
    SetCurrentChar(0);
}

void TfrmTransp::SetCurrentChar(int index)
{
    beforeSize = currentSize = afterSize = QSize(0, 0);
    if (text.isEmpty())
        return;
    index = std::max(0, index);
    // For "CQ TEST" and index 3, before is "CQ ", current is "T" and after is "EST".
    before = text.left(index);
    current = index < text.size() ? text.mid(index, 1) : QString();
    after = index + 1 < text.size() ? text.mid(index + 1) : QString();
    beforeSize = extent(font(), before);
    currentSize = extent(boldFont(), current);
    afterSize = extent(font(), after);
    const int w = beforeSize.width() + currentSize.width() + afterSize.width();
    const int h = currentSize.height();
    resize(w + 10, h + 10);
    bitmap = QImage(w + 10, h + 10, QImage::Format_ARGB32_Premultiplied);
    bitmap.fill(kBackground);
    Redraw();
}

void TfrmTransp::Redraw()
{
    QPainter p(&bitmap);
    p.setPen(QColor(0, 0, 128));
    int x = 5;
    // Centres the plain parts on the taller bold one: heights of 20 and 16 give an offset of 2.
    const int offset = (currentSize.height() - std::max(beforeSize.height(), afterSize.height())) / 2;
    if (!before.isEmpty()) {
        p.setFont(font());
        p.drawText(x, 5 + offset + QFontMetrics(font()).ascent(), before);
        x += beforeSize.width();
    }
    if (!current.isEmpty()) {
        p.setFont(boldFont());
        p.drawText(x, 5 + QFontMetrics(boldFont()).ascent(), current);
        x += currentSize.width();
    }
    if (!after.isEmpty()) {
        p.setFont(font());
        p.drawText(x, 5 + offset + QFontMetrics(font()).ascent(), after);
    }
    p.end();
    update();
}

void TfrmTransp::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawImage(0, 0, bitmap);
}
