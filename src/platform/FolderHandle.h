#pragma once

#include "platform/UniqueFd.h"

#include <compare>

// An open folder (a directory descriptor), owned: it closes itself, and moves but is never
// copied, so a folder a walk opened is closed once on every way out, an early return or an
// exception included. Only a file system (IFileSystem) opens one.
class CFolderHandle {
public:
    CFolderHandle() = default;
    // Adopts the descriptor of an open folder.
    explicit CFolderHandle(CUniqueFd fd) noexcept : m_fd(std::move(fd)) {}

    bool IsOpen() const { return m_fd.IsOpen(); }
    int Get() const { return m_fd.Get(); }
    void Close() { m_fd.Reset(); }

private:
    CUniqueFd m_fd;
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
