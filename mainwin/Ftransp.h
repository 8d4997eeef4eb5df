// TfrmTransp, the floating word window: a small borderless window over the
// editor a macro comes from, showing the macro's characters with the one
// being sent enlarged and bold. Created hidden at program start; shown,
// advanced and hidden by the main window's hub. GUI thread only.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <QWidget>

class TfrmTransp : public QWidget {
    Q_OBJECT
public:
    explicit TfrmTransp(QWidget *parent = nullptr);
    ~TfrmTransp() override;

    // Stores the text, clears the picture and highlights character 0.
    void SetText(const QString &text);
    // Splits the text around index (from 0), measures, resizes and redraws.
    // An empty text changes nothing.
    void SetCurrentChar(int index);
    // Draws the three parts on the picture and repaints.
    void Redraw();

    QString text;
    QString before, current, after;
    QSize beforeSize, currentSize, afterSize; // [px]
    QImage bitmap;                            // off-screen picture painted onto the window

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont boldFont() const;
    static QSize extent(const QFont &font, const QString &s);
};

// The program's one floating word window.
extern TfrmTransp *frmTransp;
