#include "platform/UniqueFd.h"

#include <cerrno>
#include <unistd.h>

int CUniqueFd::Close() {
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
