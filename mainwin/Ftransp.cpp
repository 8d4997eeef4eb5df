#include "mainwin/Ftransp.h"

#include <QPalette>

TfrmTransp *frmTransp = nullptr;

TfrmTransp::TfrmTransp(QWidget *parent)
    : QWidget(parent,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
{
    setObjectName("TfrmTransp");
    setWindowTitle("VyrCW");
    setAttribute(Qt::WA_ShowWithoutActivating);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(193, 211, 251));
    pal.setColor(QPalette::WindowText, QColor(0, 0, 128)); // navy
    setPalette(pal);
    setAutoFillBackground(true);
    setWindowOpacity(50.0 / 255.0); // the show step raises it to 200/255
    resize(113, 17);
    frmTransp = this;
}

TfrmTransp::~TfrmTransp()
{
    if (frmTransp == this)
        frmTransp = nullptr;
}
