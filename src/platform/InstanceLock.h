#pragma once

#include <string>
#include <sys/types.h>

// Keeps a second window, or a window and a command-line run, from working on the same
// settings at once. The lock is an flock on one file; the kernel releases it when the
// holding process ends, however it ends. The holder writes its kind and process id into the
// file, so that one who is refused can tell who holds it.
//
// flock locks belong to an open file description: two CInstanceLock objects conflict even
// inside one process.
class CInstanceLock {
public:
    enum class Kind { None, Window, Runner, Unknown };

    inline static constexpr const char* LOCK_FILE_NAME = "Quillfen.lock";

    // The lock file in $XDG_RUNTIME_DIR; without one (a cron job has none) in the user's
    // runtime folder /run/user/<uid> when it exists, so that a job and the desktop's window
    // meet at the same lock; failing both, in the settings file's folder.
    static std::string ChooseLockPath(const std::string& xdgRuntimeDir,
                                      const std::string& userRuntimeDir,
                                      const std::string& settingsPath);
    // The lock file of this process (reads $XDG_RUNTIME_DIR, /run/user/<uid> and the
    // settings path).
    static std::string GetLockPath();

    explicit CInstanceLock(std::string lockPath = GetLockPath());
    ~CInstanceLock();
    CInstanceLock(const CInstanceLock&) = delete;
    CInstanceLock& operator=(const CInstanceLock&) = delete;

    // Takes the lock without waiting. false when another holds it (GetHolder then says who)
    // or when the lock file cannot be opened (GetError says why).
    bool Acquire(Kind holderKind);
    void Release();
    bool IsHeld() const { return fd >= 0 && bHeld; }

    // After a refused Acquire: the kind and process id the holder wrote (Unknown and 0 when
    // it wrote nothing readable).
    Kind GetHolder() const { return holder; }
    pid_t GetHolderPid() const { return holderPid; }
    const std::string& GetError() const { return strError; }
    const std::string& GetPath() const { return strPath; }

private:
    void ReadHolder();

    std::string strPath;
    int fd = -1;
    bool bHeld = false;
    Kind holder = Kind::None;
    pid_t holderPid = 0;
    std::string strError;
};
