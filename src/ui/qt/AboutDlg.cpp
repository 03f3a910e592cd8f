/*
 * Builds the version box from template 100, replacing two kinds of control with its own labels and
 * returning null for the rest.
 */
#include "ui/qt/AboutDlg.h"

#include "ui/qt/DialogBuilder.h"

#include <QIcon>
#include <QLabel>
#include <QPushButton>

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    BuildDialog(this, kTemplate100, [](const DialogControl& control, QWidget* owner) -> QWidget* {
        if (control.kind == ControlKind::StaticText &&
            control.text.find("%1") != std::string::npos) {
            // The two-argument arg() fills %1 with the program version and %2 with Qt's in one
            // pass.
            auto* versions = new QLabel(
                TemplateText(kTemplate100, control.text)
                    .arg(QStringLiteral(QUILLFEN_VERSION), QStringLiteral(QT_VERSION_STR)),
                owner);
            // Stops QLabel from guessing that the text is rich text.
            versions->setTextFormat(Qt::PlainText);
            versions->setWordWrap(true);
            return versions;
        }
        if (control.kind != ControlKind::Icon) {
            return nullptr;
        }
        auto* icon = new QLabel(owner);
        // The template's size is in dialog units; the pixmap needs pixels.
        const QRect rect = DialogUnitsToPixels(owner, control.x, control.y, control.cx, control.cy);
        icon->setPixmap(QIcon(QStringLiteral(":/icons/quillfen.png")).pixmap(rect.size()));
        return icon;
    });
    SetFixedDialogHints(this);
    if (auto* ok = FindControl<QPushButton>(this, 1)) {
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    }
}
