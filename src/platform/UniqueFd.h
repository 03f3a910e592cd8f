#pragma once

#include <string_view>
#include <utility>

// One open descriptor, owned: it is closed exactly once, on every way out, and moves but is
// never copied. A close that may lose data (a file just written) goes through Close, which
// says how it went; the destructor closes silently.
class CUniqueFd {
public:
    CUniqueFd() = default;
    // Adopts fd (a negative value: none).
    explicit CUniqueFd(int fd) noexcept : m_fd(fd) {}
    CUniqueFd(const CUniqueFd&) = delete;
    CUniqueFd& operator=(const CUniqueFd&) = delete;
    CUniqueFd(CUniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    CUniqueFd& operator=(CUniqueFd&& other) noexcept {
        if (this != &other) {
            Reset(std::exchange(other.m_fd, -1));
        }
        return *this;
    }
    ~CUniqueFd() { Reset(); }

    bool IsOpen() const { return m_fd >= 0; }
    int Get() const { return m_fd; }
    // Closes now: 0, or the errno value of a failed close(2). Closed either way.
    int Close();
    // Closes what is held and holds fd instead.
    void Reset(int fd = -1) noexcept;

private:
    int m_fd = -1;
};

// Writes all of text at fd's position, again after an interrupted write. False, with errno
// set, when a write fails.
bool WriteAll(const CUniqueFd& fd, std::string_view text);
