#pragma once

#include <QDialog>

class QCheckBox;

// The confirmation before a restore (template 135). It only collects the choice: which of the
// condition's own settings stay in effect for the reverse run, and whether to see the plan
// first. Every box starts unchecked, since the dialog is built anew for each opening.
class CRestoreDlg : public QDialog {
    Q_OBJECT

public:
    explicit CRestoreDlg(QWidget* parent = nullptr);

    // Read after DoModal returns IDOK.
    int bUseTarget = 0;  // 1044
    int bUseExclude = 0; // 1046
    int bUseSync = 0;    // 1049
    int bConfirm = 0;    // closed with 確認(&K) (1018)

    // Shows the dialog modally; IDOK or IDCANCEL.
    int DoModal();

public slots:
    void OnOK();
    void OnConfirm();
    void OnHelp();

private:
    void DoDataExchange(bool bSaveAndValidate);

    QCheckBox* checkTarget = nullptr;
    QCheckBox* checkExclude = nullptr;
    QCheckBox* checkSync = nullptr;
};
