// A page of memories of the main window: the "Appelant" page (Z1..Z6) or
// the "Appelé" page (Z7..Z11). Each memory has its text, its play button,
// its function-key box and, for some, an erase button. The page says when a
// memory is played or edited; the window queues the text. GUI thread only.
#pragma once

#include <QWidget>
#include <string>
#include <vector>

class QComboBox;
class QPlainTextEdit;
class QPushButton;
class TMainConfig;

class TMemoryPage : public QWidget {
    Q_OBJECT
public:
    // first..last: memory numbers, 1..11.
    TMemoryPage(int first, int last, QWidget *parent = nullptr);

    int First() const { return first_; }
    int Last() const { return last_; }
    // Controls of memory n (First()..Last()), named "memoZn", "cmbZn", "cmdPlayZn".
    QPlainTextEdit *Memo(int n) const { return memos_[static_cast<std::size_t>(n - first_)]; }
    QComboBox *KeyCombo(int n) const { return combos_[static_cast<std::size_t>(n - first_)]; }
    QPushButton *PlayButton(int n) const { return plays_[static_cast<std::size_t>(n - first_)]; }

    // The memory texts of the settings on this page's memories.
    void LoadMemories(const TMainConfig &config);
    // Each box shows the function key its memory is assigned to, or "...".
    // keyMemories[k]: memory name ("Z3") of function key k (1..12).
    void ShowFunctionKeys(const std::vector<std::string> &keyMemories);

signals:
    void playClicked(int memory);
    void memoEdited(int memory);
    // The user chose another function key in the box of memory n.
    void keyChosen(int memory);

private:
    int first_, last_;
    bool showingKeys_ = false; // boxes set by the program, not the user
    std::vector<QPlainTextEdit *> memos_;
    std::vector<QComboBox *> combos_;
    std::vector<QPushButton *> plays_;
};
