#pragma once

#include "ui/rules/RunControlRules.h"

#include <QDialog>

#include <cstdint>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;

// The confirmation before a restore (template 135). It only collects the choice: which of the
// condition's own settings stay in effect for the reverse run, and whether to see the plan
// first. Every box starts unchecked, since the dialog is built anew for each opening.
class CRestoreDlg : public QDialog {
    Q_OBJECT

public:
    explicit CRestoreDlg(QWidget* parent = nullptr);

    // Read after DoModal returns IDOK.
    int bUseTarget = 0;       // 1044
    int bUseExclude = 0;      // 1046
    int bUseSync = 0;         // 1049
    int bConfirm = 0;         // closed with 確認(&K) (1018)
    std::int64_t tmAsOf = -1; // 1060: the chosen point in time; -1 the latest backup

    // The conditions to restore: 1060 offers the run dates that hold their versions (the
    // versions folder as stored, empty the hidden one at each destination). Before DoModal.
    void SetConditions(const std::string& strVersionsFolder,
                       const std::vector<const BackupCondition*>& list);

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
    QComboBox* comboAsOf = nullptr;
    std::vector<RestoreAsOfChoice> listAsOf;
};
