#include "ui/qt/OptionDlg.h"

#include "platform/MessageIds.h"
#include "ui/qt/DialogBuilder.h"
#include "ui/qt/DialogTemplate.h"
#include "ui/qt/HelpWindow.h"
#include "ui/rules/OptionDlgRules.h"

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>

// The check boxes in the order of the members they are bound to.
static constexpr int kCheckIds[6] = {1038, 1039, 1051, 1040, 1041, 1050};

COptionDlg::COptionDlg(QWidget* parent) : QDialog(parent) {
    BuildDialog(this, kTemplate134);
    for (int i = 0; i < 6; ++i) {
        checks[i] = FindControl<QCheckBox>(this, kCheckIds[i]);
    }
    for (int i = 0; i < 4; ++i) {
        radios[i] = FindControl<QRadioButton>(this, kDateModeRadioIds[i]);
    }
    connect(FindControl<QPushButton>(this, IDOK), &QPushButton::clicked, this, &COptionDlg::OnOK);
    connect(FindControl<QPushButton>(this, IDCANCEL), &QPushButton::clicked, this,
            &QDialog::reject);
    connect(FindControl<QPushButton>(this, 1017), &QPushButton::clicked, this, &COptionDlg::OnHelp);
}

int COptionDlg::DoModal() {
    OnInitDialog();
    return ExecDialog(this) == QDialog::Accepted ? IDOK : IDCANCEL;
}

void COptionDlg::OnInitDialog() {
    DoDataExchange(false);
    const int nId = DateModeRadioId(nDateMode);
    for (QRadioButton* radio : radios) {
        if (radio->objectName() == QString::number(nId)) {
            radio->setChecked(true);
        }
    }
}

void COptionDlg::DoDataExchange(bool bSaveAndValidate) {
    int* members[6] = {&bTrushSync,   &bTrushRenew, &bSyncWarn,
                       &bSortNoGroup, &bNoHideMain, &bShowOptionColumn};
    for (int i = 0; i < 6; ++i) {
        if (bSaveAndValidate) {
            *members[i] = checks[i]->isChecked() ? 1 : 0;
        } else {
            checks[i]->setChecked(*members[i] != 0);
        }
    }
}

void COptionDlg::OnOK() {
    bool checked[4];
    for (int i = 0; i < 4; ++i) {
        checked[i] = radios[i]->isChecked();
    }
    nDateMode = DateModeFromRadios(checked, nDateMode);
    DoDataExchange(true);
    accept();
}

void COptionDlg::OnHelp() {
    ShowHelp(this, HELP_OPTION);
}
