#pragma once

#include <QDialog>

#include <string>

class CRunLists;
class QLabel;
class QPushButton;
class QTreeWidget;

// The outcome of a run as a tree (template 132). As the plan view (nMode 1) it shows what a
// run would do and its 実行 button (IDOK) asks for it; as the log view it shows what the last
// run did. It reads the run lists and changes nothing.
class CLogDlg : public QDialog {
    Q_OBJECT

public:
    explicit CLogDlg(QWidget* parent = nullptr);

    // Set by the opener before DoModal.
    const CRunLists* pRunLists = nullptr; // null shows an empty tree
    int bAborted = 0;
    int nMode = 0; // 1: plan view; anything else: log view
    // The log view offers this run log file (a run of quillfen-run, or of an earlier window)
    // with a button of its own; empty offers none. The opener sets it while nothing has run in
    // the window, whose log view is then empty.
    std::string strLatestLogPath;

    // Shows the dialog modally; IDOK (plan view: 実行) or IDCANCEL.
    int DoModal();

    QTreeWidget* GetTree() const { return treeLog; }

private:
    void OnInitDialog();
    void OnLatestLog();

    QTreeWidget* treeLog = nullptr;      // 1037
    QLabel* labelReason = nullptr;       // the selected item's reason
    QPushButton* buttonLatest = nullptr; // opens strLatestLogPath
};
