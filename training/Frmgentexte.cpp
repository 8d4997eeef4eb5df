/*
 * Drives a dialog that generates random groups and filtered words and hands the text to the host.
 * BuildForm creates the controls in the constructor, but the configuration file, dictionary list
 * and random seed come with the first show, in FormShow, and the handlers that use them need that
 * step first. Settings travel between the controls, a TGenSettings value and the strings kept by
 * configs. Generating reads the controls, fills wordList from a dictionary or from the filter
 * program's result file, and inserts generatedText. The filter runs while events are pumped, so
 * busy_ blocks closing and further runs meanwhile.
 */
#include "training/Frmgentexte.h"

#include "core/Flanguage.h"
#include "core/FlanguageForm.h"
#include "core/LaunchUi.h"
#include "platform/QtBridge.h"
#include "platform/ReplaceFile.h"
#include "training/Fgeredicos.h"
#include "training/GenHost.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace {

// Returns the pointer it was given, with its own type, so that a control is created, named and
// stored in one expression.
template <typename W> W *named(W *w, const char *name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

const QColor kFormColor(193, 211, 251);

} // namespace

// Supplies nothing: the filter gets its dictionary, patterns, lengths and folder from the command
// line built in RunWordFilter.
int FilterInput(void *)
{
    return 0;
}

// Output may come in pieces, so each one is appended and the label shows the whole so far: "12"
// followed by "34" reads 1234. user must be the form, and filterRunner must still exist;
// RunWordFilter resets it only after Run has returned.
int FilterOutput(void *user)
{
    auto *form = static_cast<TfrmGenText *>(user);
    form->filterOutput_.append(form->filterRunner->outputBuffer, form->filterRunner->outputCount);
    form->lblNbWords->setText(vyr::toQ(form->filterOutput_));
    return 0;
}

// Error text is not gathered like the normal output: each call shows its piece as a message of its
// own.
int FilterError(void *user)
{
    auto *form = static_cast<TfrmGenText *>(user);
    form->host_.ShowMessage(std::string(form->filterRunner->outputBuffer, form->filterRunner->outputCount));
    return 0;
}

TfrmGenText::TfrmGenText(IGeneratorHost &host, QWidget *owner) : QDialog(owner), host_(host)
{
    setObjectName("frmGenText");
    BuildForm();
}

TfrmGenText::~TfrmGenText() = default;

