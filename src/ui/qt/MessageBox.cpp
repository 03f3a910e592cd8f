#include "ui/qt/MessageBox.h"

#include "ui/qt/DialogBuilder.h"

#include <QMessageBox>

#include <utility>

namespace {
MessageBoxHook& Hook() {
    static MessageBoxHook hook;
    return hook;
}
} // namespace

QString MessageBoxHtml(const QString& text) {
    // Japanese text may break between any two characters; a button name in brackets must not.
    QString html;
    QString plain = text;
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    qsizetype i = 0;
    while (i < plain.size()) {
        const qsizetype open = plain.indexOf(QLatin1Char('['), i);
        const qsizetype close = open < 0 ? -1 : plain.indexOf(QLatin1Char(']'), open);
        if (close < 0) {
            html += plain.mid(i).toHtmlEscaped();
            break;
        }
        html += plain.mid(i, open - i).toHtmlEscaped();
        html += QStringLiteral("<nobr>") + plain.mid(open, close - open + 1).toHtmlEscaped() +
                QStringLiteral("</nobr>");
        i = close + 1;
    }
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return html;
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
    box.setTextFormat(Qt::RichText);
    box.setText(MessageBoxHtml(text));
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
