/*
 * Runs a small modal dialog that edits one string. DoModal copies strText into the field and sets
 * the OK button's state; each change of the text sets it again, and accept copies the field back.
 * Cancel skips that copy, so strText then keeps the caller's value.
 */
#include "ui/qt/NameDlg.h"

#include "platform/MessageIds.h"
#include "ui/qt/DialogBuilder.h"
#include "ui/rules/ConditionDlgRules.h"
#include "ui/rules/ControlIds.h"

#include <QLineEdit>
#include <QPushButton>

CNameDlg::CNameDlg(QWidget* parent) : QDialog(parent) {
    BuildDialog(this, kTemplate131);
    editText = FindControl<QLineEdit>(this, IDC_NAME);
    // The field has no label of its own: the caption says what it takes.
    editText->setAccessibleName(windowTitle());
    buttonOk = FindControl<QPushButton>(this, IDOK);
    auto* buttonCancel = FindControl<QPushButton>(this, IDCANCEL);
    connect(editText, &QLineEdit::textChanged, this, &CNameDlg::OnChangeText);
    connect(buttonOk, &QPushButton::clicked, this, &CNameDlg::accept);
    connect(buttonCancel, &QPushButton::clicked, this, &CNameDlg::reject);
}

int CNameDlg::DoModal() {
    OnInitDialog();
    return ExecDialog(this) == QDialog::Accepted ? IDOK : IDCANCEL;
}

void CNameDlg::OnInitDialog() {
    DoDataExchange(false);
    // Needed even after the field was filled: setting an empty text on an empty field emits no
    // textChanged, so the button would not be updated.
    OnChangeText();
    editText->setFocus();
}

void CNameDlg::DoDataExchange(bool bSaveAndValidate) {
    if (bSaveAndValidate) {
        strText = editText->text();
    } else {
        editText->setText(strText);
    }
}

void CNameDlg::OnChangeText() {
    buttonOk->setEnabled(IsNameOkEnabled(editText->text().toStdString()));
}

void CNameDlg::accept() {
    // Enter reaches here through the default button even while it is disabled.
    if (!buttonOk->isEnabled()) {
        return;
    }
    DoDataExchange(true);
    QDialog::accept();
}
