#pragma once

#include "platform/MessageIds.h"

#include <QString>
#include <QWidget>

#include <functional>

// Answers message boxes in place of the user; gets the text and the MB_* type, returns an
// ID* answer.
using MessageBoxHook = std::function<int(const QString& text, int nType)>;

// Every box goes through this hook while one is set (tests); an empty hook restores the
// real boxes. Returns the hook it replaces.
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);

// A modal message box with the caption "Quillfen": nType holds the buttons (MB_OK,
// MB_OKCANCEL, MB_YESNO, MB_YESNOCANCEL) and the icon; a box that names no icon gets the
// exclamation mark. Returns IDOK, IDCANCEL, IDYES or IDNO.
int AfxMessageBox(QWidget* parent, const QString& text, int nType = MB_OK);

// The text of a box as it is shown: line ends kept, and a name in brackets such as "[はい]"
// never broken across two lines.
QString MessageBoxText(const QString& text);
