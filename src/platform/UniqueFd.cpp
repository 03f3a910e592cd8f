/*
 * Closes owned descriptors and writes whole texts, carrying on after short and interrupted writes.
 */
#include "platform/UniqueFd.h"

#include <cerrno>
#include <unistd.h>

int CUniqueFd::Close() {
    // Emptied before the close, so that neither a failed close nor the destructor can close the
    // same number twice.
    const int fd = std::exchange(m_fd, -1);
    if (fd < 0 || ::close(fd) == 0) {
        return 0;
    }
    return errno;
}

void CUniqueFd::Reset(int fd) noexcept {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
    m_fd = fd;
}

bool WriteAll(const CUniqueFd& fd, std::string_view text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd.Get(), text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}
