/*
 * Asks the user a question in a modal box and returns the answer as an ID* code. AfxMessageBox
 * hands the request to the hook when one is set; otherwise it reads the icon and the buttons from
 * separate bits of the type, shows a QMessageBox and maps the button pressed back. Only that
 * second path sends the text through MessageBoxText, so a hook sees it unchanged.
 */
#include "ui/qt/MessageBox.h"

#include "ui/qt/DialogBuilder.h"

#include <QMessageBox>

#include <utility>

namespace {
// Held inside a function so that the hook is constructed at its first use, whatever the start-up
// order of other static objects.
MessageBoxHook& Hook() {
    static MessageBoxHook hook;
    return hook;
}
} // namespace

QString MessageBoxText(const QString& text) {
    // Japanese text may break between any two characters; a button name in brackets must not.
    // A word joiner between its characters forbids the break and is never drawn.
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QString out;
    bool bInName = false;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const QChar c = shown.at(i);
        // A "[" with no "]" after it stays plain text. "[はい]" gets three joiners: before は, before
        // い and before the closing bracket.
        if (c == QLatin1Char('[') && shown.indexOf(QLatin1Char(']'), i) > i) {
            bInName = true;
        } else if (bInName && !c.isLowSurrogate()) {
            // None goes before a low surrogate, since that would split one character into two
            // invalid halves.
            out += QChar(0x2060);
        }
        out += c;
        if (c == QLatin1Char(']')) {
            bInName = false;
        }
    }
    return out;
}

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook) {
    return std::exchange(Hook(), std::move(hook));
}

int AfxMessageBox(QWidget* parent, const QString& text, int nType) {
    if (Hook()) {
        return Hook()(text, nType);
    }

    QMessageBox box(parent);
    box.setWindowTitle(QStringLiteral("Quillfen"));
    box.setTextFormat(Qt::PlainText);
    box.setText(MessageBoxText(text));
    switch (nType & 0xF0) {
    case MB_ICONERROR:
        box.setIcon(QMessageBox::Critical);
        break;
    case MB_ICONQUESTION:
        box.setIcon(QMessageBox::Question);
        break;
    case MB_ICONINFORMATION:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        box.setIcon(QMessageBox::Warning);
        break;
    }

    switch (nType & 0x0F) {
    case MB_OKCANCEL:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Cancel);
        break;
    case MB_YESNOCANCEL:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::Cancel);
        break;
    // No escape button is named here; a result that is no button becomes IDNO at the end.
    case MB_YESNO:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        break;
    default:
        box.setStandardButtons(QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
        break;
    }

    switch (ExecDialog(&box)) {
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    case QMessageBox::Cancel:
        return IDCANCEL;
    case QMessageBox::Ok:
        return IDOK;
    default:
        // Closed without a button: the answer that changes nothing.
        return (nType & 0x0F) == MB_YESNO ? IDNO : (nType & 0x0F) == MB_OK ? IDOK : IDCANCEL;
    }
}
