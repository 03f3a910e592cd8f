#include "ui/qt/RestoreDlg.h"

#include "platform/MessageIds.h"
#include "ui/qt/DialogBuilder.h"
#include "ui/qt/DialogTemplate.h"
#include "ui/qt/HelpWindow.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

CRestoreDlg::CRestoreDlg(QWidget* parent) : QDialog(parent) {
    BuildDialog(this, kTemplate135);
    checkTarget = FindControl<QCheckBox>(this, 1044);
    checkExclude = FindControl<QCheckBox>(this, 1046);
    checkSync = FindControl<QCheckBox>(this, 1049);
    // The explanation's line breaks are stored as CR LF; a label wants LF alone.
    for (QLabel* label : findChildren<QLabel*>()) {
        label->setText(label->text().replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    }
    connect(FindControl<QPushButton>(this, IDOK), &QPushButton::clicked, this, &CRestoreDlg::OnOK);
    connect(FindControl<QPushButton>(this, IDCANCEL), &QPushButton::clicked, this,
            &QDialog::reject);
    connect(FindControl<QPushButton>(this, 1018), &QPushButton::clicked, this,
            &CRestoreDlg::OnConfirm);
    connect(FindControl<QPushButton>(this, 1017), &QPushButton::clicked, this,
            &CRestoreDlg::OnHelp);
}

int CRestoreDlg::DoModal() {
    DoDataExchange(false);
    return ExecDialog(this) == QDialog::Accepted ? IDOK : IDCANCEL;
}

void CRestoreDlg::DoDataExchange(bool bSaveAndValidate) {
    if (bSaveAndValidate) {
        bUseTarget = checkTarget->isChecked() ? 1 : 0;
        bUseExclude = checkExclude->isChecked() ? 1 : 0;
        bUseSync = checkSync->isChecked() ? 1 : 0;
    } else {
        checkTarget->setChecked(bUseTarget != 0);
        checkExclude->setChecked(bUseExclude != 0);
        checkSync->setChecked(bUseSync != 0);
    }
}

void CRestoreDlg::OnOK() {
    DoDataExchange(true);
    accept();
}

void CRestoreDlg::OnConfirm() {
    bConfirm = 1;
    OnOK();
}

void CRestoreDlg::OnHelp() {
    ShowHelp(this, HELP_RESTORE);
}