// Controls are created without a parent; the layouts and the tab widget adopt them, so Qt deletes
// them with the dialog. Starting values are set before the signals are connected, so building runs
// no handler except the two called explicitly near the end.
void TfrmGenText::BuildForm()
{
    setWindowTitle(QString::fromUtf8("VYRCW : Générateur de groupes de texte"));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kFormColor);
    setPalette(pal);
    setAutoFillBackground(true);
    resize(545, 478);

    // "|" and line breaks would break the settings string apart.
    auto *noBar = new QRegularExpressionValidator(QRegularExpression("[^|\\r\\n]*"), this);
    // The boxes made here share one validator, which belongs to the dialog and so lives as long as
    // they do.
    auto edit = [noBar](const char *name, const char *text) {
        auto *e = named(new QLineEdit(QString::fromUtf8(text)), name);
        e->setValidator(noBar);
        return e;
    };
    auto check = [](const char *name, const char *text, bool on) {
        auto *c = named(new QCheckBox(QString::fromUtf8(text)), name);
        c->setChecked(on);
        return c;
    };
    // Weights run from low to 100 and start at 1. low is 0 for the letters and 1 for the other
    // sets, so only the letters' weight can be brought down to 0.
    auto weight = [](const char *name, int low) {
        auto *s = named(new QSpinBox, name);
        s->setRange(low, 100);
        s->setValue(1);
        s->setWrapping(false);
        return s;
    };

    auto *col = new QVBoxLayout(this);
    lblTitle = named(new QLabel(QString::fromUtf8("Générateur de groupes et de mots")), "lblTitle");
    QFont tf = lblTitle->font();
    tf.setBold(true);
    tf.setPointSize(tf.pointSize() + 2);
    lblTitle->setFont(tf);
    col->addWidget(lblTitle);

    pnlConf = named(new QGroupBox("Configurations"), "pnlConf");
    auto *cl = new QHBoxLayout(pnlConf);
    lsbConf = named(new QComboBox, "lsbConf");
    lsbConf->setToolTip("Choisir une configuration");
    cmdConfAdd = named(new QPushButton("Ajouter"), "cmdConfAdd");
    cmdConfDel = named(new QPushButton("Supprimer"), "cmdConfDel");
    cl->addWidget(lsbConf, 1);
    cl->addWidget(cmdConfAdd);
    cl->addWidget(cmdConfDel);
    col->addWidget(pnlConf);

    pgcTxtGener = named(new QTabWidget, "pgcTxtGener");
    // Groups page.
    pgGroupes = named(new QWidget, "pgGroupes");
    auto *g = new QGridLayout(pgGroupes);
    chkAlpha = check("chkAlpha", "Lettres", true);
    txtAlpha = edit("txtAlpha", "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    txtForceAlpha = weight("txtForceAlpha", 0);
    chkNum = check("chkNum", "Chiffres", true);
    txtNum = edit("txtNum", "0123456789");
    txtForceNum = weight("txtForceNum", 1);
    chkPonct = check("chkPonct", "Ponctuation", false);
    txtPonct = edit("txtPonct", "(),.!'\"=-<+*/");
    txtForcePonct = weight("txtForcePonct", 1);
    chkDiv = check("chkDiv", "Divers", false);
    txtDiv = edit("txtDiv", "");
    txtForceDiv = weight("txtForceDiv", 1);
    chkMots = check("chkMots", "Mots", false);
    cmbGrLangue = named(new QComboBox, "cmbGrLangue");
    cmbGrLangue->addItems({QString::fromUtf8("Français"), "Anglais"});
    txtForceMots = weight("txtForceMots", 1);
    cmdGrGereDicos = named(new QPushButton("..."), "cmdGrGereDicos");
    int row = 0;
    const std::pair<QCheckBox *, QWidget *> sets[] = {
        {chkAlpha, txtAlpha}, {chkNum, txtNum}, {chkPonct, txtPonct}, {chkDiv, txtDiv}};
    // Must keep the order of sets, since one index serves both: i = 1 puts chkNum, txtNum and
    // txtForceNum on row 1. After the loop row is 4, where the dictionary words go.
    QSpinBox *weights[] = {txtForceAlpha, txtForceNum, txtForcePonct, txtForceDiv};
    for (int i = 0; i < 4; ++i, ++row) {
        g->addWidget(sets[i].first, row, 0);
        g->addWidget(sets[i].second, row, 1, 1, 3);
        g->addWidget(weights[i], row, 4);
    }
    g->addWidget(chkMots, row, 0);
    g->addWidget(cmbGrLangue, row, 1, 1, 2);
    g->addWidget(cmdGrGereDicos, row, 3);
    g->addWidget(txtForceMots, row, 4);
    ++row;
    // Radio buttons with the same parent exclude each other. This pair sits on pgGroupes and
    // rdbWFixe/rdbWVar on pgMots, so the two choices stay independent without a button group.
    rdbFixe = named(new QRadioButton("Taille fixe"), "rdbFixe");
    rdbVar = named(new QRadioButton("Taille variable de"), "rdbVar");
    rdbFixe->setChecked(true);
    txtTailleFixe = edit("txtTailleFixe", "5");
    txtTailleDe = edit("txtTailleDe", "1");
    txtTailleA = edit("txtTailleA", "27");
    g->addWidget(rdbFixe, row, 0);
    g->addWidget(txtTailleFixe, row, 1);
    ++row;
    g->addWidget(rdbVar, row, 0);
    g->addWidget(txtTailleDe, row, 1);
    g->addWidget(named(new QLabel("a"), "lblTailleA"), row, 2);
    g->addWidget(txtTailleA, row, 3);
    ++row;
    chkRetCharBefore = check("chkRetCharBefore", "Saut de ligne avant", true);
    chkVVV = check("chkVVV", "VVV", true);
    chkPlus = check("chkPlus", "+", true);
    chkRetCharAfter = check("chkRetCharAfter", "", true);
    chkRetCharAfter->setText(QString::fromUtf8("Saut de ligne après"));
    g->addWidget(chkRetCharBefore, row, 0);
    g->addWidget(chkVVV, row, 1);
    g->addWidget(chkPlus, row, 2);
    g->addWidget(chkRetCharAfter, row, 3, 1, 2);
    ++row;
    g->addWidget(named(new QLabel("Nombre de groupes"), "lblNbGroupes"), row, 0);
    txtNbGroupes = edit("txtNbGroupes", "32");
    g->addWidget(txtNbGroupes, row, 1);
    ++row;
    chkTimeGroups = check("chkTimeGroups", "Limite de temps (mm:ss)", false);
    txtMGroups = edit("txtMGroups", "05");
    txtSGroups = edit("txtSGroups", "00");
    g->addWidget(chkTimeGroups, row, 0);
    g->addWidget(txtMGroups, row, 1);
    g->addWidget(txtSGroups, row, 2);
    // The empty row below the last one takes the spare height, which keeps the controls together
    // at the top of the page.
    g->setRowStretch(row + 1, 1);

    // Words page.
    pgMots = named(new QWidget, "pgMots");
    auto *w = new QGridLayout(pgMots);
    row = 0;
    txtBeginWith = edit("txtBeginWith", "");
    txtContains = edit("txtContains", "");
    txtEndWith = edit("txtEndWith", "");
    w->addWidget(named(new QLabel("Commence par"), "lblBeginWith"), row, 0);
    w->addWidget(txtBeginWith, row, 1);
    w->addWidget(named(new QLabel("Contient"), "lblContains"), row, 2);
    w->addWidget(txtContains, row, 3);
    w->addWidget(named(new QLabel("Finit par"), "lblEndWith"), row, 4);
    w->addWidget(txtEndWith, row, 5);
    ++row;
    rdbWFixe = named(new QRadioButton("Longueur fixe"), "rdbWFixe");
    rdbWVar = named(new QRadioButton("Longueur de"), "rdbWVar");
    rdbWFixe->setChecked(true);
    txtSz = edit("txtSz", "5");
    txtLMin = edit("txtLMin", "1");
    txtLMax = edit("txtLMax", "27");
    w->addWidget(rdbWFixe, row, 0);
    w->addWidget(txtSz, row, 1);
    ++row;
    w->addWidget(rdbWVar, row, 0);
    w->addWidget(txtLMin, row, 1);
    w->addWidget(named(new QLabel("a"), "lblLongA"), row, 2);
    w->addWidget(txtLMax, row, 3);
    ++row;
    cmdWordFilter = named(new QPushButton("Count"), "cmdWordFilter");
    lblNbWords = named(new QLabel("0"), "lblNbWords");
    lblWordsFound = named(new QLabel(QString::fromUtf8("mots trouvés")), "lblWordsFound");
    w->addWidget(cmdWordFilter, row, 0);
    w->addWidget(lblNbWords, row, 1);
    w->addWidget(lblWordsFound, row, 2, 1, 2);
    ++row;
    tbPerm = named(new QSlider(Qt::Horizontal), "tbPerm");
    // The slider bounds the value to 0..3, whatever a stored configuration says; txtNbPerm is
    // disabled and merely mirrors it.
    tbPerm->setRange(0, 3);
    tbPerm->setSingleStep(1);
    tbPerm->setPageStep(1);
    tbPerm->setTickPosition(QSlider::TicksBelow);
    txtNbPerm = named(new QLineEdit("0"), "txtNbPerm");
    txtNbPerm->setEnabled(false);
    w->addWidget(named(new QLabel("Permutations"), "lblPerm"), row, 0);
    w->addWidget(tbPerm, row, 1, 1, 2);
    w->addWidget(txtNbPerm, row, 3);
    ++row;
    cmbLangue = named(new QComboBox, "cmbLangue");
    cmbLangue->addItems({QString::fromUtf8("Français"), "Anglais"});
    cmdGereDicos = named(new QPushButton("..."), "cmdGereDicos");
    chkAccents = check("chkAccents", "enlever les accents", true);
    w->addWidget(cmbLangue, row, 0, 1, 2);
    w->addWidget(cmdGereDicos, row, 2);
    w->addWidget(chkAccents, row, 3, 1, 3);
    ++row;
    chkRetCharBefore2 = check("chkRetCharBefore2", "Saut de ligne avant", true);
    chkVVV2 = check("chkVVV2", "VVV", true);
    chkPlus2 = check("chkPlus2", "+", true);
    chkRetCharAfter2 = check("chkRetCharAfter2", "", true);
    chkRetCharAfter2->setText(QString::fromUtf8("Saut de ligne après"));
    w->addWidget(chkRetCharBefore2, row, 0);
    w->addWidget(chkVVV2, row, 1);
    w->addWidget(chkPlus2, row, 2);
    w->addWidget(chkRetCharAfter2, row, 3, 1, 3);
    ++row;
    txtNbMots = edit("txtNbMots", "32");
    w->addWidget(named(new QLabel("Nombre de mots"), "lblNbMots"), row, 0);
    w->addWidget(txtNbMots, row, 1);
    ++row;
    chkTimeWords = check("chkTimeWords", "Limite de temps (mm:ss)", false);
    txtMWords = edit("txtMWords", "05");
    txtSWords = edit("txtSWords", "00");
    w->addWidget(chkTimeWords, row, 0);
    w->addWidget(txtMWords, row, 1);
    w->addWidget(txtSWords, row, 2);
    w->setRowStretch(row + 1, 1);

    pgcTxtGener->addTab(pgGroupes, "Groups");
    pgcTxtGener->addTab(pgMots, "Words");
    pgcTxtGener->setCurrentWidget(pgMots);
    col->addWidget(pgcTxtGener, 1);

    auto *buttons = new QHBoxLayout;
    cmdGenerer = named(new QPushButton(QString::fromUtf8("Générer")), "cmdGenerer");
    cmdQuitter = named(new QPushButton("Quitter"), "cmdQuitter");
    buttons->addStretch(1);
    buttons->addWidget(cmdGenerer);
    buttons->addWidget(cmdQuitter);
    col->addLayout(buttons);
    cmdGenerer->setDefault(false);
    // In a QDialog push buttons are auto-default unless told otherwise, and Enter in a text box
    // could then start a generation or quit.
    cmdGenerer->setAutoDefault(false);
    cmdQuitter->setAutoDefault(false);

    chkTimeGroupsClick();
    chkTimeWordsClick();
    connect(chkTimeGroups, &QCheckBox::toggled, this, [this] { chkTimeGroupsClick(); });
    connect(chkTimeWords, &QCheckBox::toggled, this, [this] { chkTimeWordsClick(); });
    connect(tbPerm, &QSlider::valueChanged, this, [this](int v) { txtNbPerm->setText(QString::number(v)); });
    // Leaving a time box writes its number with two digits.
    for (QLineEdit *box : {txtMGroups, txtSGroups, txtMWords, txtSWords})
        connect(box, &QLineEdit::editingFinished, this, [box] {
            // "%02d" pads but does not cut: 7 becomes "07", 125 stays "125". Sixteen bytes hold
            // any 32-bit number with its sign and terminator.
            char two[16];
            std::snprintf(two, sizeof two, "%02d", BoxNumber(vyr::fromQ(box->text()), 0));
            box->setText(QString::fromLatin1(two));
        });
    connect(cmdGenerer, &QPushButton::clicked, this, [this] { cmdGenererClick(); });
    connect(cmdQuitter, &QPushButton::clicked, this, [this] { cmdQuitterClick(); });
    connect(cmdWordFilter, &QPushButton::clicked, this, [this] { cmdWordFilterClick(); });
    connect(cmdGereDicos, &QPushButton::clicked, this, [this] { cmdGereDicosClick(); });
    connect(cmdGrGereDicos, &QPushButton::clicked, this, [this] { cmdGereDicosClick(); });
    connect(cmdConfAdd, &QPushButton::clicked, this, [this] { cmdConfAddClick(); });
    connect(cmdConfDel, &QPushButton::clicked, this, [this] { cmdConfDelClick(); });
    // Fires for changes made by code as well as by the user, which is why FillConfList blocks it
    // while it refills the list.
    connect(lsbConf, &QComboBox::currentIndexChanged, this, [this](int i) { lsbConfChange(i); });
}

