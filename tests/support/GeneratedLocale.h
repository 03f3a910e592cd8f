#pragma once

#include "Spawn.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <vector>

// Builds a locale with localedef into a folder of the test's own, to be named by LOCPATH, so
// that no test depends on the locales this machine happens to have. The locale's name is
// source.charmap ("ja_JP.UTF-8"). false, with the reason for a skip, when localedef is not
// there or cannot build it.
inline bool GenerateLocale(const std::filesystem::path& folder, const std::string& source,
                           const std::string& charmap, std::string* pWhy) {
    const std::string name = source + "." + charmap;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const pid_t pid =
        SpawnSilently({"localedef", "-i", source, "-f", charmap, (folder / name).string()});
    if (pid < 0) {
        *pWhy = "localedef is not installed (package locales)";
        return false;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // localedef ends with 1 for mere warnings; the locale's files tell whether it was built.
    if (!std::filesystem::exists(folder / name / "LC_CTYPE", ec)) {
        *pWhy = "localedef could not build " + name + " (are /usr/share/i18n's sources there?)";
        return false;
    }
    return true;
}
