/*
 * Builds the station and QSO groups and relays what the user does in them as signals, without
 * acting on any of it. The constructor creates the controls with their starting texts, lays them
 * out, and connects signals last, so those texts announce nothing. LoadSettings later overwrites
 * the station fields and four correspondent fields from the configuration; by then the connections
 * exist, so it sends stationEdited for station fields whose text changes.
 */
#include "mainwin/CommonPage.h"

#include "core/Fconfig.h"
#include "platform/QtBridge.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <string>
#include <utility>

namespace {

// Hands the pointer back with its own type, so a control can be created, named and stored in one
// expression.
template <typename T> T *named(T *w, const char *name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

QLineEdit *edit(const char *name, const char *text)
{
    return named(new QLineEdit(QString::fromLatin1(text)), name);
}

// The name of the label beside a box: "lbl" and the box's name without its
// three-letter prefix (txtQTH gives lblQTH).
std::string labelName(const QWidget *box)
{
    return "lbl" + box->objectName().mid(3).toStdString();
}

// The leading blanks are part of the item texts; code that selects a band by text must repeat them
// exactly.
const char *const kBands[] = {" 160 m (1.8Mhz)", "  80 m (3.5Mhz)", "  40 m (7Mhz)",   "  30 m (10Mhz)",
                              "  20 m (14Mhz)",  "  17 m (18Mhz)",  "  15 m (21Mhz)",  "  12 m (24Mhz)",
                              "  10 m (28Mhz)",  "   6 m (50Mhz)",  "   2 m (144Mhz)", "  70 cm (430Mhz)"};

} // namespace

TCommonPage::TCommonPage(QWidget *parent) : QWidget(parent)
{
    setObjectName("pgCommun");
    auto *col = new QVBoxLayout(this);
    grpStation = named(new QGroupBox("Station"), "grpStation");
    auto *sf = new QGridLayout(grpStation);
    txtSIndi = edit("txtSIndi", "");
    cmbSGd = named(new QComboBox, "cmbSGd");
    cmbSGd->setEditable(true);
    cmbSGd->addItems({"GD", "GM", "GA", "GE", "GN"});
    txtQTH = edit("txtQTH", "?");
    txtLocator = edit("txtLocator", "");
    txtName = edit("txtName", "?");
    cmbWX = named(new QComboBox, "cmbWX");
    cmbWX->setEditable(true);
    cmbWX->addItems({"RAINY", "WINDY", "SUNNY", "CLOUDY", "SNOWY"});
    cmbWX->setCurrentText("CLOUDY");
    txtSTemp = edit("txtSTemp", "ABT 10");
    txtRig = edit("txtRig", "");
    txtRigPower = edit("txtRigPower", "");
    txtAntenna = edit("txtAntenna", "");
    const std::pair<const char *, QWidget *> stationRows[] = {
        {"Call", txtSIndi},     {"Greeting", cmbSGd},    {"QTH", txtQTH},     {"Locator", txtLocator},
        {"Name", txtName},      {"WX", cmbWX},           {"Temp.", txtSTemp}, {"Rig", txtRig},
        {"Power", txtRigPower}, {"Antenna", txtAntenna},
    };
    // Two fields share a grid row, each taking a label column and a field column. For r = 3
    // (Locator) that is row 1, label in column 2 and box in column 3.
    int r = 0;
    for (const auto &[label, w] : stationRows) {
        sf->addWidget(named(new QLabel(label), labelName(w).c_str()), r / 2, (r % 2) * 2);
        sf->addWidget(w, r / 2, (r % 2) * 2 + 1);
        ++r;
    }
    col->addWidget(grpStation);

    grpQso = named(new QGroupBox("QSO"), "grpQso");
    auto *qf = new QGridLayout(grpQso);
    txtCIndi = edit("txtCIndi", "?");
    txtCName = edit("txtCName", "OM");
    txtCQTH = edit("txtCQTH", "?");
    txtCLocator = edit("txtCLocator", "?");
    txtSRST = edit("txtSRST", "599 5NN");
    txtHorDeb = edit("txtHorDeb", "");
    txtErr = edit("txtErr", "&");
    txtErr->setReadOnly(true);
    const std::pair<const char *, QWidget *> qsoRows[] = {
        {"Call", txtCIndi}, {"Name", txtCName},   {"QTH", txtCQTH},  {"Locator", txtCLocator},
        {"RST", txtSRST},   {"Start", txtHorDeb}, {"Error", txtErr},
    };
    // The same two-per-row scheme, but three columns apart: r = 3 (Locator) puts its label in
    // column 3 and its box in column 4. The seven fields fill rows 0 to 3, which leaves row 4 free
    // for the phrase buttons.
    r = 0;
    for (const auto &[label, w] : qsoRows) {
        qf->addWidget(named(new QLabel(label), labelName(w).c_str()), r / 2, (r % 2) * 3);
        qf->addWidget(w, r / 2, (r % 2) * 3 + 1);
        ++r;
    }
    // The QSO panel's own phrases.
    auto *phr = new QHBoxLayout;
    const std::pair<const char *, const char *> qsoPhrases[] = {{"cmdCorresp", "%OMCALL"},
                                                                {"cmdOM", "%OM"},
                                                                {"cmdCQTH", "%CQTH"},
                                                                {"cmdCLOC", "%CLOC"},
                                                                {"cmdRST", "%RST"}};
    for (const auto &[name, caption] : qsoPhrases) {
        auto *b = named(new QPushButton(caption), name);
        // Without focus of its own, a phrase button leaves the cursor in the field being typed in,
        // so clicking it does not set off that field's editingFinished.
        b->setFocusPolicy(Qt::NoFocus);
        // The button pointer is captured by value because the loop variable ends with the pass;
        // the button itself lives on as a child of the page.
        connect(b, &QPushButton::clicked, this, [this, b] { emit phraseClicked(b); });
        phr->addWidget(b);
    }
    qf->addLayout(phr, 4, 0, 1, 6);

    txtNoQSO = edit("txtNoQSO", "1");
    txtHorFin = edit("txtHorFin", "");
    // Room for a whole "dd/mm/yyyy hh:nn" stamp whatever the captions around it.
    txtHorFin->setMinimumWidth(txtHorFin->fontMetrics().horizontalAdvance("00/00/0000 00:00") + 12);
    cmbQRG = named(new QComboBox, "cmbQRG");
    for (const char *band : kBands)
        cmbQRG->addItem(QString::fromLatin1(band));
    // The text must equal an entry of kBands, blanks included: this box is not editable, so a text
    // that is not found would leave the first band selected.
    cmbQRG->setCurrentText(QString::fromLatin1("  80 m (3.5Mhz)"));
    // Hidden, but it stays in the layout and still holds a current band that can be read or set.
    cmbQRG->setVisible(false);
    memoCorresp = named(new QPlainTextEdit, "memoCorresp");
    memoCorresp->setMaximumHeight(60);
    cmdHorDeb = named(new QPushButton(QString::fromUtf8("H.Début")), "cmdHorDeb");
    cmdHorFin = named(new QPushButton("H.Fin"), "cmdHorFin");
    cmdEnregQSO = named(new QPushButton("Enreg. QSO"), "cmdEnregQSO");
    cmdResetCorresp = named(new QPushButton("Reset"), "cmdResetCorresp");
    cmdViewLog = named(new QPushButton("Show Log"), "cmdViewLog");
    cmdChoixLog = named(new QPushButton("Select LOG"), "cmdChoixLog");
    auto *times = new QHBoxLayout;
    times->addWidget(named(new QLabel("QSO Nr"), "lblNoQSO"));
    times->addWidget(txtNoQSO);
    times->addWidget(cmdHorDeb);
    times->addWidget(named(new QLabel("End"), "lblHorFin"));
    times->addWidget(txtHorFin);
    times->addWidget(cmdHorFin);
    times->addWidget(cmbQRG);
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {cmdEnregQSO, cmdResetCorresp, cmdViewLog, cmdChoixLog})
        buttons->addWidget(b);
    // Taken after the phrase row was added, so it is 5: the times go to row 5, the memo to row 6
    // and the buttons to row 7.
    const int row = qf->rowCount();
    qf->addLayout(times, row, 0, 1, 6);
    qf->addWidget(memoCorresp, row + 1, 0, 1, 6);
    qf->addLayout(buttons, row + 2, 0, 1, 6);
    col->addWidget(grpQso);
    col->addStretch(1);

