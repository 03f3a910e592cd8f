/*
 * Chooses the language of the interface from the locale variables, finds its catalogue in the data
 * folders and makes it the active one. LoadUiLanguage runs the whole chain; an empty language name
 * stands for the source texts, which need no catalogue. The chosen name and the active catalogue
 * are kept separately, and SetUiLanguage changes both without a lock.
 */
#include "platform/UiLanguage.h"

#include "platform/MessageCatalogue.h"
#include "platform/Paths.h"

#include <cstdlib>
#include <memory>
#include <sstream>
#include <sys/stat.h>

namespace {

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// "en_US.UTF-8@euro" -> "en_US"; "en" stays.
std::string WithoutCodesetAndModifier(const std::string& locale) {
    // With neither character present, find_first_of gives npos and substr keeps the whole name.
    return locale.substr(0, locale.find_first_of(".@"));
}

// The names to look for, most specific first: "en_US" and "en".
std::vector<std::string> LanguageNames(const std::string& entry) {
    const std::string name = WithoutCodesetAndModifier(entry);
    std::vector<std::string> names;
    if (name.empty()) {
        return names;
    }
    names.push_back(name);
    const std::size_t underscore = name.find('_');
    // A leading underscore would leave an empty second name, so "_US" yields only itself.
    if (underscore != std::string::npos && underscore > 0) {
        names.push_back(name.substr(0, underscore));
    }
    return names;
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string& ChosenLanguage() {
    static std::string language;
    return language;
}

} // namespace

LocaleVariables ReadLocaleVariables() {
    return {Variable("LANGUAGE"), Variable("LC_ALL"), Variable("LC_MESSAGES"), Variable("LANG")};
}

std::string ChooseUiLanguage(const LocaleVariables& vars,
                             const std::vector<std::string>& catalogues) {
    // The first variable that is not empty decides, so an empty LC_ALL counts as unset.
    const std::string& locale = !vars.strLcAll.empty()        ? vars.strLcAll
                                : !vars.strLcMessages.empty() ? vars.strLcMessages
                                                              : vars.strLang;
    // Tested before LANGUAGE is read: in the C locale that list has no effect.
    if (locale.empty() || locale == "C" || locale == "POSIX") {
        return {};
    }
    std::vector<std::string> entries;
    if (!vars.strLanguage.empty()) {
        std::stringstream list(vars.strLanguage);
        std::string entry;
        while (std::getline(list, entry, ':')) {
            entries.push_back(entry);
        }
    } else {
        entries.push_back(locale);
    }
    for (const std::string& entry : entries) {
        for (const std::string& name : LanguageNames(entry)) {
            // Reaching the source language ends the search, even if a later entry has a catalogue;
            // otherwise a less preferred language would win.
            if (name == SOURCE_LANGUAGE) {
                return {};
            }
            for (const std::string& language : catalogues) {
                if (name == language) {
                    return language;
                }
            }
        }
    }
    return {};
}

std::vector<std::string> GetCatalogueLanguages() {
    std::vector<std::string> languages;
    std::stringstream list(QUILLFEN_LANGUAGES);
    std::string language;
    while (std::getline(list, language, ';')) {
        if (!language.empty()) {
            languages.push_back(language);
        }
    }
    return languages;
}

std::vector<std::string> GetDataFolders() {
    std::vector<std::string> folders;
    // Keeps the order of the calls, which is the order FindDataFile searches in, and drops folders
    // that are missing or already listed under another spelling.
    const auto add = [&folders](const std::string& folder) {
        if (!folder.empty() && IsFolder(folder)) {
            for (const std::string& known : folders) {
                if (AbsolutePath(known) == AbsolutePath(folder)) {
                    return;
                }
            }
            folders.push_back(folder);
        }
    };
    const std::string exeDir = GetExecutableDir();
    if (!exeDir.empty()) {
        add(JoinPath(GetParentPath(exeDir), "share"));
    }
    add(QUILLFEN_INSTALL_DATADIR);
    // The build tree's catalogues only for a program inside it: an installed copy never
    // reads from a folder a build left behind.
    const std::string build = AbsolutePath(QUILLFEN_BUILD_DIR);
    const std::string exe = GetExecutablePath();
    // Comparing one character more than the folder's length, with the slash, keeps a sibling out:
    // for "/src/build", "/src/build2/app" does not match but "/src/build/app" does.
    if (!exe.empty() && exe.compare(0, build.size() + 1, build + "/") == 0) {
        add(JoinPath(build, "share"));
    }
    return folders;
}

std::string FindDataFile(const std::string& strRelative) {
    for (const std::string& folder : GetDataFolders()) {
        std::string path = JoinPath(folder, strRelative);
        if (IsFile(path)) {
            return path;
        }
    }
    return {};
}

const std::string& GetUiLanguage() {
    return ChosenLanguage();
}

bool SetUiLanguage(const std::string& strLanguage, const std::string& strCataloguePath) {
    // Stored before anything can fail, so GetUiLanguage names the requested language even when
    // false is returned and Tr gives source texts.
    ChosenLanguage() = strLanguage;
    if (strLanguage.empty() || strCataloguePath.empty()) {
        SetActiveCatalogue(nullptr);
        // Having no catalogue is a success only for the source language; for another one it means
        // its file was not found.
        return strLanguage.empty();
    }
    auto catalogue = std::make_unique<CMessageCatalogue>();
    // Loaded into a new object first, so a catalogue that failed to load never becomes the active
    // one.
    if (!catalogue->Load(strCataloguePath)) {
        SetActiveCatalogue(nullptr);
        return false;
    }
    SetActiveCatalogue(std::move(catalogue));
    return true;
}

std::string LoadUiLanguage() {
    std::string language = ChooseUiLanguage(ReadLocaleVariables(), GetCatalogueLanguages());
    const std::string path = language.empty()
                                 ? std::string()
                                 : FindDataFile("locale/" + language + "/LC_MESSAGES/quillfen.mo");
    // The result is not checked: without a usable catalogue the texts stay in the source language,
    // and the chosen name is still returned.
    SetUiLanguage(language, path);
    return language;
}
