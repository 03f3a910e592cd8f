#pragma once

#include <optional>
#include <string>
#include <utility>

// The one error type at the platform boundary: a call reports how it went as a value (an errno
// code with the path concerned, and the platform's own reason where it has one); nothing
// throws across the boundary.

// What the destination's file system cannot hold at all, as opposed to a passing error.
enum class FsRefusal {
    None,
    Name,    // the name (":" on FAT and exFAT, for instance)
    Symlink, // symbolic links
};

// A failure of one file-system operation; nCode 0 means success.
struct FsResult {
    int nCode = 0; // errno value; ECANCELED when the caller's abort test stopped the call
    std::string strPath;
    std::string strDetail; // a library's own message (the trash), when it has one
    FsRefusal eRefusal = FsRefusal::None;
    std::string strAction; // what was tried ("cannot read"), where the message says it

    bool Ok() const { return nCode == 0; }
    explicit operator bool() const { return nCode == 0; }
    std::string Message() const; // "path: strerror text", after the action where there is one
    static FsResult Success() { return {}; }
    static FsResult Error(int code, std::string path) {
        return {code, std::move(path), {}, {}, {}};
    }
    // What failed doing action (for instance "cannot read") at path.
    static FsResult Failed(std::string action, std::string path, int code) {
        return {code, std::move(path), {}, {}, std::move(action)};
    }
};

// What a call gives back: its value, or the failure (never Success) that kept it from one.
template <typename T> class [[nodiscard]] FsResultOr {
public:
    FsResultOr(T value) : m_value(std::move(value)) {}
    FsResultOr(FsResult failure) : m_result(std::move(failure)) {}

    bool Ok() const { return m_value.has_value(); }
    explicit operator bool() const { return m_value.has_value(); }
    // How the call went: Success with a value.
    const FsResult& Result() const& { return m_result; }
    FsResult Result() && { return std::move(m_result); }

    T& Value() & { return *m_value; }
    const T& Value() const& { return *m_value; }
    T Value() && { return std::move(*m_value); }
    T* operator->() { return &*m_value; }
    const T* operator->() const { return &*m_value; }
    T& operator*() & { return *m_value; }
    const T& operator*() const& { return *m_value; }
    // The value, or fallback after a failure.
    T ValueOr(T fallback) && { return m_value ? std::move(*m_value) : std::move(fallback); }
    T ValueOr(T fallback) const& { return m_value ? *m_value : std::move(fallback); }

private:
    std::optional<T> m_value;
    FsResult m_result;
};
