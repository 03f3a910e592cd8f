#pragma once

#include "ui/qt/DialogTemplate.h"

#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <utility>
#include <vector>

// Makes the widget of one control, or returns nullptr to get the builder's default widget.
using ControlFactory = std::function<QWidget*(const DialogControl& control, QWidget* parent)>;

// The font a template names, with the fallbacks available on Linux.
QFont DialogFont(const DialogTemplate& tmpl);

// Dialog base units of a font: the average character width and the character height.
QSize DialogBaseUnits(const QFont& font);

// Dialog units to pixels: x * average width / 4, y * height / 8.
QRect DialogUnitsToPixels(const QFont& font, const QRect& units);
QRect DialogUnitsToPixels(const QWidget* dialog, const QRect& units);
QRect DialogUnitsToPixels(const QWidget* dialog, int x, int y, int cx, int cy);

// A template text as Qt shows it: "&" stays the mnemonic marker.
QString TemplateText(const std::string& text);
// A text of tmpl in the user's language: translated in the template's catalogue context.
QString TemplateText(const DialogTemplate& tmpl, const std::string& text);

// Other texts a control shows at times (by control id, translated), which it is made wide
// enough for as well: a button whose caption changes with a key held.
using TextAlternatives = std::vector<std::pair<int, QString>>;

// Builds every control of tmpl into dialog: its font, caption and client size (fixed; a
// resizable window lifts the limits afterwards), each control placed in pixels, named by its
// id (objectName "1010"), in template tab order, with its text in the user's language. A
// text that needs more room than the template gives it gets it: its control widens, the
// dialog with it (GrowForTexts), and a wrapped text pushes what is below it down.
void BuildDialog(QWidget* dialog, const DialogTemplate& tmpl, const ControlFactory& factory = {},
                 const TextAlternatives& alternatives = {});

// The client size that shows every control of tmpl whole as it was built into dialog: the
// template's size in the dialog's font, grown where a text needed more room than the
// template gave it. BuildDialog gives a dialog at least this size.
QSize MeasuredTemplateSize(const QWidget* dialog, const DialogTemplate& tmpl);

// Runs dialog modally and returns exec()'s result. A dialog with an owner blocks only its
// owner's windows, so that help windows, which have no owner, stay usable meanwhile.
class QDialog;
int ExecDialog(QDialog* dialog);

// The window hints of a dialog that cannot be resized: a caption with a close box, no
// minimise or maximise box.
void SetFixedDialogHints(QWidget* dialog);

// A mnemonic text without its "&" markers, as a screen reader says it: "名前(&N)" -> "名前".
QString AccessibleText(const QString& text);

// The control with id nId inside dialog, or nullptr.
template <class T> T* FindControl(QWidget* dialog, int nId) {
    return dialog ? dialog->findChild<T*>(QString::number(nId)) : nullptr;
}
