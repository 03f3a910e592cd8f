#pragma once

#include "platform/UniqueFd.h"

#include <atomic>
#include <chrono>
#include <string>
#include <sys/types.h>
#include <utility>

// Keeps two processes from working on the same settings file at once, and a second window
// from starting. The lock is an flock on one file; the kernel releases it when the holding
// process ends, however it ends. The holder writes its kind and process id into the file, so
// that one who is refused can tell who holds it.
//
// Three locks are used. Every process that runs conditions of a settings file or writes it,
// window or runner, holds the lock beside that file (GetSettingsLockPath) for as long as it
// does: it is found from the file alone, so a cron job, a sudo or an ssh session meets the
// desktop's window there whatever its environment, and runs of different settings files do
// not block each other. An idle window does not hold it, so a scheduled run goes ahead beside
// it. The window holds, for as long as it is open, the session's single-instance lock
// (GetWindowLockPath) and the window lock of its settings file
// (GetSettingsWindowLockPath), which keeps a window of another session off the same file.
//
// flock locks belong to an open file description: two CInstanceLock objects conflict even
// inside one process.
class CInstanceLock {
public:
    enum class Kind { None, Window, Runner, Unknown };

    // What kept the lock file from use; the front ends say it in their words.
    enum class Problem {
        None,
        System,     // the system refused it: nCode says why
        NotRegular, // no regular file (a FIFO, a device): nothing to write the holder into
        HardLinked, // a second name of another file, which the holder's text would overwrite
    };
    struct Error {
        Problem eProblem = Problem::None;
        int nCode = 0;       // the errno value of a System problem
        std::string strPath; // the lock file
    };

    inline static constexpr const char* LOCK_FILE_NAME = "Quillfen.lock";
    inline static constexpr const char* SETTINGS_LOCK_SUFFIX = ".lock";
    inline static constexpr const char* SETTINGS_WINDOW_LOCK_SUFFIX = ".window.lock";

    // The window's lock file in $XDG_RUNTIME_DIR; without one in the user's runtime folder
    // /run/user/<uid> when it exists; empty when neither is there (the settings lock alone
    // then keeps a second window off the same file).
    static std::string ChooseWindowLockPath(const std::string& xdgRuntimeDir,
                                            const std::string& userRuntimeDir);
    // The window lock of this process (reads $XDG_RUNTIME_DIR and /run/user/<uid>).
    static std::string GetWindowLockPath();
    // "<file>.lock" beside the file that settingsPath leads to, symlinks resolved, so that
    // every name of one settings file gives one lock. The file need not exist yet.
    static std::string GetSettingsLockPath(const std::string& settingsPath);
    // "<file>.window.lock" beside it in the same way: held by an open window alone.
    static std::string GetSettingsWindowLockPath(const std::string& settingsPath);

    // fallbackPath: a regular file to lock instead (read-only, never written) when the lock
    // file cannot be made for want of permission.
    explicit CInstanceLock(std::string lockPath, std::string fallbackPath = {});
    // The lock of a settings file, falling back to the file itself in a read-only folder.
    static CInstanceLock ForSettings(const std::string& settingsPath);
    ~CInstanceLock();
    CInstanceLock(const CInstanceLock&) = delete;
    CInstanceLock& operator=(const CInstanceLock&) = delete;
    CInstanceLock(CInstanceLock&& other) noexcept
        : strPath(std::move(other.strPath)), strFallback(std::move(other.strFallback)),
          fd(std::move(other.fd)), bHeld(std::exchange(other.bHeld, false)),
          bOnFallback(std::exchange(other.bOnFallback, false)) {}

    // Takes the lock without waiting. false when another holds it (GetHolder then says who)
    // or when the lock file cannot be opened (GetError says why).
    bool Acquire(Kind holderKind);
    // Tries again and again until the lock is taken, the limit has passed, or *pStop turns
    // true; the holder's end is noticed within a tenth of a second. A lock file that cannot
    // be opened fails at once.
    bool AcquireWithin(Kind holderKind, std::chrono::milliseconds limit,
                       const std::atomic<bool>* pStop = nullptr);
    void Release();
    bool IsHeld() const { return fd.IsOpen() && bHeld; }

    // After a refused Acquire: the kind and process id the holder wrote (Unknown and 0 when
    // it wrote nothing readable).
    Kind GetHolder() const { return holder; }
    pid_t GetHolderPid() const { return holderPid; }
    // After a failed Acquire: why the lock file could not be used (Problem::None when it was
    // only held by another).
    const Error& GetError() const { return lastError; }
    const std::string& GetPath() const { return strPath; }

private:
    // Opens the lock file (or the fallback) into fd; false with lastError set when it cannot
    // be opened or is not a regular file with one name.
    bool OpenLockFile();
    // Closes fd and notes the problem of the lock file; returns false.
    bool Fail(Problem eProblem, int nCode = 0);
    void ReadHolder();

    std::string strPath;
    std::string strFallback;
    CUniqueFd fd;
    bool bHeld = false;
    bool bOnFallback = false; // fd is the settings file itself
    Kind holder = Kind::None;
    pid_t holderPid = 0;
    Error lastError;
};