// The time boxes can be edited only while the limit is ticked. BuildForm and SettingsToControls
// also call this directly, because toggled is not emitted when setChecked leaves the state as it
// was.
void TfrmGenText::chkTimeGroupsClick()
{
    txtMGroups->setEnabled(chkTimeGroups->isChecked());
    txtSGroups->setEnabled(chkTimeGroups->isChecked());
}

void TfrmGenText::chkTimeWordsClick()
{
    txtMWords->setEnabled(chkTimeWords->isChecked());
    txtSWords->setEnabled(chkTimeWords->isChecked());
}

// Qt sends a show event each time the dialog is shown again. Loading on the first one only keeps a
// later show from replacing the user's edits with the stored values.
void TfrmGenText::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (!shown_) {
        // Set before FormShow, so that a show event arriving while it still works does not start
        // the loading twice.
        shown_ = true;
        FormShow();
    }
}

// Opens the configuration file first, because LoadConfigurations and LoadDictionaryList
// dereference confFile. Results of an earlier use are cleared before anything is loaded.
void TfrmGenText::FormShow()
{
    confFile = std::make_unique<vyr::IniFile>(TextGenConfPath(host_.ConfigDir()));
    generatedText.clear();
    wordList.clear();
    dictionaryPaths.clear();
    LoadConfigurations();
    SeedRandom();
    // Cleared after loading, so that the loading itself does not make FormClose ask whether to
    // save.
    configs.configsChanged = false;
    TranslateForm(this, host_.LanguageIndex(), host_.LanguageFile(), "frmGenText",
                  ShippedTextFile(host_.ExeDir(), host_.LanguageFile()));
}