    connect(cmdHorDeb, &QPushButton::clicked, this, &TCommonPage::startTimeClicked);
    connect(cmdHorFin, &QPushButton::clicked, this, &TCommonPage::endTimeClicked);
    connect(cmdEnregQSO, &QPushButton::clicked, this, &TCommonPage::saveQsoClicked);
    connect(cmdResetCorresp, &QPushButton::clicked, this, &TCommonPage::resetCorrespondentClicked);
    connect(cmdViewLog, &QPushButton::clicked, this, &TCommonPage::viewLogClicked);
    connect(cmdChoixLog, &QPushButton::clicked, this, &TCommonPage::chooseLogClicked);
    // editingFinished comes from the Return key or from losing focus, not from setText, so loading
    // a call by code does not send this signal.
    connect(txtCIndi, &QLineEdit::editingFinished, this, &TCommonPage::correspondentCallEdited);
    // textChanged also fires for setText, so stationEdited reports changes made by code as well as
    // typing.
    for (QLineEdit *e : {txtSIndi, txtLocator, txtQTH, txtName, txtSTemp, txtRig, txtRigPower, txtAntenna})
        connect(e, &QLineEdit::textChanged, this, &TCommonPage::stationEdited);
    for (QComboBox *c : {cmbSGd, cmbWX})
        connect(c, &QComboBox::currentTextChanged, this, &TCommonPage::stationEdited);
}

// The greeting and weather boxes are editable, so a stored text that is not in their lists still
// shows. RST, QSO number, times and memo are not touched. Correspondent fields send no
// stationEdited.
void TCommonPage::LoadSettings(const TMainConfig &config)
{
    const TStationData &s = config.station;
    txtSIndi->setText(vyr::toQ(s.callSign));
    cmbSGd->setCurrentText(vyr::toQ(s.gd));
    txtQTH->setText(vyr::toQ(s.qth));
    txtLocator->setText(vyr::toQ(s.locator));
    txtName->setText(vyr::toQ(s.name));
    cmbWX->setCurrentText(vyr::toQ(s.wx));
    txtSTemp->setText(vyr::toQ(s.temp));
    txtRig->setText(vyr::toQ(s.rig));
    txtRigPower->setText(vyr::toQ(s.rigPower));
    txtAntenna->setText(vyr::toQ(s.antenna));
    txtCIndi->setText(vyr::toQ(config.corresp.callSign));
    txtCName->setText(vyr::toQ(config.corresp.name));
    txtCQTH->setText(vyr::toQ(config.corresp.qth));
    txtCLocator->setText(vyr::toQ(config.corresp.locator));
}
