#include "platform/InstanceLock.h"
#include "platform/Translation.h"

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

std::string Resolved(const std::string& path) {
    char* real = realpath(path.c_str(), nullptr);
    if (real == nullptr) {
        return {};
    }
    std::string out = real;
    std::free(real);
    return out;
}

} // namespace

std::string CInstanceLock::ChooseWindowLockPath(const std::string& xdgRuntimeDir,
                                                const std::string& userRuntimeDir) {
    for (const std::string* folder : {&xdgRuntimeDir, &userRuntimeDir}) {
        if (!folder->empty() && folder->front() == '/') {
            return JoinPath(*folder, LOCK_FILE_NAME);
        }
    }
    return {};
}

std::string CInstanceLock::GetWindowLockPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string userRuntime = "/run/user/" + std::to_string(getuid());
    struct stat st {};
    if (stat(userRuntime.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) {
        userRuntime.clear();
    }
    return ChooseWindowLockPath(runtime != nullptr ? runtime : "", userRuntime);
}

std::string CInstanceLock::GetSettingsLockPath(const std::string& settingsPath) {
    std::string path = Resolved(settingsPath);
    if (path.empty()) {
        // Not there yet: resolve its folder, so that the lock does not move once it is made.
        const std::string realFolder = Resolved(GetParentPath(settingsPath));
        path = realFolder.empty() ? settingsPath : JoinPath(realFolder, GetFileName(settingsPath));
    }
    return path + SETTINGS_LOCK_SUFFIX;
}

std::string CInstanceLock::GetSettingsWindowLockPath(const std::string& settingsPath) {
    std::string path = GetSettingsLockPath(settingsPath);
    path.resize(path.size() - std::strlen(SETTINGS_LOCK_SUFFIX));
    return path + SETTINGS_WINDOW_LOCK_SUFFIX;
}

CInstanceLock::CInstanceLock(std::string lockPath, std::string fallbackPath)
    : strPath(std::move(lockPath)), strFallback(std::move(fallbackPath)) {}

CInstanceLock CInstanceLock::ForSettings(const std::string& settingsPath) {
    std::string resolved = Resolved(settingsPath);
    return CInstanceLock(GetSettingsLockPath(settingsPath),
                         resolved.empty() ? settingsPath : resolved);
}

CInstanceLock::~CInstanceLock() {
    Release();
}

bool CInstanceLock::OpenLockFile() {
    // Never through a symlink: in a shared folder it could point anywhere. Never truncated on
    // open either: nothing is written before the file is known to be a lock file of its own.
    // O_NONBLOCK: a FIFO put in its place must not hold us up before it is refused.
    fd.Reset(open(strPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644));
    const int nCreateError = fd.IsOpen() ? 0 : errno;
    if (!fd.IsOpen() && (errno == EACCES || errno == EROFS)) {
        // Another user's lock file: we can still lock it, just not say who we are.
        fd.Reset(open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    }
    if (!fd.IsOpen() && (nCreateError == EACCES || nCreateError == EROFS) && !strFallback.empty()) {
        // No room for a lock file beside a settings file that this user may only read
        // (a read-only folder): lock the file itself.
        fd.Reset(open(strFallback.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW));
        struct stat st {};
        if (fd.IsOpen() && (fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode))) {
            fd.Reset();
        }
        bOnFallback = fd.IsOpen();
        if (!bOnFallback) {
            return Fail(Problem::System, nCreateError);
        }
        return true;
    }
    if (!fd.IsOpen()) {
        return Fail(Problem::System, errno);
    }
    // The holder's text goes into this file: a second name of some other file (a hard link
    // planted in a shared folder, or by a root run in a folder others may write) would have
    // that file overwritten, and a device or a FIFO is no lock file either.
    struct stat st {};
    if (fstat(fd.Get(), &st) != 0) {
        return Fail(Problem::System, errno);
    }
    if (!S_ISREG(st.st_mode)) {
        return Fail(Problem::NotRegular);
    }
    if (st.st_nlink != 1) {
        return Fail(Problem::HardLinked);
    }
    return true;
}

bool CInstanceLock::Fail(Problem eProblem, int nCode) {
    fd.Reset();
    lastError = Error{eProblem, nCode, strPath};
    return false;
}

bool CInstanceLock::Acquire(Kind holderKind) {
    holder = Kind::None;
    holderPid = 0;
    lastError = Error{};
    if (IsHeld()) {
        return true;
    }
    if (!fd.IsOpen() && !OpenLockFile()) {
        return false;
    }
    if (flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) {
            lastError = Error{Problem::System, errno, strPath};
        }
        ReadHolder();
        return false;
    }
    bHeld = true;
    if (bOnFallback) {
        return true; // never write into the settings file
    }
    const std::string text =
        std::string(KindName(holderKind)) + " " + std::to_string(getpid()) + "\n";
    if (ftruncate(fd.Get(), 0) == 0) {
        [[maybe_unused]] const ssize_t written = pwrite(fd.Get(), text.data(), text.size(), 0);
    }
    return true;
}

bool CInstanceLock::AcquireWithin(Kind holderKind, std::chrono::milliseconds limit,
                                  const std::atomic<bool>* pStop) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (Acquire(holderKind)) {
            return true;
        }
        if (holder == Kind::None || std::chrono::steady_clock::now() >= deadline ||
            (pStop != nullptr && pStop->load())) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

void CInstanceLock::Release() {
    // Closing the only descriptor of the description drops the lock.
    fd.Reset();
    bHeld = false;
    bOnFallback = false;
}

void CInstanceLock::ReadHolder() {
    holder = Kind::Unknown;
    holderPid = 0;
    if (bOnFallback) {
        return; // the settings file says nothing about its holder
    }
    // The holder truncates and then writes; give it a moment when we read in between.
    for (int attempt = 0; attempt < 20; ++attempt) {
        char buffer[64] = {};
        const ssize_t n = pread(fd.Get(), buffer, sizeof buffer - 1, 0);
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