// Takes a fresh seed from the host. FormShow calls it once and GenerateWords before each batch of
// words; GenerateGroups does not, and goes on with the sequence where it stands.
void TfrmGenText::SeedRandom()
{
    random.Seed(host_.RandomSeed());
}

void TfrmGenText::ShowMsg(const std::string &id)
{
    host_.ShowMessage(host_.MsgText(id));
}

void TfrmGenText::closeEvent(QCloseEvent *e)
{
    // A run in progress pumps events; closing under it would pull the
    // window from under the running handler.
    if (busy_) {
        e->ignore();
        return;
    }
    // The base class rejects a visible dialog here, which leads to done() and from there to
    // FormClose.
    QDialog::closeEvent(e);
}

// Accepting and rejecting both end here. Escape rejects the dialog without a close event, so the
// test in closeEvent would not hold it back during a run; this one does. FormClose comes before
// the base call, so its question appears while the dialog is still open.
void TfrmGenText::done(int result)
{
    if (busy_)
        return;
    FormClose();
    QDialog::done(result);
}

void TfrmGenText::FormClose()
{
    if (closing_)
        return;
    // Set before the question is asked, so a second call, even one made while the question is
    // open, neither asks again nor saves twice.
    closing_ = true;
    if (configs.configsChanged && host_.AskYesNo(host_.MsgText("00201"), host_.MsgText("00202")))
        SaveConfigurations();
    wordList.clear();
    dictionaryPaths.clear();
}

// Disables what could start a second run or change the configuration or dictionary list under the
// current one; pnlConf takes its list and both buttons with it. The text boxes stay enabled, so a
// run must work from values read before events are pumped.
void TfrmGenText::SetBusy(bool busy)
{
    busy_ = busy;
    for (QWidget *w : std::initializer_list<QWidget *>{cmdGenerer, cmdQuitter, cmdWordFilter, pnlConf,
                                                       cmdGereDicos, cmdGrGereDicos})
        w->setEnabled(!busy);
}

