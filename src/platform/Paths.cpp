/*
 * Joins, splits and compares paths as text, and builds on that to locate the program, the home
 * folder and the settings file and to create folders. The text helpers never touch the file
 * system. GetSettingsPath gathers its inputs from the process first and leaves the decision to
 * ChooseSettingsPath, which depends on those inputs alone.
 */
#include "platform/Paths.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// An empty folder adds no "/", since that would turn a relative name into an absolute path.
std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/') {
        return folder + name;
    }
    return folder + "/" + name;
}

void AppendName(std::string& path, std::string_view name) {
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    path += name;
}

namespace {

// The end of path without its trailing "/" (a path of only "/" keeps one).
std::size_t TrimmedEnd(const std::string& path) {
    // "/a//" ends at 2 and "//" at 1; an empty path gives 0, which callers must handle before they
    // look at end - 1.
    std::size_t end = path.size();
    while (end > 1 && path[end - 1] == '/') {
        --end;
    }
    return end;
}

} // namespace

std::string WithoutTrailingSlash(const std::string& path) {
    return path.substr(0, TrimmedEnd(path));
}

std::vector<std::string> SplitNames(std::string_view path) {
    std::vector<std::string> names;
    std::size_t start = 0;
    // For "a//b/" the empty stretches at 2 and 5 are passed over. A missing "/" counts as the end
    // of path, so the last name is taken too, and start then moves past the size and ends the
    // loop.
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (end > start) {
            names.emplace_back(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return names;
}

bool IsAtOrBelow(const std::string& path, const std::string& folder) {
    // The root needs its own case: the test below wants a "/" right after folder, and in "/a" the
    // byte after "/" is "a". For the same reason any other folder must come without a trailing
    // "/".
    if (folder == "/") {
        return !path.empty() && path[0] == '/';
    }
    return path.size() >= folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           (path.size() == folder.size() || path[folder.size()] == '/');
}

// "/a/b/" is trimmed to "/a/b" first, so the last "/" is the one before "b" and the result is
// "/a". The root is its own parent, and an empty path gives ".".
std::string GetParentPath(const std::string& path) {
    const std::size_t end = TrimmedEnd(path);
    const std::size_t slash = end == 0 ? std::string::npos : path.rfind('/', end - 1);
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string GetFileName(const std::string& path) {
    const std::size_t end = TrimmedEnd(path);
    if (end == 1 && path[0] == '/') {
        return {};
    }
    const std::size_t slash = end == 0 ? std::string::npos : path.rfind('/', end - 1);
    const std::size_t begin = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(begin, end - begin);
}

namespace {

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        return home;
    }
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
        return entry->pw_dir;
    }
    return {};
}

} // namespace

std::string GetHomeFolder() {
    return HomeFolder();
}

std::string GetExecutablePath() {
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) {
            return {};
        }
        // readlink cuts a long target short without an error and adds no NUL. A completely filled
        // buffer may therefore hold only part of the path, so it is doubled and read again.
        if (static_cast<std::size_t>(n) < buffer.size()) {
            return std::string(buffer.data(), static_cast<std::size_t>(n));
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string GetExecutableDir() {
    const std::string path = GetExecutablePath();
    // GetParentPath would answer "." for an empty path, and the working folder would pass for the
    // program's.
    if (path.find('/') == std::string::npos) {
        return {};
    }
    return GetParentPath(path);
}

SettingsPathChoice ChooseSettingsPath(const SettingsPathInputs& inputs) {
    SettingsPathChoice choice;
    if (!inputs.strExeDir.empty() && inputs.bFileBesideExe) {
        choice.strFolder = inputs.strExeDir;
        choice.strPath = JoinPath(inputs.strExeDir, SETTINGS_FILE_NAME);
        choice.bBesideExe = true;
        return choice;
    }
    // A relative $XDG_CONFIG_HOME is to be ignored, as the base directory rules say.
    std::string config = inputs.strXdgConfigHome;
    if (config.empty() || config.front() != '/') {
        // With the home folder "/home/u" this ends in "/home/u/.config/quillfen/Quillfen.ini";
        // without a known home it starts at "/.config".
        config = JoinPath(inputs.strHome.empty() ? std::string("/") : inputs.strHome, ".config");
    }
    choice.strFolder = JoinPath(config, "quillfen");
    choice.strPath = JoinPath(choice.strFolder, SETTINGS_FILE_NAME);
    return choice;
}

SettingsPathInputs GetSettingsPathInputs() {
    SettingsPathInputs inputs;
    inputs.strExeDir = GetExecutableDir();
    if (!inputs.strExeDir.empty()) {
        struct stat st {};
        // lstat also counts a symlink whose target is missing, so the settings file keeps its
        // place beside the program.
        inputs.bFileBesideExe =
            lstat(JoinPath(inputs.strExeDir, SETTINGS_FILE_NAME).c_str(), &st) == 0;
    }
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr) {
        inputs.strXdgConfigHome = xdg;
    }
    inputs.strHome = HomeFolder();
    return inputs;
}

std::string GetSettingsPath() {
    return ChooseSettingsPath(GetSettingsPathInputs()).strPath;
}

std::string AbsolutePath(const std::string& path) {
    std::string name = GetFileName(path);
    std::string folder = GetParentPath(path);
    // These name a folder rather than an entry in one. Kept as the last component they would stay
    // in the result, so the whole path is resolved instead.
    if (name == "." || name == "..") {
        folder = path;
        name.clear();
    }
    // From "/home/u/w", "../x.ini" resolves ".." to "/home/u" and gives "/home/u/x.ini". realpath
    // allocates the result here, so it must be freed, and it fails if the folder does not exist.
    if (char* real = ::realpath(folder.c_str(), nullptr)) {
        std::string out = name.empty() ? std::string(real) : JoinPath(real, name);
        std::free(real);
        return out;
    }
    if (!path.empty() && path.front() == '/') {
        return path;
    }
    std::vector<char> cwd(PATH_MAX);
    if (::getcwd(cwd.data(), cwd.size()) == nullptr) {
        return path;
    }
    return JoinPath(cwd.data(), path);
}

bool CreateFolders(const std::string& folder) {
    if (folder.empty()) {
        return false;
    }
    struct stat st {};
    if (stat(folder.c_str(), &st) == 0) {
        return S_ISDIR(st.st_mode);
    }
    const std::string parent = GetParentPath(folder);
    // Parents are created first, since mkdir makes only one level. The recursion stops at the
    // first folder that exists, or at "/" or ".".
    if (parent != "/" && parent != "." && !CreateFolders(parent)) {
        return false;
    }
    // EEXIST means that something else created the name after the check above. It may not be a
    // folder, so stat has the last word.
    if (mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) {
        return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    return false;
}

bool CreateParentFolders(const std::string& path) {
    return CreateFolders(GetParentPath(path));
}
