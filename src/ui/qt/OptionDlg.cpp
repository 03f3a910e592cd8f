/*
 * Edits a private copy of the option values in a modal dialog. DoModal fills the controls from the
 * copy, OnOK reads them back into it and closes, and Cancel leaves it as it was given. The seven
 * plain check boxes go through DoDataExchange in both directions, while the radio groups and the
 * version fields are handled separately in OnInitDialog and OnOK.
 */
#include "ui/qt/OptionDlg.h"

#include "platform/MessageIds.h"
#include "ui/qt/DialogBuilder.h"
#include "ui/qt/DialogTemplate.h"
#include "ui/qt/HelpWindow.h"
#include "ui/rules/ControlIds.h"
#include "ui/rules/OptionDlgRules.h"

#include <QCheckBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

// The check boxes in the order of the members they are bound to.
static constexpr int kCheckIds[7] = {IDC_TRUSH_SYNC,    IDC_TRUSH_RENEW,  IDC_SYNC_WARN,
                                     IDC_SORT_NO_GROUP, IDC_NO_HIDE_MAIN, IDC_SHOW_OPTION_COLUMN,
                                     IDC_SIZE_CHANGE};

COptionDlg::COptionDlg(OptionDlgValues initial, QWidget* parent)
    : QDialog(parent), values(std::move(initial)) {
    BuildDialog(this, kTemplate134);
    // The index ties checks[i] to kCheckIds[i] here and to members[i] in DoDataExchange, so a new
    // check box must take the same place in both lists and raise the count of 7.
    for (int i = 0; i < 7; ++i) {
        checks[i] = FindControl<QCheckBox>(this, kCheckIds[i]);
    }
    for (int i = 0; i < 4; ++i) {
        radios[i] = FindControl<QRadioButton>(this, kDateModeRadioIds[i]);
    }
    for (int i = 0; i < 3; ++i) {
        symlinkRadios[i] = FindControl<QRadioButton>(this, kSymlinkModeRadioIds[i]);
    }
    keepVersions = FindControl<QCheckBox>(this, IDC_KEEP_VERSIONS);
    versionDays = FindControl<QLineEdit>(this, IDC_VERSION_DAYS);
    versionCount = FindControl<QLineEdit>(this, IDC_VERSION_COUNT);
    versionsFolder = FindControl<QLineEdit>(this, IDC_VERSIONS_FOLDER);
    for (QLineEdit* edit : {versionDays, versionCount}) {
        // The edit owns its validator, which is deleted with it. The validator limits typing only:
        // a field can still be empty when OK is clicked.
        edit->setValidator(new QIntValidator(0, kVersionNumberMax, edit));
    }
    connect(keepVersions, &QCheckBox::toggled, this, &COptionDlg::UpdateVersionFields);
    connect(FindControl<QPushButton>(this, IDOK), &QPushButton::clicked, this, &COptionDlg::OnOK);
    connect(FindControl<QPushButton>(this, IDCANCEL), &QPushButton::clicked, this,
            &QDialog::reject);
    connect(FindControl<QPushButton>(this, IDC_HELP), &QPushButton::clicked, this,
            &COptionDlg::OnHelp);
}

int COptionDlg::DoModal() {
    OnInitDialog();
    return ExecDialog(this) == QDialog::Accepted ? IDOK : IDCANCEL;
}

void COptionDlg::OnInitDialog() {
    DoDataExchange(false);
    const int nId = DateModeRadioId(values.nDateMode);
    for (QRadioButton* radio : radios) {
        // A control's object name is its numeric ID written in decimal, so the radio button is
        // found by comparing text.
        if (radio->objectName() == QString::number(nId)) {
            radio->setChecked(true);
        }
    }
    const int nSymlinkId = SymlinkModeRadioId(values.nSymlinkMode);
    for (QRadioButton* radio : symlinkRadios) {
        if (radio->objectName() == QString::number(nSymlinkId)) {
            radio->setChecked(true);
        }
    }
    keepVersions->setChecked(values.bKeepVersions != 0);
    versionDays->setText(QString::number(values.nVersionDays));
    versionCount->setText(QString::number(values.nVersionCount));
    versionsFolder->setText(QString::fromStdString(values.strVersionsFolder));
    // Called directly because toggled fires only on a change: if the box already had the wanted
    // state, the fields would keep their old enabled state.
    UpdateVersionFields();
}

void COptionDlg::UpdateVersionFields() {
    const bool bEnabled = VersionFieldsEnabled(keepVersions->isChecked() ? 1 : 0);
    for (const int nId : kVersionFieldIds) {
        FindControl<QWidget>(this, nId)->setEnabled(bEnabled);
    }
    // The labels go grey with their fields.
    for (QLineEdit* edit : {versionDays, versionCount, versionsFolder}) {
        // A label belongs to a field through its buddy, so no label IDs are needed; a label
        // without one of these buddies keeps its state.
        for (QLabel* label : findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
            if (label->buddy() == edit) {
                label->setEnabled(bEnabled);
            }
        }
    }
}

void COptionDlg::DoDataExchange(bool bSaveAndValidate) {
    // Pointers into the dialog's own copy, in the order of kCheckIds; one loop can then load or
    // save all seven.
    int* members[7] = {&values.bTrushSync,   &values.bTrushRenew, &values.bSyncWarn,
                       &values.bSortNoGroup, &values.bNoHideMain, &values.bShowOptionColumn,
                       &values.bSizeChange};
    for (int i = 0; i < 7; ++i) {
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
    // The current mode goes in along with the button states, as it does for the symlink mode and
    // the two version numbers below, so each conversion has the previous value at hand.
    values.nDateMode = DateModeFromRadios(checked, values.nDateMode);
    bool symlinkChecked[3];
    for (int i = 0; i < 3; ++i) {
        symlinkChecked[i] = symlinkRadios[i]->isChecked();
    }
    values.nSymlinkMode = SymlinkModeFromRadios(symlinkChecked, values.nSymlinkMode);
    DoDataExchange(true);
    values.bKeepVersions = keepVersions->isChecked() ? 1 : 0;
    values.nVersionDays =
        VersionNumberFromText(versionDays->text().toStdString(), values.nVersionDays);
    values.nVersionCount =
        VersionNumberFromText(versionCount->text().toStdString(), values.nVersionCount);
    // Outer white space is dropped, so a field holding only spaces is stored as an empty folder.
    values.strVersionsFolder = versionsFolder->text().trimmed().toStdString();
    // Comes last: it ends DoModal with IDOK, after which the caller takes the values, so they must
    // be complete by now.
    accept();
}

void COptionDlg::OnHelp() {
    ShowHelp(this, HELP_OPTION);
}
