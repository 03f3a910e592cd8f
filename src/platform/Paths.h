#pragma once

#include <string>
#include <string_view>
#include <vector>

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

// The home folder: $HOME when it is absolute, else the password database's; empty when unknown.
std::string GetHomeFolder();

// The settings file of this process. Asking creates nothing: saving the file or locking
// beside it creates the folder.
std::string GetSettingsPath();

// The one set of path helpers; nothing else splits or joins paths. "/" never occurs inside a
// UTF-8 sequence, so the last one is always a real separator. Trailing "/" are ignored.

// folder + "/" + name, without doubling a "/" that ends folder ("/" + "a" is "/a").
std::string JoinPath(const std::string& folder, const std::string& name);

// Adds name to the folder path path as JoinPath does, in place: for walks that keep the path
// of the folder they are in.
void AppendName(std::string& path, std::string_view name);

// path without the "/" that end it; a path of only "/" keeps one.
std::string WithoutTrailingSlash(const std::string& path);

// The names of path from the first on, without empty ones ("a//b/" gives "a" and "b").
std::vector<std::string> SplitNames(std::string_view path);

// Whether path is folder or lies below it, by their spelling ("/a/b" lies below "/a", "/ab"
// does not; every absolute path lies below "/").
bool IsAtOrBelow(const std::string& path, const std::string& folder);

// The folder that holds path: "/a/b" gives "/a", "/a" gives "/", "a" gives ".".
std::string GetParentPath(const std::string& path);

// The last component of path: "/a/b" gives "b", "b" gives "b", "/" gives "".
std::string GetFileName(const std::string& path);

// path as an absolute path without ".", ".." or symlinks in its folders; the last component
// stays as it is, so that a settings file that is a symlink is named as the user named it.
// Where the folder cannot be resolved, path joined to the working folder.
std::string AbsolutePath(const std::string& path);

// Creates a folder and any missing parents (mode 0700 for the new ones); true when it exists.
bool CreateFolders(const std::string& folder);

// Creates the folder that will hold path, as CreateFolders does.
bool CreateParentFolders(const std::string& path);
