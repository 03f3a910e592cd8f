/*
 * Asks for the settings of a restore run and hands the answers back through public members. The
 * constructor builds the controls and wires the buttons, SetConditions fills the list of points in
 * time, and DoModal copies the members into the boxes before the dialog runs. Both accepting
 * buttons end in OnOK, which copies the controls back, so after a cancel the members keep what
 * they had.
 */
#include "ui/qt/RestoreDlg.h"

#include "platform/FileSystem.h"
#include "platform/MessageIds.h"
#include "ui/qt/DialogBuilder.h"
#include "ui/qt/DialogTemplate.h"
#include "ui/qt/HelpWindow.h"
#include "ui/rules/ControlIds.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

CRestoreDlg::CRestoreDlg(QWidget* parent) : QDialog(parent) {
    BuildDialog(this, kTemplate135);
    checkTarget = FindControl<QCheckBox>(this, IDC_USE_TARGET);
    checkExclude = FindControl<QCheckBox>(this, IDC_USE_EXCLUDE);
    checkSync = FindControl<QCheckBox>(this, IDC_USE_SYNC);
    comboAsOf = FindControl<QComboBox>(this, IDC_RESTORE_AS_OF);
    comboAsOf->setEditable(false); // a choice among the dates, nothing typed
    // Gives the combo box its entries for no conditions at all; a later call from the owner
    // replaces them.
    SetConditions({}, {});
    // The explanation's line breaks are stored as CR LF; a label wants LF alone.
    for (QLabel* label : findChildren<QLabel*>()) {
        label->setText(label->text().replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    }
    connect(FindControl<QPushButton>(this, IDOK), &QPushButton::clicked, this, &CRestoreDlg::OnOK);
    connect(FindControl<QPushButton>(this, IDCANCEL), &QPushButton::clicked, this,
            &QDialog::reject);
    connect(FindControl<QPushButton>(this, IDC_RESTORE_CONFIRM), &QPushButton::clicked, this,
            &CRestoreDlg::OnConfirm);
    connect(FindControl<QPushButton>(this, IDC_HELP), &QPushButton::clicked, this,
            &CRestoreDlg::OnHelp);
}

void CRestoreDlg::SetConditions(const std::string& strVersionsFolder,
                                const std::vector<const BackupCondition*>& list) {
    // The combo box is filled from listAsOf in the same order, so an index in one is an index in
    // the other. DoDataExchange relies on this.
    listAsOf = RestoreAsOfChoices(GetPosixFileSystem(), strVersionsFolder, list);
    comboAsOf->clear();
    for (const RestoreAsOfChoice& choice : listAsOf) {
        comboAsOf->addItem(QString::fromStdString(choice.strText));
    }
    comboAsOf->setCurrentIndex(0);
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
        // Entry 0 and an empty combo box (index -1) both give -1, the latest backup. The test for
        // > 0 comes before the cast, so a negative index never turns into a huge unsigned one.
        const int nChoice = comboAsOf->currentIndex();
        tmAsOf = nChoice > 0 && static_cast<std::size_t>(nChoice) < listAsOf.size()
                     ? listAsOf[static_cast<std::size_t>(nChoice)].tmAsOf
                     : -1;
    } else {
        // Only the boxes are loaded from members; the chosen date stays as SetConditions left it.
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
    // Set before OnOK closes the dialog. DoModal returns IDOK for both buttons, so this flag alone
    // tells them apart.
    bConfirm = 1;
    OnOK();
}

void CRestoreDlg::OnHelp() {
    ShowHelp(this, HELP_RESTORE);
}
