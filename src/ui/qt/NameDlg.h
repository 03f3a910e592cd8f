#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

// Asks for one name (template 131): adding a group starts empty, renaming starts with the
// group's name. OK is available only while the name is not empty.
class CNameDlg : public QDialog {
    Q_OBJECT

public:
    explicit CNameDlg(QWidget* parent = nullptr);

    // Set before DoModal, read after IDOK.
    QString strText;

    // Shows the dialog modally; IDOK or IDCANCEL.
    int DoModal();

    QLineEdit* GetEdit() const { return editText; }
    QPushButton* GetOkButton() const { return buttonOk; }

public slots:
    void accept() override;

private slots:
    void OnChangeText();

private:
    void DoDataExchange(bool bSaveAndValidate);
    void OnInitDialog();

    QLineEdit* editText = nullptr;
    QPushButton* buttonOk = nullptr;
};
