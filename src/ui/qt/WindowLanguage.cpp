/*
 * Switches the language of the window's texts at run time. A switch takes out the translators of
 * the previous one, then loads the window's own catalogue and Qt's, each of which may be absent
 * without an error. The translators in use are kept in one static list, which owns them as long as
 * the application refers to them.
 */
#include "ui/qt/WindowLanguage.h"

#include "platform/UiLanguage.h"
#include "ui/rules/WindowTexts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>
#include <vector>

namespace {

// QCoreApplication does not take ownership of an installed translator, so this list must keep each
// one alive.
std::vector<std::unique_ptr<QTranslator>>& Installed() {
    static std::vector<std::unique_ptr<QTranslator>> translators;
    return translators;
}

// Takes the first folder that has the catalogue. When none has it, the translator is destroyed
// unused and the texts stay untranslated.
void Install(const QString& name, const QStringList& folders) {
    auto translator = std::make_unique<QTranslator>();
    for (const QString& folder : folders) {
        if (translator->load(name, folder)) {
            QCoreApplication::installTranslator(translator.get());
            Installed().push_back(std::move(translator));
            return;
        }
    }
}

} // namespace

QString WindowText(const char* pszSource) {
    // Gives back the source text itself when no installed catalogue translates it.
    return QCoreApplication::translate("WindowTexts", pszSource);
}

void InstallWindowLanguage(const std::string& strLanguage) {
    // The rules that make window texts read them through the same catalogue.
    SetWindowTextLookup([](const char* pszSource) { return WindowText(pszSource).toStdString(); });
    // Each translator leaves the application before clear() destroys it.
    for (const auto& translator : Installed()) {
        QCoreApplication::removeTranslator(translator.get());
    }
    Installed().clear();
    // An empty language means the source texts: no catalogue of the window's own is looked for,
    // but Qt's is still loaded, for SOURCE_LANGUAGE.
    const QString language =
        QString::fromStdString(strLanguage.empty() ? SOURCE_LANGUAGE : strLanguage);
    if (!strLanguage.empty()) {
        const std::string path =
            FindDataFile("quillfen/translations/quillfen_" + strLanguage + ".qm");
        if (!path.empty()) {
            auto translator = std::make_unique<QTranslator>();
            if (translator->load(QString::fromStdString(path))) {
                QCoreApplication::installTranslator(translator.get());
                Installed().push_back(std::move(translator));
            }
        }
    }
    // Qt's own texts are English as written; every other language has Qt's catalogue.
    if (language != QLatin1String("en")) {
        Install(QStringLiteral("qtbase_") + language,
                {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                 QStringLiteral("/usr/share/qt6/translations")});
    }
}

std::string LoadWindowLanguage() {
    std::string language = LoadUiLanguage();
    InstallWindowLanguage(language);
    return language;
}
