#pragma once

#include "ui/rules/OptionDlgRules.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QRadioButton;

// Option settings (template 134). It opens with the options' values and, after OK, leaves the
// values chosen; after Cancel it leaves them as they came.
class COptionDlg : public QDialog {
    Q_OBJECT

public:
    explicit COptionDlg(OptionDlgValues values = {}, QWidget* parent = nullptr);

    // Shows the dialog modally; IDOK or IDCANCEL.
    int DoModal();
    const OptionDlgValues& GetValues() const { return values; }

public slots:
    void OnOK();
    void OnHelp();

private:
    void DoDataExchange(bool bSaveAndValidate);
    void OnInitDialog();
    void UpdateVersionFields();

    // The values shown and, after OK, chosen. A date mode outside 0 to 3 and a symbolic link
    // mode outside 0 to 2 select no button and survive an OK without a choice; a days or count
    // field left empty or not a number keeps its value.
    OptionDlgValues values;
    QCheckBox* checks[7] = {};
    QRadioButton* radios[4] = {};
    QRadioButton* symlinkRadios[3] = {};
    QCheckBox* keepVersions = nullptr;
    QLineEdit* versionDays = nullptr;
    QLineEdit* versionCount = nullptr;
    QLineEdit* versionsFolder = nullptr;
};
