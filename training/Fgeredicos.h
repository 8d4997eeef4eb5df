// TfrmGereDicos, the dictionary list editor opened from the generator: the
// [Dicos] entries of TextGen.conf as rows of title and file name, written
// back only on Apply. Modal, GUI thread.
#pragma once

#include "platform/IniFile.h"

#include <QDialog>
#include <memory>
#include <string>

class IGeneratorHost;
class QPushButton;
class QTableWidget;

class TfrmGereDicos : public QDialog {
    Q_OBJECT
public:
    explicit TfrmGereDicos(IGeneratorHost &host, QWidget *owner = nullptr);
    ~TfrmGereDicos() override;

    void FormShow();
    void cmdAddClick();
    void cmdRemoveClick();
    void vlDicosEditButtonClick(int row);
    void cmdApplyClick();
    void cmdQuitClick();
    void vlDicosStringsChange();
    int RowCount() const;
    std::string Title(int row) const;
    std::string FileName(int row) const;

    std::unique_ptr<vyr::IniFile> confFile;
    bool listChanged = false;
    QTableWidget *vlDicos = nullptr;
    QPushButton *cmdAdd = nullptr, *cmdRemove = nullptr, *cmdApply = nullptr, *cmdQuit = nullptr;

protected:
    void showEvent(QShowEvent *e) override;

private:
    void AppendRow(const std::string &title, const std::string &file, bool withButton);

    IGeneratorHost &host_;
    bool shown_ = false;
};
