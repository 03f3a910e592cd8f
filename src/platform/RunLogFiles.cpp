#include "platform/RunLogFiles.h"

#include "platform/AtomicFile.h"
#include "platform/DateTimeText.h"
#include "platform/FsProbe.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// "YYYY-MM-DDTHHMMSS", the start that begins every name.
constexpr std::size_t kStampLength = 17;
// A temporary file: "." + the name + "." + six characters of mkstemp.
constexpr std::size_t kTempSuffixLength = 7;
constexpr std::int64_t kStaleTempSeconds = std::int64_t{24} * 60 * 60;

bool IsStamp(std::string_view text) {
    if (text.size() != kStampLength) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool bSeparator = i == 4 || i == 7 || i == 10;
        if (bSeparator ? c != (i == 10 ? 'T' : '-') : (c < '0' || c > '9')) {
            return false;
        }
    }
    return true;
}

// The start in a name's stamp as seconds since 1970, read as local time.
std::int64_t StampTime(std::string_view name) {
    const auto number = [name](std::size_t at, std::size_t length) {
        int n = 0;
        for (std::size_t i = at; i < at + length; ++i) {
            n = n * 10 + (name[i] - '0');
        }
        return n;
    };
    std::tm local{};
    local.tm_year = number(0, 4) - 1900;
    local.tm_mon = number(5, 2) - 1;
    local.tm_mday = number(8, 2);
    local.tm_hour = number(11, 2);
    local.tm_min = number(13, 2);
    local.tm_sec = number(15, 2);
    local.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&local));
}

bool IsTemporaryLogName(std::string_view name) {
    return name.size() > 1 + kTempSuffixLength && name.front() == '.' &&
           name[name.size() - kTempSuffixLength] == '.' &&
           IsRunLogFileName(name.substr(1, name.size() - 1 - kTempSuffixLength));
}

struct FolderEntry {
    std::string strName;
    std::int64_t tmModified = 0;
};

// The regular files of the folder (symbolic links are not ours to remove) whose names pass the
// test, with their times. False when the folder cannot be read.
bool ListFolder(const std::string& strFolder, const std::function<bool(std::string_view)>& test,
                std::vector<FolderEntry>& entries) {
    DIR* folder = ::opendir(strFolder.c_str());
    if (folder == nullptr) {
        return false;
    }
    const int fd = ::dirfd(folder);
    while (const dirent* entry = ::readdir(folder)) {
        const std::string_view name = entry->d_name;
        if (!test(name)) {
            continue;
        }
        struct stat st {};
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
            entries.push_back({std::string(name), static_cast<std::int64_t>(st.st_mtime)});
        }
    }
    ::closedir(folder);
    return true;
}

void RemoveFromFolder(const std::string& strFolder, const std::string& strName) {
    ::unlink(JoinPath(strFolder, strName).c_str());
}

} // namespace

std::string ChooseRunLogFolder(const std::string& strXdgStateHome, const std::string& strHome) {
    // A relative $XDG_STATE_HOME is to be ignored, as the base directory rules say.
    std::string state = strXdgStateHome;
    if (state.empty() || state.front() != '/') {
        state = JoinPath(JoinPath(strHome.empty() ? std::string("/") : strHome, ".local"), "state");
    }
    return JoinPath(JoinPath(state, "quillfen"), "logs");
}

std::string GetRunLogFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    return ChooseRunLogFolder(state != nullptr ? state : "", GetHomeFolder());
}

std::string RunLogFileName(std::int64_t tmStart, const std::string& strProgram) {
    std::tm local{};
    std::string stamp = "1970-01-01T000000";
    if (ToLocalTime(tmStart, local)) {
        stamp = FormatTm("%Y-%m-%dT%H%M%S", local);
    }
    return stamp + "-" + strProgram + ".log";
}

bool IsRunLogFileName(std::string_view name) {
    if (name.size() <= kStampLength || !IsStamp(name.substr(0, kStampLength))) {
        return false;
    }
    const std::string_view rest = name.substr(kStampLength);
    return rest == std::string("-") + kRunnerLogProgram + ".log" ||
           rest == std::string("-") + kWindowLogProgram + ".log";
}

RunLogWritten WriteRunLogFile(const std::string& strFolder, const std::string& strProgram,
                              std::int64_t tmStart, const std::string& text) {
    if (!CreateFolders(strFolder)) {
        return {RunLogFailure::Folder, FsResult::Error(errno, strFolder), {}};
    }
    // Two runs that start in the same second: the later takes the next free second, so the
    // names still sort as the runs were written.
    constexpr int kTries = 100;
    for (int i = 0; i < kTries; ++i) {
        std::string path = JoinPath(strFolder, RunLogFileName(tmStart + i, strProgram));
        // Not flushed: the run must not wait on the disk for its log (a no-change run of a
        // hundred thousand files writes megabytes of it), which a crash right after may lose.
        FsResultOr<NewFileResult> written =
            WriteNewFileAtomically(path, text, 0600, FlushMode::Lazily);
        if (!written) {
            return {RunLogFailure::Write, std::move(written).Result(), {}};
        }
        if (*written == NewFileResult::Written) {
            return {RunLogFailure::None, FsResult::Success(), std::move(path)};
        }
    }
    return {RunLogFailure::NoFreeName, FsResult::Error(EEXIST, strFolder), {}};
}

int PruneRunLogs(const std::string& strFolder, std::int64_t tmNow, std::size_t nKeep,
                 std::int64_t nKeepSeconds) {
    std::vector<FolderEntry> logs;
    if (!ListFolder(strFolder, IsRunLogFileName, logs)) {
        return 0;
    }
    // Newest first; the stamp leads every name.
    std::sort(logs.begin(), logs.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.strName > b.strName; });
    int nRemoved = 0;
    for (std::size_t i = nKeep; i < logs.size(); ++i) {
        if (tmNow - StampTime(logs[i].strName) >= nKeepSeconds) {
            RemoveFromFolder(strFolder, logs[i].strName);
            ++nRemoved;
        }
    }
    std::vector<FolderEntry> temps;
    ListFolder(strFolder, IsTemporaryLogName, temps);
    for (const FolderEntry& temp : temps) {
        if (tmNow - temp.tmModified >= kStaleTempSeconds) {
            RemoveFromFolder(strFolder, temp.strName);
            ++nRemoved;
        }
    }
    return nRemoved;
}

std::string FindLatestRunLog(const std::string& strFolder) {
    std::vector<FolderEntry> logs;
    if (!ListFolder(strFolder, IsRunLogFileName, logs) || logs.empty()) {
        return {};
    }
    const auto latest =
        std::max_element(logs.begin(), logs.end(), [](const FolderEntry& a, const FolderEntry& b) {
            return a.strName < b.strName;
        });
    return JoinPath(strFolder, latest->strName);
}