// Takes a snapshot of both pages. Numbers stay as text, the spin boxes' included, a radio pair is
// kept as one flag that is true for the fixed length, and a combo box gives its index, -1 when
// nothing is selected.
TGenSettings TfrmGenText::ControlsToSettings() const
{
    TGenSettings s;
    auto t = [](const QLineEdit *e) { return vyr::fromQ(e->text()); };
    auto n = [](const QSpinBox *b) { return std::to_string(b->value()); };
    s.chkAlpha = chkAlpha->isChecked();
    s.txtAlpha = t(txtAlpha);
    s.txtForceAlpha = n(txtForceAlpha);
    s.chkNum = chkNum->isChecked();
    s.txtNum = t(txtNum);
    s.txtForceNum = n(txtForceNum);
    s.chkPonct = chkPonct->isChecked();
    s.txtPonct = t(txtPonct);
    s.txtForcePonct = n(txtForcePonct);
    s.chkDiv = chkDiv->isChecked();
    s.txtDiv = t(txtDiv);
    s.txtForceDiv = n(txtForceDiv);
    s.chkMots = chkMots->isChecked();
    s.cmbGrLangue = cmbGrLangue->currentIndex();
    s.txtForceMots = n(txtForceMots);
    s.rdbFixe = rdbFixe->isChecked();
    s.txtTailleFixe = t(txtTailleFixe);
    s.txtTailleDe = t(txtTailleDe);
    s.txtTailleA = t(txtTailleA);
    s.txtNbGroupes = t(txtNbGroupes);
    s.chkRetCharBefore = chkRetCharBefore->isChecked();
    s.chkVVV = chkVVV->isChecked();
    s.chkPlus = chkPlus->isChecked();
    s.chkRetCharAfter = chkRetCharAfter->isChecked();
    s.cmbLangue = cmbLangue->currentIndex();
    s.chkAccents = chkAccents->isChecked();
    s.txtNbMots = t(txtNbMots);
    s.chkRetCharBefore2 = chkRetCharBefore2->isChecked();
    s.chkVVV2 = chkVVV2->isChecked();
    s.chkPlus2 = chkPlus2->isChecked();
    s.chkRetCharAfter2 = chkRetCharAfter2->isChecked();
    s.chkTimeGroups = chkTimeGroups->isChecked();
    s.txtMGroups = t(txtMGroups);
    s.txtSGroups = t(txtSGroups);
    s.chkTimeWords = chkTimeWords->isChecked();
    s.txtMWords = t(txtMWords);
    s.txtSWords = t(txtSWords);
    s.rdbWFixe = rdbWFixe->isChecked();
    s.txtSz = t(txtSz);
    s.txtLMin = t(txtLMin);
    s.txtLMax = t(txtLMax);
    s.txtBeginWith = t(txtBeginWith);
    s.txtContains = t(txtContains);
    s.txtEndWith = t(txtEndWith);
    s.tbPerm = tbPerm->value();
    return s;
}

// The reverse of ControlsToSettings. The combo boxes must already hold their dictionary titles,
// since an index is checked against the present count.
void TfrmGenText::SettingsToControls(const TGenSettings &s)
{
    // Text from a file may hold what the boxes refuse to take from the
    // keyboard; it is shown as it is.
    auto t = [](QLineEdit *e, const std::string &v) { e->setText(vyr::toQ(v)); };
    // The spin box pulls the number into its range: 250 becomes 100, and 0 becomes 1 everywhere
    // but in txtForceAlpha.
    auto n = [](QSpinBox *b, const std::string &v) { b->setValue(BoxNumber(v, 1)); };
    // An index the list does not have clears the selection instead: with three titles, 5 gives -1.
    auto combo = [](QComboBox *c, int i) { c->setCurrentIndex(i >= 0 && i < c->count() ? i : -1); };
    chkAlpha->setChecked(s.chkAlpha);
    t(txtAlpha, s.txtAlpha);
    n(txtForceAlpha, s.txtForceAlpha);
    chkNum->setChecked(s.chkNum);
    t(txtNum, s.txtNum);
    n(txtForceNum, s.txtForceNum);
    chkPonct->setChecked(s.chkPonct);
    t(txtPonct, s.txtPonct);
    n(txtForcePonct, s.txtForcePonct);
    chkDiv->setChecked(s.chkDiv);
    t(txtDiv, s.txtDiv);
    n(txtForceDiv, s.txtForceDiv);
    chkMots->setChecked(s.chkMots);
    combo(cmbGrLangue, s.cmbGrLangue);
    n(txtForceMots, s.txtForceMots);
    rdbFixe->setChecked(s.rdbFixe);
    // Needed for the change to the variable size: the checked button of an exclusive pair ignores
    // setChecked(false), so it is checking rdbVar that clears rdbFixe. The same holds for rdbWVar
    // below.
    rdbVar->setChecked(!s.rdbFixe);
    t(txtTailleFixe, s.txtTailleFixe);
    t(txtTailleDe, s.txtTailleDe);
    t(txtTailleA, s.txtTailleA);
    t(txtNbGroupes, s.txtNbGroupes);
    chkRetCharBefore->setChecked(s.chkRetCharBefore);
    chkVVV->setChecked(s.chkVVV);
    chkPlus->setChecked(s.chkPlus);
    chkRetCharAfter->setChecked(s.chkRetCharAfter);
    combo(cmbLangue, s.cmbLangue);
    chkAccents->setChecked(s.chkAccents);
    t(txtNbMots, s.txtNbMots);
    chkRetCharBefore2->setChecked(s.chkRetCharBefore2);
    chkVVV2->setChecked(s.chkVVV2);
    chkPlus2->setChecked(s.chkPlus2);
    chkRetCharAfter2->setChecked(s.chkRetCharAfter2);
    chkTimeGroups->setChecked(s.chkTimeGroups);
    t(txtMGroups, s.txtMGroups);
    t(txtSGroups, s.txtSGroups);
    chkTimeWords->setChecked(s.chkTimeWords);
    t(txtMWords, s.txtMWords);
    t(txtSWords, s.txtSWords);
    rdbWFixe->setChecked(s.rdbWFixe);
    rdbWVar->setChecked(!s.rdbWFixe);
    t(txtSz, s.txtSz);
    t(txtLMin, s.txtLMin);
    t(txtLMax, s.txtLMax);
    t(txtBeginWith, s.txtBeginWith);
    t(txtContains, s.txtContains);
    t(txtEndWith, s.txtEndWith);
    tbPerm->setValue(s.tbPerm);
    // Written here as well because valueChanged stays silent when the value is the same. Reading
    // it back from the slider shows the bounded number: a stored 7 appears as 3.
    txtNbPerm->setText(QString::number(tbPerm->value()));
    chkTimeGroupsClick();
    chkTimeWordsClick();
}

