#pragma once

#include "platform/UniqueFd.h"

#include <compare>
#include <utility>

// An open folder (a directory descriptor), owned: it closes itself, and moves but is never
// copied, so a folder a walk opened is closed once on every way out, an early return or an
// exception included. Only a file system (IFileSystem) opens one.
// A file system whose folders are no descriptors of this machine (a server's) hands out
// numbers for them and learns here when one is closed.
class IFolderOwner {
public:
    virtual void ReleaseFolder(int nId) noexcept = 0;

protected:
    ~IFolderOwner() = default;
};

class CFolderHandle {
public:
    CFolderHandle() = default;
    // Adopts the descriptor of an open folder.
    explicit CFolderHandle(CUniqueFd fd) noexcept : m_fd(std::move(fd)) {}
    // A folder that owner numbered nId; owner is told once when it is closed.
    CFolderHandle(int nId, IFolderOwner* owner) noexcept : m_nId(nId), m_pOwner(owner) {}
    CFolderHandle(const CFolderHandle&) = delete;
    CFolderHandle& operator=(const CFolderHandle&) = delete;
    CFolderHandle(CFolderHandle&& other) noexcept
        : m_fd(std::move(other.m_fd)), m_nId(std::exchange(other.m_nId, -1)),
          m_pOwner(std::exchange(other.m_pOwner, nullptr)) {}
    CFolderHandle& operator=(CFolderHandle&& other) noexcept {
        if (this != &other) {
            Close();
            m_fd = std::move(other.m_fd);
            m_nId = std::exchange(other.m_nId, -1);
            m_pOwner = std::exchange(other.m_pOwner, nullptr);
        }
        return *this;
    }
    ~CFolderHandle() { Close(); }

    bool IsOpen() const { return m_pOwner != nullptr || m_fd.IsOpen(); }
    int Get() const { return m_pOwner != nullptr ? m_nId : m_fd.Get(); }
    void Close() {
        if (m_pOwner != nullptr) {
            std::exchange(m_pOwner, nullptr)->ReleaseFolder(std::exchange(m_nId, -1));
        }
        m_fd.Reset();
    }

private:
    CUniqueFd m_fd;
    int m_nId = -1;
    IFolderOwner* m_pOwner = nullptr;
};

// A folder lent to a call: the CFolderHandle it comes from owns it and keeps it open for as
// long as the call (or the walk that holds this) uses it. kNoHandle lends none. It is a plain
// value, copied freely; it never closes anything.
class FsHandle {
public:
    constexpr FsHandle() = default;
    // Lends owner (implicitly, so that a handle is handed to a call as it is).
    FsHandle(const CFolderHandle& owner) noexcept : m_fd(owner.Get()) {}

    bool IsOpen() const { return m_fd >= 0; }
    // The descriptor, for the system calls of the file system that opened it.
    int Get() const { return m_fd; }

    friend bool operator==(FsHandle, FsHandle) = default;
    friend auto operator<=>(FsHandle, FsHandle) = default;

private:
    int m_fd = -1;
};

inline constexpr FsHandle kNoHandle{};
