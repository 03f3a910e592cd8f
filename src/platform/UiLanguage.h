#pragma once

#include <string>
#include <vector>

// The language the program speaks. Its texts are written in Japanese, the source language:
// they are shown as they are wherever no catalogue of the user's language is there.

inline constexpr const char* SOURCE_LANGUAGE = "ja";

// The environment variables that choose the language of messages, as the C library reads them.
struct LocaleVariables {
    std::string strLanguage;   // LANGUAGE: preferences, "de:en"
    std::string strLcAll;      // LC_ALL
    std::string strLcMessages; // LC_MESSAGES
    std::string strLang;       // LANG
};

// The variables of this process.
LocaleVariables ReadLocaleVariables();

// The language of the user interface, chosen as gettext chooses a catalogue: the locale of
// messages is LC_ALL, else LC_MESSAGES, else LANG; under none of them, "C" or "POSIX" the
// source texts, whatever LANGUAGE says. Otherwise LANGUAGE's list when it is set, else that
// locale; its first entry that names the source language or a language of catalogues
// (as "ll_CC" or as "ll", codeset and modifier aside) decides. Returns the catalogue's
// language ("en"), or "" for the source texts.
std::string ChooseUiLanguage(const LocaleVariables& vars,
                             const std::vector<std::string>& catalogues);

// The languages the program was built with catalogues for.
std::vector<std::string> GetCatalogueLanguages();

// The folders that may hold the program's data ("share"), in the order to look: the one of
// the prefix the program runs from (<prefix>/bin/.. /share), the one it was configured to be
// installed to, and the build tree's own while the program runs from its build tree.
std::vector<std::string> GetDataFolders();

// The first existing file of that name below one of the data folders, or "".
std::string FindDataFile(const std::string& strRelative);

// The language chosen for this process (set by LoadUiLanguage), "" for the source texts.
const std::string& GetUiLanguage();

// Chooses the language from this process's environment and loads its message catalogue
// (<data>/locale/<ll>/LC_MESSAGES/quillfen.mo) as the one Tr() reads; without a catalogue the
// source texts stay. Call once at start-up, before any thread. Returns the chosen language.
std::string LoadUiLanguage();

// Sets the language as LoadUiLanguage does, for the given language and catalogue file (tests;
// "" restores the source texts). false when the file cannot be read.
bool SetUiLanguage(const std::string& strLanguage, const std::string& strCataloguePath);
