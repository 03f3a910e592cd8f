#pragma once

#include <QString>

#include <string>

// The window's texts in the user's language (platform/UiLanguage.h chooses it): the window's
// own catalogue (quillfen_<ll>.qm) and Qt's for its standard buttons and dialogs; the source
// texts come with Qt's Japanese. Replaces what an earlier call installed.
void InstallWindowLanguage(const std::string& strLanguage);

// Chooses the language from the environment and installs both catalogues, the message
// catalogue of the texts below the window (Tr) and the window's. Returns the language.
std::string LoadWindowLanguage();

// A text of the window's text table (ui/rules, marked WINDOW_TEXT) in the user's language.
QString WindowText(const char* pszSource);
