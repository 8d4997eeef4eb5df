/*
 * Reads a text box with uniform line ends, covers its characters with question marks, and prints
 * lines of text. The mask is a child of the box's viewport: SetHidden gives the box a transparent
 * text colour and shows the layer, and signals from the box and its scroll bars ask for repaints
 * while it is hidden. paintEvent and MaskedText both take their span from VisibleRange, so they
 * cover the same characters. PrintTextLines shares no state with the mask.
 */
#include "mainwin/KbdText.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QPrinter>
#include <QScrollBar>
#include <QStringList>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <cmath>

QString EditorText(const QTextEdit *edit)
{
    QString text = edit->document()->toRawText();
    // One character replaces one character, so indexes into the result still match document
    // positions.
    for (QChar &c : text)
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
            c = QChar('\n');
    return text;
}

THideTextMask::THideTextMask(QTextEdit *edit) : QWidget(edit->viewport()), edit_(edit)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setObjectName("mskMemoClavier");
    // A child widget does not follow its parent's size by itself; this filter lets the mask see
    // the viewport's resize events.
    edit->viewport()->installEventFilter(this);
    auto repaint = [this] {
        if (hidden_)
            update();
    };
    connect(edit, &QTextEdit::textChanged, this, repaint);
    connect(edit, &QTextEdit::cursorPositionChanged, this, repaint);
    connect(edit->verticalScrollBar(), &QScrollBar::valueChanged, this, repaint);
    connect(edit->horizontalScrollBar(), &QScrollBar::valueChanged, this, repaint);
    resize(edit->viewport()->size());
    hide();
}

void THideTextMask::SetHidden(bool hidden)
{
    // Without this return, a second call with true would save the transparent palette as the shown
    // one, and the text could not be made visible again.
    if (hidden == hidden_)
        return;
    hidden_ = hidden;
    if (hidden) {
        shownPalette_ = edit_->palette();
        QPalette p = shownPalette_;
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            p.setColor(group, QPalette::Text, Qt::transparent);
            // Selected text is drawn in this colour and would stay readable if only Text were
            // changed.
            p.setColor(group, QPalette::HighlightedText, Qt::transparent);
        }
        edit_->setPalette(p);
        resize(edit_->viewport()->size());
        show();
        raise();
        update();
    } else {
        edit_->setPalette(shownPalette_);
        hide();
    }
}

bool THideTextMask::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == edit_->viewport() && e->type() == QEvent::Resize)
        resize(edit_->viewport()->size());
    return QWidget::eventFilter(watched, e);
}

void THideTextMask::VisibleRange(int &first, int &last) const
{
    const QSize size = edit_->viewport()->size();
    first = edit_->cursorForPosition(QPoint(0, 0)).position();
    last = edit_->cursorForPosition(QPoint(size.width() - 1, size.height() - 1)).position() + 1;
    // The character under the last point may start a line further down.
    const int end = edit_->document()->characterCount() - 1;
    // Widens the range by one on each side, kept within the document. Corner positions 10 and 50
    // arrive as 10 and 51 and become 9 up to, but not including, 52.
    first = std::max(0, first - 1);
    // characterCount() includes the closing paragraph mark, so "ABC" counts 4 and end is 3; an
    // empty document gives an empty range.
    last = std::min(end, last + 1);
}

QString THideTextMask::MaskedText() const
{
    QString out;
    if (!hidden_)
        return out;
    int first = 0, last = 0;
    VisibleRange(first, last);
    const QTextDocument *doc = edit_->document();
    for (int pos = first; pos < last; ++pos) {
        const QChar c = doc->characterAt(pos);
        out += (c == QChar::ParagraphSeparator || c == QChar::LineSeparator) ? QChar('\n') : QChar('?');
    }
    return out;
}

void THideTextMask::paintEvent(QPaintEvent *)
{
    if (!hidden_)
        return;
    QPainter painter(this);
    painter.setFont(edit_->font());
    painter.setPen(shownPalette_.color(QPalette::Text));
    const QFontMetrics fm(edit_->font());
    int first = 0, last = 0;
    VisibleRange(first, last);
    const QTextDocument *doc = edit_->document();
    // A separate cursor walks the text, so the user's caret and selection stay where they are.
    QTextCursor cursor(edit_->document());
    for (int pos = first; pos < last; ++pos) {
        const QChar c = doc->characterAt(pos);
        // Blanks are hidden like the rest: their places would give away
        // the words' lengths.
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
            continue;
        cursor.setPosition(pos);
        // The rectangle is in viewport coordinates, which are also the mask's, as it lies at the
        // viewport's origin.
        const QRect r = edit_->cursorRect(cursor);
        painter.drawText(QPoint(r.left(), r.top() + fm.ascent()), QStringLiteral("?"));
    }
}

int PrintTextLines(QPrinter &printer, const QFont &font, const QStringList &lines)
{
    QPainter painter;
    if (!painter.begin(&printer))
        return -1;
    // A font sized in screen pixels keeps its size on paper, as a point size
    // (96 pixels to the inch); metrics are then in the printer's own units.
    QFont sized = font;
    // A font set in points reports -1 here and keeps its size; 13 pixels become 9.75 points.
    if (sized.pixelSize() > 0)
        sized.setPointSizeF(sized.pixelSize() * 72.0 / 96.0);
    QFont printFont(sized, &printer);
    painter.setFont(printFont);
    painter.setPen(Qt::black);
    painter.setBackgroundMode(Qt::TransparentMode);
    const QFontMetrics fm(printFont, &printer);
    const int lineHeight = std::max(1, fm.height());
    const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    const int left = 10;
    const int width = std::max(1, page.width() - 2 * left);
    const int bottom = page.height() - 60;
    // begin() has already opened the first page, so even an empty list counts as one.
    int pages = 1;
    int y = 10;
    for (const QString &line : lines) {
        // Wrap a line too wide for the page rather than cutting it.
        QTextLayout layout(line, printFont, &printer);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        QStringList pieces;
        for (QTextLine l = layout.createLine(); l.isValid(); l = layout.createLine()) {
            l.setLineWidth(width);
            pieces << line.mid(l.textStart(), l.textLength());
        }
        layout.endLayout();
        // A line that gives no pieces still takes up one line height, which keeps blank lines in
        // place.
        if (pieces.isEmpty())
            pieces << QString();
        for (const QString &piece : pieces) {
            // With bottom at 940 and a line height of 20, a line at 910 ends at 930 and stays,
            // while the next would end at 950 and opens a new page. The test y > 10 prints a line
            // too tall for any page at the top instead of leaving an empty page before it.
            if (y + lineHeight > bottom && y > 10) {
                if (!printer.newPage()) {
                    painter.end();
                    return -1;
                }
                ++pages;
                y = 10;
            }
            painter.drawText(QPoint(left, y + fm.ascent()), piece);
            y += lineHeight;
        }
    }
    if (!painter.end())
        return -1;
    return pages;
}
