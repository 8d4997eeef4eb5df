// Helpers of the keyboard page's text box that do not depend on the page:
// the mask that shows every character as "?" while the text is hidden, and
// the printing of its lines. GUI thread only.
#pragma once

#include <QStringList>
#include <QWidget>

class QFont;
class QPrinter;

class QTextEdit;

// The whole text of a text box with LF line ends, non-breaking spaces kept
// (the plain-text export would turn them into blanks).
QString EditorText(const QTextEdit *edit);

// A see-through layer over a text box's viewport. While hidden, the box
// paints its text in a transparent colour and the layer draws "?" where each
// visible character stands; the document keeps the real text, and caret,
// selection and typing work as before.
class THideTextMask : public QWidget {
    Q_OBJECT
public:
    explicit THideTextMask(QTextEdit *edit);

    void SetHidden(bool hidden);
    bool Hidden() const { return hidden_; }
    // The characters the mask draws now, in order (tests look at it).
    QString MaskedText() const;

protected:
    void paintEvent(QPaintEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    // First and one-past-last document positions visible in the viewport.
    void VisibleRange(int &first, int &last) const;

    QTextEdit *edit_;
    bool hidden_ = false;
    QPalette shownPalette_;
};

// Prints the lines from the top of each page inside its printable area,
// 10 device units in, one font height apart, a line too wide for the page
// wrapped at its words (or anywhere, for a single long word) so nothing is
// cut; a new page starts once the next line would pass the page height less
// 60 units. The painter's font is the given font. Returns the number of
// pages, or -1 when the printer could not start or failed.
int PrintTextLines(QPrinter &printer, const QFont &font, const QStringList &lines);
