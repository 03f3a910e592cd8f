#pragma once

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Folder chains thousands of levels deep, made and removed through handles: their paths pass
// the 4096 bytes that path-based calls (std::filesystem among them) accept.
namespace deeptree {

// Makes a chain of nLevels folders named name below root (by handles, as the path may pass
// 4096 bytes) and a file "leaf" with content at the bottom.
inline void MakeDeepChain(const std::string& root, const std::string& name, int nLevels,
                          const std::string& content) {
    std::filesystem::create_directories(root);
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < nLevels; ++i) {
        ::mkdirat(fd, name.c_str(), 0755);
        int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
    }
    int file = ::openat(fd, "leaf", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (::write(file, content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
        std::abort();
    }
    ::close(file);
    ::close(fd);
}

// The content of "leaf" at the bottom of such a chain, or "(missing)".
inline std::string ReadDeepChain(const std::string& root, const std::string& name, int nLevels) {
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < nLevels && fd >= 0; ++i) {
        int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        ::close(fd);
        fd = next;
    }
    if (fd < 0) {
        return "(missing)";
    }
    int file = ::openat(fd, "leaf", O_RDONLY);
    ::close(fd);
    if (file < 0) {
        return "(missing)";
    }
    std::string out(4096, '\0');
    const ssize_t n = ::read(file, out.data(), out.size());
    ::close(file);
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

// Removes such a chain (without paths or recursion; std::filesystem cannot with 12,000 levels).
inline void RemoveDeepChain(const std::string& root, const std::string& name) {
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    int depth = 0;
    for (;;) {
        int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        if (next < 0) {
            break;
        }
        ::close(fd);
        fd = next;
        ++depth;
    }
    for (; depth > 0; --depth) {
        ::unlinkat(fd, "leaf", 0);
        int up = ::openat(fd, "..", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = up;
        ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
    }
    ::unlinkat(fd, "leaf", 0);
    ::close(fd);
}

} // namespace deeptree
