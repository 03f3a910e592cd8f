#include "platform/InstanceLock.h"

#include "platform/Paths.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

const char* KindName(CInstanceLock::Kind kind) {
    return kind == CInstanceLock::Kind::Runner ? "runner" : "window";
}

} // namespace

std::string CInstanceLock::ChooseLockPath(const std::string& xdgRuntimeDir,
                                          const std::string& userRuntimeDir,
                                          const std::string& settingsPath) {
    for (const std::string* folder : {&xdgRuntimeDir, &userRuntimeDir}) {
        if (!folder->empty() && folder->front() == '/') {
            return JoinPath(*folder, LOCK_FILE_NAME);
        }
    }
    return JoinPath(GetParentPath(settingsPath), LOCK_FILE_NAME);
}

std::string CInstanceLock::GetLockPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string userRuntime = "/run/user/" + std::to_string(getuid());
    struct stat st {};
    if (stat(userRuntime.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) {
        userRuntime.clear();
    }
    return ChooseLockPath(runtime != nullptr ? runtime : "", userRuntime, GetSettingsPath());
}

CInstanceLock::CInstanceLock(std::string lockPath) : strPath(std::move(lockPath)) {}

CInstanceLock::~CInstanceLock() {
    Release();
}

bool CInstanceLock::Acquire(Kind holderKind) {
    holder = Kind::None;
    holderPid = 0;
    strError.clear();
    if (IsHeld()) {
        return true;
    }
    if (fd < 0) {
        // Never through a symlink: in a shared folder it could point anywhere.
        fd = open(strPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0 && errno == ENOENT && CreateParentFolders(strPath)) {
            // Beside a settings file that was never saved: locking makes its folder.
            fd = open(strPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        }
        if (fd < 0 && errno == EACCES) {
            // Another user's lock file: we can still lock it, just not say who we are.
            fd = open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        }
        if (fd < 0) {
            strError = strPath + ": " + std::strerror(errno);
            return false;
        }
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) {
            strError = strPath + ": " + std::strerror(errno);
        }
        ReadHolder();
        return false;
    }
    bHeld = true;
    const std::string text =
        std::string(KindName(holderKind)) + " " + std::to_string(getpid()) + "\n";
    if (ftruncate(fd, 0) == 0) {
        [[maybe_unused]] const ssize_t written = pwrite(fd, text.data(), text.size(), 0);
    }
    return true;
}

void CInstanceLock::Release() {
    if (fd >= 0) {
        // Closing the only descriptor of the description drops the lock.
        close(fd);
        fd = -1;
    }
    bHeld = false;
}

void CInstanceLock::ReadHolder() {
    holder = Kind::Unknown;
    holderPid = 0;
    // The holder truncates and then writes; give it a moment when we read in between.
    for (int attempt = 0; attempt < 20; ++attempt) {
        char buffer[64] = {};
        const ssize_t n = pread(fd, buffer, sizeof buffer - 1, 0);
        if (n > 0) {
            const std::string text(buffer, static_cast<std::size_t>(n));
            const auto space = text.find(' ');
            const std::string kind = text.substr(0, space);
            if (kind == "window") {
                holder = Kind::Window;
            } else if (kind == "runner") {
                holder = Kind::Runner;
            }
            if (space != std::string::npos) {
                holderPid = static_cast<pid_t>(std::atol(text.c_str() + space + 1));
            }
            if (text.back() == '\n') {
                return;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}
