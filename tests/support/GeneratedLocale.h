#pragma once

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

// Builds a locale with localedef into a folder of the test's own, to be named by LOCPATH, so
// that no test depends on the locales this machine happens to have. The locale's name is
// source.charmap ("ja_JP.UTF-8"). false, with the reason for a skip, when localedef is not
// there or cannot build it.
inline bool GenerateLocale(const std::filesystem::path& folder, const std::string& source,
                           const std::string& charmap, std::string* pWhy) {
    const std::string name = source + "." + charmap;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::vector<std::string> args = {"localedef", "-i",    source,
                                     "-f",        charmap, (folder / name).string()};
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, "localedef", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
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