std::string TfrmGenText::SettingsToString() const
{
    // The "::" is needed: the member of the same name hides the free function that does the
    // conversion.
    return ::SettingsToString(ControlsToSettings());
}

// Returns false when the text ended early, after a message to the user. Even then the controls
// have changed, so false does not mean that nothing was applied.
bool TfrmGenText::SettingsFromString(const std::string &text)
{
    // Starts from the present controls, because fields that the text does not reach must hold
    // something valid to be written back.
    TGenSettings s = ControlsToSettings();
    const bool complete = ::SettingsFromString(text, s);
    // What was read before a cut is applied, the rest keeps its values.
    SettingsToControls(s);
    if (!complete)
        ShowMsg("00211");
    return complete;
}

// Refills both dictionary lists from one source, so an index means the same dictionary in either
// and also selects its entry in dictionaryPaths. Nothing is selected afterwards; the callers
// choose. Needs confFile, hence FormShow first.
void TfrmGenText::LoadDictionaryList()
{
    const TDictionaryList list = ::LoadDictionaryList(*confFile, DicosDir(host_.DataDir()));
    const QSignalBlocker b1(cmbLangue), b2(cmbGrLangue);
    cmbLangue->clear();
    cmbGrLangue->clear();
    dictionaryPaths = list.paths;
    for (const std::string &title : list.titles) {
        cmbLangue->addItem(vyr::toQ(title));
        cmbGrLangue->addItem(vyr::toQ(title));
    }
    // The first item added to an empty combo box becomes current by itself, so the selection has
    // to be cleared explicitly.
    cmbLangue->setCurrentIndex(-1);
    cmbGrLangue->setCurrentIndex(-1);
    // Shown last, when the lists and dictionaryPaths agree again, in case the message lets other
    // events run.
    if (!list.report.empty())
        host_.ShowMessage(list.report);
}

// Turns a combo index into a file path. -1 gives "5desk.txt" in the dictionary folder, without
// touching lastDictionaryPath_. An index past the list brings a message and the last path that was
// taken from the list, so the caller still has to cope with a file that cannot be read.
std::string TfrmGenText::DictionaryPath(int index)
{
    if (index < 0)
        return DicosDir(host_.DataDir()) + "5desk.txt";
    if (index < static_cast<int>(dictionaryPaths.size())) {
        lastDictionaryPath_ = dictionaryPaths[static_cast<std::size_t>(index)];
        return lastDictionaryPath_;
    }
    host_.ShowMessage(FormatMsg(host_.MsgText("00030"), lastDictionaryPath_));
    return lastDictionaryPath_;
}

void TfrmGenText::FillConfList()
{
    // Without the block, adding the first name would already select row 0 and run lsbConfChange,
    // which could switch the configuration and overwrite the controls in the middle of the refill.
    const QSignalBlocker block(lsbConf);
    lsbConf->clear();
    for (const std::string &name : configs.names)
        lsbConf->addItem(vyr::toQ(name));
    lsbConf->setCurrentIndex(configs.currentConfig);
}

// The order matters: the dictionary lists are filled before the first configuration is applied,
// since SettingsToControls drops a dictionary index that its list cannot hold.
void TfrmGenText::LoadConfigurations()
{
    // At the first show the controls still have the values from BuildForm, so the string handed
    // over here describes the built-in settings.
    configs.Load(*confFile, SettingsToString());
    LoadDictionaryList();
    // Selects the first dictionary in advance, which then stands if the configuration string is
    // cut short before its dictionary index.
    if (cmbLangue->count() > 0)
        cmbLangue->setCurrentIndex(0);
    if (cmbGrLangue->count() > 0)
        cmbGrLangue->setCurrentIndex(0);
    FillConfList();
    // front() needs at least one name in the list after Load.
    SettingsFromString(configs.StringOf(configs.names.front()));
}

// Reports a failed write together with the reason and returns false; on success it is silent.
bool TfrmGenText::SaveConfigurations()
{
    std::string error;
    if (configs.Save(TextGenConfPath(host_.ConfigDir()), error))
        return true;
    host_.ShowMessage("TextGen.conf: " + error);
    return false;
}

void TfrmGenText::lsbConfChange(int index)
{
    // -1 means that no row is selected, and the current row needs no switch: reloading it would
    // discard edits that have not been stored yet.
    if (index < 0 || index == configs.currentConfig)
        return;
    // The controls still show the configuration being left, so their string has to be taken before
    // SettingsFromString overwrites them.
    const std::string text = configs.Switch(index, SettingsToString());
    // A string cut short is reported here too, so that its partial values
    // are not later stored under the new name unnoticed.
    SettingsFromString(text);
}

