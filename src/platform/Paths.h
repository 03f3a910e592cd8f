#pragma once

#include <string>

// The full path of the running program (from /proc/self/exe), or empty when unknown.
std::string GetExecutablePath();
// Its folder, without a trailing "/" (except for the root itself).
std::string GetExecutableDir();

// What the choice of the settings file's place depends on.
struct SettingsPathInputs {
    std::string strExeDir;        // folder of the executable; empty when unknown
    bool bFileBesideExe = false;  // "Quillfen.ini" already exists there
    std::string strXdgConfigHome; // $XDG_CONFIG_HOME, empty when unset
    std::string strHome;          // the home folder
};

struct SettingsPathChoice {
    std::string strPath;   // the settings file
    std::string strFolder; // its folder, which may have to be created
    bool bBesideExe = false;
};

inline constexpr const char* SETTINGS_FILE_NAME = "Quillfen.ini";

// Beside the executable only when the file is already there (a portable copy keeps its
// settings with it; so does a build folder where a developer put one); otherwise
// $XDG_CONFIG_HOME/quillfen, or ~/.config/quillfen when that is unset or not absolute, for
// root too. A writable program folder is no reason: run as root, /usr/bin would become the
// settings folder.
SettingsPathChoice ChooseSettingsPath(const SettingsPathInputs& inputs);

// The inputs of this process: the executable's folder, the environment and the home folder.
SettingsPathInputs GetSettingsPathInputs();

// The settings file of this process; creates its folder under the configuration folder when
// it is missing (a failure shows later, when the file is saved).
std::string GetSettingsPath();

// folder + "/" + name, without doubling a "/" that ends folder ("/" + "a" is "/a").
std::string JoinPath(const std::string& folder, const std::string& name);

// Creates a folder and any missing parents (mode 0700 for the new ones); true when it exists.
bool CreateFolders(const std::string& folder);
