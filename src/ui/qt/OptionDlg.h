#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QLineEdit;
class QRadioButton;

// Option settings (template 134). The opener copies the options into the members, runs the
// dialog and, on IDOK only, takes them back; Cancel reads nothing.
class COptionDlg : public QDialog {
    Q_OBJECT

public:
    explicit COptionDlg(QWidget* parent = nullptr);

    int bTrushSync = 0;        // 1038
    int bTrushRenew = 0;       // 1039
    int bSyncWarn = 0;         // 1051
    int bSortNoGroup = 0;      // 1040
    int bNoHideMain = 0;       // 1041
    int bShowOptionColumn = 0; // 1050
    int nDateMode = 0;         // 1042, 1043, 1045, 1048; a mode outside 0 to 3 selects none
    int bSizeChange = 0;       // 1055
    int nSymlinkMode = 0;      // 1052, 1053, 1054; a mode outside 0 to 2 selects none
    int bKeepVersions = 0;     // 1056; 1057 to 1059 are usable only while it is checked
    int nVersionDays = 30;     // 1057; a field left empty or not a number keeps the value
    int nVersionCount = 0;     // 1058; likewise
    QString strVersionsFolder; // 1059

    // Shows the dialog modally; IDOK or IDCANCEL.
    int DoModal();

public slots:
    void OnOK();
    void OnHelp();

private:
    void DoDataExchange(bool bSaveAndValidate);
    void OnInitDialog();
    void UpdateVersionFields();

    QCheckBox* checks[7] = {};
    QRadioButton* radios[4] = {};
    QRadioButton* symlinkRadios[3] = {};
    QCheckBox* keepVersions = nullptr;
    QLineEdit* versionDays = nullptr;
    QLineEdit* versionCount = nullptr;
    QLineEdit* versionsFolder = nullptr;
};