// Stores the settings now on screen under a name the user types. A cancelled box or an empty name
// ends without a message; a duplicate or unstorable name is explained, and the list stays as it
// was.
void TfrmGenText::cmdConfAddClick()
{
    std::string name;
    if (!host_.AskText(host_.MsgText("00205"), host_.MsgText("00206"), name))
        return;
    switch (configs.Add(name, SettingsToString())) {
    case TGenConfigs::AddResult::Empty:
        return;
    case TGenConfigs::AddResult::Duplicate:
        ShowMsg("00207");
        return;
    case TGenConfigs::AddResult::Unstorable:
        host_.ShowMessage(
            "A configuration name cannot hold \"=\" or a line break, nor begin with \"[\" or \";\".");
        return;
    case TGenConfigs::AddResult::Added:
        break;
    }
    // The list alone is rebuilt: the controls already show the settings that were just handed to
    // Add.
    FillConfList();
}

// Deletes the row shown in the list after a question, then loads the configuration that configs
// has made current. The one named "Default" is refused.
void TfrmGenText::cmdConfDelClick()
{
    const int index = lsbConf->currentIndex();
    if (index < 0)
        return;
    if (configs.names[static_cast<std::size_t>(index)] == "Default") {
        ShowMsg("00210");
        return;
    }
    if (!host_.AskYesNo(host_.MsgText("00208"), host_.MsgText("00209")))
        return;
    // DeleteCurrent takes no index, so the selected row is made current first.
    configs.currentConfig = index;
    if (configs.DeleteCurrent() != TGenConfigs::DeleteResult::Deleted)
        return;
    FillConfList();
    // currentConfig is read again here, since the deletion may have moved it; index belongs to the
    // old list.
    SettingsFromString(configs.StringOf(configs.names[static_cast<std::size_t>(configs.currentConfig)]));
}

void TfrmGenText::cmdQuitterClick()
{
    if (busy_)
        return;
    // Has to precede close(), which leads to FormClose: there configsChanged decides whether the
    // user is asked to save, and what configs holds by then is what gets written.
    configs.StoreCurrent(SettingsToString());
    close();
}

// Generates the groups, then the words, and gives up the words if the groups' dictionary could not
// be used. A count of 0 on either page skips that page without being a failure. The busy state
// covers both parts and the closing message.
void TfrmGenText::cmdGenererClick()
{
    if (busy_)
        return;
    SetBusy(true);
    const bool groupsDone = GenerateGroups();
    if (groupsDone) {
        // RunWordFilter trims these boxes too, but GenerateWords copies the settings before that;
        // trimming here puts the same patterns into the copy as into the filter's command line.
        for (QLineEdit *box : {txtBeginWith, txtContains, txtEndWith})
            box->setText(box->text().trimmed());
        GenerateWords();
        ShowMsg("00203");
    }
    SetBusy(false);
}

// Returns false only when a dictionary was asked for and gave no words. wordList is emptied on the
// way out, so the next run does not draw from this one's words.
bool TfrmGenText::GenerateGroups()
{
    generatedText.clear();
    const TGenSettings s = ControlsToSettings();
    if (BoxNumber(s.txtNbGroupes, 0) == 0)
        return true;
    if (s.chkMots) {
        // The list can have entries and yet no selection, as after the dictionary editor has
        // closed; the first entry is then chosen visibly instead of falling back to "5desk.txt".
        if (cmbGrLangue->currentIndex() < 0 && cmbGrLangue->count() > 0)
            cmbGrLangue->setCurrentIndex(0);
        dictionaryFile = DictionaryPath(cmbGrLangue->currentIndex());
        // An unreadable or empty dictionary cannot give a word: say so
        // instead of drawing from nothing.
        if (!LoadWordList(dictionaryFile, wordList) || wordList.empty()) {
            wordList.clear();
            host_.ShowMessage(FormatMsg(host_.MsgText("00030"), dictionaryFile));
            return false;
        }
    }
    // With chkMots off, wordList takes no words from a dictionary here. The host gets text only
    // when the free function reports success.
    if (::GenerateGroups(s, wordList, host_.SpeedWpm(), random, generatedText))
        host_.InsertText(generatedText);
    wordList.clear();
    return true;
}

// Lets the filter program write the matching words to a file, loads that file and draws from it.
// Returns true for a count of 0, and false when the filter or the reading of its result fails.
bool TfrmGenText::GenerateWords()
{
    generatedText.clear();
    SeedRandom();
    // Copied before the filter runs: events are pumped meanwhile and the boxes stay editable, so
    // later typing does not change this batch.
    const TGenSettings s = ControlsToSettings();
    if (BoxNumber(s.txtNbMots, 0) == 0)
        return true;
    if (!RunWordFilter()) {
        if (!filterTimedOut_) // the stopped run has been reported already
            ShowMsg("00204");
        return false;
    }
    // Until here dictionaryFile named the dictionary that RunWordFilter searched; from now on it
    // names the filter's result.
    dictionaryFile = FilterResultPath(DicosDir(host_.DataDir()));
    if (!LoadWordList(dictionaryFile, wordList)) {
        ShowMsg("00204");
        return false;
    }
    if (::GenerateWords(s, wordList, host_.SpeedWpm(), random, generatedText))
        host_.InsertText(generatedText);
    wordList.clear();
    return true;
}

namespace {

// A run stopped while it wrote its result leaves the writer's scratch file.
void RemoveFilterLeftovers(const std::string &dicos)
{
    vyr::RemoveReplaceLeftovers(FilterResultPath(dicos));
}

} // namespace

