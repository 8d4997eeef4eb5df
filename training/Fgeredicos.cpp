/*
 * Edits the list of dictionaries held in the text generator's configuration file. FormShow reads
 * the rows into the table once, the buttons and cell edits change only the table, and
 * cmdApplyClick writes the table back. Choosing a file for a row also copies it into the
 * dictionaries folder at once, before Apply. Each change ends in vlDicosStringsChange, whose flag
 * enables Apply and makes Quit ask first.
 */
#include "training/Fgeredicos.h"

#include "core/Diversutl.h"
#include "core/Flanguage.h"
#include "core/FlanguageForm.h"
#include "platform/QtBridge.h"
#include "training/GenHost.h"
#include "training/Genconf.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <filesystem>

namespace {

template <typename W> W *named(W *w, const char *name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

} // namespace

TfrmGereDicos::TfrmGereDicos(IGeneratorHost &host, QWidget *owner) : QDialog(owner), host_(host)
{
    setObjectName("frmGereDicos");
    setWindowTitle("VyrCW Dictionaries");
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(193, 211, 251));
    setPalette(pal);
    setAutoFillBackground(true);
    resize(629, 357);
    auto *col = new QVBoxLayout(this);
    vlDicos = named(new QTableWidget(0, 3), "vlDicos");
    vlDicos->setHorizontalHeaderLabels({"Title", "Pathname", ""});
    vlDicos->setColumnWidth(0, 101);
    vlDicos->setColumnWidth(1, 412);
    vlDicos->setColumnWidth(2, 28);
    vlDicos->verticalHeader()->setVisible(false);
    vlDicos->setSelectionBehavior(QAbstractItemView::SelectRows);
    vlDicos->setSelectionMode(QAbstractItemView::SingleSelection);
    col->addWidget(vlDicos, 1);
    auto *buttons = new QHBoxLayout;
    cmdAdd = named(new QPushButton("Add"), "cmdAdd");
    cmdAdd->setToolTip("Add a file");
    cmdRemove = named(new QPushButton("Remove"), "cmdRemove");
    cmdRemove->setToolTip("Remove a file from list");
    cmdApply = named(new QPushButton("Apply"), "cmdApply");
    cmdApply->setToolTip("updates the conf file");
    cmdApply->setEnabled(false);
    cmdQuit = named(new QPushButton("Quit"), "cmdQuit");
    cmdQuit->setToolTip("Quit, don't forget to apply to write updates !");
    for (QPushButton *b : {cmdAdd, cmdRemove, cmdApply, cmdQuit}) {
        // In a dialog, push buttons are auto-default and Enter would press one; turned off, Enter
        // can end a cell edit without adding or removing a row.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    col->addLayout(buttons);
    connect(cmdAdd, &QPushButton::clicked, this, [this] { cmdAddClick(); });
    connect(cmdRemove, &QPushButton::clicked, this, [this] { cmdRemoveClick(); });
    connect(cmdApply, &QPushButton::clicked, this, [this] { cmdApplyClick(); });
    connect(cmdQuit, &QPushButton::clicked, this, [this] { cmdQuitClick(); });
    // itemChanged fires for edits by the user and for items set from code, so filling the table
    // triggers it too.
    connect(vlDicos, &QTableWidget::itemChanged, this, [this] { vlDicosStringsChange(); });
}

TfrmGereDicos::~TfrmGereDicos() = default;

void TfrmGereDicos::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

// Adds a row at the end. withButton decides whether the row gets the button that picks a file.
void TfrmGereDicos::AppendRow(const std::string &title, const std::string &file, bool withButton)
{
    const int row = vlDicos->rowCount();
    vlDicos->insertRow(row);
    vlDicos->setItem(row, 0, new QTableWidgetItem(vyr::toQ(title)));
    vlDicos->setItem(row, 1, new QTableWidgetItem(vyr::toQ(file)));
    auto *none = new QTableWidgetItem;
    // Enabled but not editable, so the cell under the button takes no text.
    none->setFlags(Qt::ItemIsEnabled);
    vlDicos->setItem(row, 2, none);
    if (withButton) {
        auto *b = new QToolButton;
        b->setText("...");
        b->setObjectName(QString("cmdPath%1").arg(row));
        // The row is looked up at the click, not captured: after row 2 is removed, the button made
        // for row 3 sits in row 2. The number in the object name is only the row at creation.
        connect(b, &QToolButton::clicked, this, [this, b] {
            for (int r = 0; r < vlDicos->rowCount(); ++r)
                if (vlDicos->cellWidget(r, 2) == b)
                    vlDicosEditButtonClick(r);
        });
        vlDicos->setCellWidget(row, 2, b);
    }
}

void TfrmGereDicos::FormShow()
{
    confFile = std::make_unique<vyr::IniFile>(TextGenConfPath(host_.ConfigDir()));
    const TDicoRows rows = ReadDictionaryRows(*confFile);
    // The first two rows, 0 and 1, get no file button; the rows from index 2 on do.
    for (std::size_t i = 0; i < rows.size(); ++i)
        AppendRow(rows[i].first, rows[i].second, i > 1);
    // Filling the table has marked it as changed, so both marks are cleared after the loop.
    cmdApply->setEnabled(false);
    listChanged = false;
    TranslateForm(this, host_.LanguageIndex(), host_.LanguageFile(), "frmGereDicos",
                  ShippedTextFile(host_.ExeDir(), host_.LanguageFile()));
}

int TfrmGereDicos::RowCount() const
{
    return vlDicos->rowCount();
}

std::string TfrmGereDicos::Title(int row) const
{
    const QTableWidgetItem *i = vlDicos->item(row, 0);
    // A cell without an item gives an empty string instead of a null access.
    return i ? vyr::fromQ(i->text()) : std::string();
}

std::string TfrmGereDicos::FileName(int row) const
{
    const QTableWidgetItem *i = vlDicos->item(row, 1);
    return i ? vyr::fromQ(i->text()) : std::string();
}

void TfrmGereDicos::vlDicosStringsChange()
{
    cmdApply->setEnabled(true);
    listChanged = true;
}

void TfrmGereDicos::cmdAddClick()
{
    AppendRow("", "", true);
    vlDicosStringsChange();
}

void TfrmGereDicos::cmdRemoveClick()
{
    const int row = vlDicos->currentRow();
    // currentRow is -1 when no cell is current, for instance in an empty table.
    if (row < 0 || row >= vlDicos->rowCount())
        return;
    if (!host_.AskYesNo(host_.MsgText("00400")))
        return;
    vlDicos->removeRow(row);
    // Removing a row does not fire itemChanged, so the change is marked by hand.
    vlDicosStringsChange();
}

// Takes a file chosen by the user into the dictionaries folder and puts its bare name in the row.
// Each early return leaves the row as it was.
void TfrmGereDicos::vlDicosEditButtonClick(int row)
{
    std::string chosen; // as the system spells it
    if (!host_.ChooseOpenFile("*.txt", chosen) || chosen.empty())
        return;
    namespace fs = std::filesystem;
    // The list and TextGen.conf hold Windows-1252 names, and the copy takes
    // that spelling, the one the generator opens.
    const QString fileName = vyr::pathToQ(fs::path(chosen).filename().string());
    const std::string name = vyr::fromQ(fileName);
    // A character that Windows-1252 lacks is lost in the conversion, so the name does not survive
    // the round trip and the file is refused before anything is copied.
    if (vyr::toQ(name) != fileName) {
        host_.ShowMessage(host_.MsgText("00402"));
        return;
    }
    const std::string target = DicosDir(host_.DataDir()) + name;
    std::error_code ec;
    // An error is not reported here; if the folder is missing, the copy below fails and shows its
    // message.
    fs::create_directories(DicosDir(host_.DataDir()), ec);
    // The chosen file may already be the one in the folder; another file of
    // that name is replaced only when the user agrees.
    const bool same = fs::exists(target, ec) && fs::equivalent(chosen, target, ec);
    // A file already in place is not copied onto itself.
    bool copy = !same;
    // A refusal only skips the copy: the row still takes the name and so refers to the file
    // already in the folder.
    if (copy && fs::exists(target, ec))
        copy = host_.AskYesNo(host_.MsgText("00013") + " : " + vyr::fromQ(vyr::pathToQ(target)));
    if (copy && CopyFileTo(chosen, target) != 0) {
        host_.ShowMessage(host_.MsgText("00401"));
        return;
    }
    // Setting the text fires itemChanged, which enables Apply without a direct call.
    vlDicos->item(row, 1)->setText(vyr::toQ(name));
}

void TfrmGereDicos::cmdApplyClick()
{
    TDicoRows rows;
    // Rows are collected from top to bottom, so the table's order is the order passed on for
    // writing.
    for (int r = 0; r < vlDicos->rowCount(); ++r)
        rows.emplace_back(Title(r), FileName(r));
    std::string error;
    if (!WriteDictionaryRows(TextGenConfPath(host_.ConfigDir()), rows, error))
        host_.ShowMessage("Error: " + error);
    cmdApply->setEnabled(false);
    listChanged = false;
}

void TfrmGereDicos::cmdQuitClick()
{
    // The question comes only with unapplied changes, and a no keeps the window open.
    if (listChanged && !host_.AskYesNo(host_.MsgText("00100")))
        return;
    close();
}
