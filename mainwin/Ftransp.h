// The floating word window: a small borderless window that shows a macro's
// characters over the editor while they are sent. Created hidden at start;
// GUI thread only.
#pragma once

#include <QWidget>

class TfrmTransp : public QWidget {
    Q_OBJECT
public:
    explicit TfrmTransp(QWidget *parent = nullptr);
    ~TfrmTransp() override;
};

// The program's one floating word window.
extern TfrmTransp *frmTransp;