// Runs the filter for its count alone: FilterOutput puts what the program prints into lblNbWords,
// and the result file is not loaded.
void TfrmGenText::cmdWordFilterClick()
{
    if (busy_)
        return;
    SetBusy(true);
    RunWordFilter();
    SetBusy(false);
}

// Starts the filter program and returns once it has ended or been stopped. True needs a successful
// launch, exit code 0 and no timeout. Both ways in, cmdWordFilterClick and GenerateWords through
// cmdGenererClick, set busy_ first, which is needed because user events are handled during the
// run.
bool TfrmGenText::RunWordFilter()
{
    for (QLineEdit *box : {txtBeginWith, txtContains, txtEndWith})
        box->setText(box->text().trimmed());
    // An empty box still has to fill its place on the command line, so a pattern stands in for it:
    // "." for the beginning and the end, ".+" for the middle.
    auto pattern = [](QLineEdit *box, const char *none) {
        const std::string p = vyr::fromQ(box->text());
        return p.empty() ? std::string(none) : p;
    };
    int minLength = 0, maxLength = 0;
    // The filter takes a range in both cases: a fixed length of "5" is sent as 5 and 5, a variable
    // one from "1" to "27" as 1 and 27.
    if (rdbWFixe->isChecked()) {
        minLength = maxLength = BoxNumber(vyr::fromQ(txtSz->text()), 12);
    } else {
        minLength = BoxNumber(vyr::fromQ(txtLMin->text()), 0);
        maxLength = BoxNumber(vyr::fromQ(txtLMax->text()), 999);
    }
    dictionaryFile = DictionaryPath(cmbLangue->currentIndex());
    const std::string dicos = DicosDir(host_.DataDir());
    // The result file is read only after a run that succeeded, so an earlier
    // run's never passes for this one's; it is replaced as a whole, a link
    // to it kept.
    lblNbWords->clear();
    filterOutput_.clear();
    filterTimedOut_ = false;
    // Milliseconds to nanoseconds: a limit of 2000 ms puts the deadline 2,000,000,000 ns after the
    // present clock reading.
    filterDeadlineNs_ = filterClock->monotonicNs() + filterTimeLimitMs * 1000000;

    filterRunner = std::make_unique<TLaunch>();
    AttachLaunchToGui(*filterRunner);
    // Keeps the window alive during the run and watches the deadline. The lambda captures nothing,
    // so the form reaches it through pumpUser. Time is checked only here, after the waiting events
    // have been handled, so a slow handler can delay the stop.
    filterRunner->pumpCallback = [](void *user) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        auto *form = static_cast<TfrmGenText *>(user);
        if (form->onFilterPump)
            form->onFilterPump();
        // A filter that has ended already was not stopped, however late.
        if (!form->filterTimedOut_ && form->filterClock->monotonicNs() > form->filterDeadlineNs_)
            form->filterTimedOut_ = form->filterRunner->Kill();
        return 0;
    };
    filterRunner->pumpUser = this;
    filterRunner->messageCallback = [](void *user, const std::string &, const std::string &text) {
        static_cast<TfrmGenText *>(user)->host_.ShowMessage(text);
    };
    filterRunner->messageUser = this;
    filterRunner->inputCallback = &FilterInput;
    filterRunner->inputUser = this;
    filterRunner->outputCallback = &FilterOutput;
    filterRunner->outputUser = this;
    filterRunner->errorCallback = &FilterError;
    filterRunner->errorUser = this;
    // The order is fixed by position: program, dictionary, beginning, middle, end, shortest,
    // longest, folder. The folder is the one from which GenerateWords later derives the result
    // file's path.
    filterRunner->SetCommandLine({host_.ExeDir() + "filtText", dictionaryFile, pattern(txtBeginWith, "."),
                                  pattern(txtContains, ".+"), pattern(txtEndWith, "."),
                                  std::to_string(minLength), std::to_string(maxLength), dicos});
    const int rc = filterRunner->Run();
    // Read before the reset below, which destroys the runner and its exit code with it.
    const bool ok = rc == 0 && filterRunner->exitCode == 0 && !filterTimedOut_;
    filterRunner.reset();
    if (filterTimedOut_) {
        // Output that arrived before the stop may have left a partial count in the label.
        lblNbWords->clear();
        RemoveFilterLeftovers(dicos);
        // The division gives whole seconds: a limit of 90000 ms is reported as 90.
        host_.ShowMessage(FormatMsg(host_.MsgText("00420"), static_cast<int>(filterTimeLimitMs / 1000)));
    }
    return ok;
}

// Opens the dictionary editor and then rebuilds both lists, whether or not anything was changed.
// The buttons of both pages lead here, but only the words page gets its selection back;
// GenerateGroups picks the first entry when the groups page has none.
void TfrmGenText::cmdGereDicosClick()
{
    if (busy_)
        return;
    const int remembered = cmbLangue->currentIndex();
    {
        // The inner scope destroys the editor, and the configuration object it owns, before the
        // list is read again.
        TfrmGereDicos editor(host_, this);
        editor.exec();
    }
    LoadDictionaryList();
    // The position is restored, not the title: with 4 remembered and three entries left the
    // selection becomes -1, and DictionaryPath then falls back to "5desk.txt".
    cmbLangue->setCurrentIndex(remembered < cmbLangue->count() ? remembered : -1);
}
