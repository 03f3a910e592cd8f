#pragma once

#include "FolderNames.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Trees of any depth built, listed and removed through one open folder at a time: each step
// goes down by a name or up by "..", so neither paths (4096 bytes at most) nor descriptors (one
// per level otherwise) limit the depth. For test folders that nothing else changes meanwhile.
namespace gentree {

namespace detail {

inline int OpenDown(int fd, const std::string& name) {
    const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(fd);
    return next;
}

inline int OpenUp(int fd) {
    const int next = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    return next;
}

// The names in the folder fd, sorted; fd itself stays open and unread.
inline std::vector<std::string> Names(int fd) {
    return FolderNamesAt(fd).value_or(std::vector<std::string>{});
}

inline bool IsFolderAt(int fd, const std::string& name) {
    struct stat st {};
    return ::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

} // namespace detail

// Builds a tree below root (made with its parents): Folder() makes a folder and goes into it,
// Up() leaves it and gives it the fixed folder time. Files get the time given for each.
class TreeBuilder {
public:
    TreeBuilder(const std::string& root, std::int64_t nFolderTime)
        : strRoot(root), nTime(nFolderTime) {
        std::filesystem::create_directories(root);
        fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            std::abort();
        }
    }
    ~TreeBuilder() {
        while (!listName.empty()) {
            Up();
        }
        ::close(fd);
        const struct timespec times[2] = {{nTime, 0}, {nTime, 0}};
        ::utimensat(AT_FDCWD, strRoot.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    TreeBuilder(const TreeBuilder&) = delete;
    TreeBuilder& operator=(const TreeBuilder&) = delete;

    void Folder(const std::string& name) {
        ::mkdirat(fd, name.c_str(), 0755);
        fd = detail::OpenDown(fd, name);
        if (fd < 0) {
            std::abort();
        }
        listName.push_back(name);
    }
    void Up() {
        fd = detail::OpenUp(fd);
        const struct timespec times[2] = {{nTime, 0}, {nTime, 0}};
        ::utimensat(fd, listName.back().c_str(), times, AT_SYMLINK_NOFOLLOW);
        listName.pop_back();
    }
    void File(const std::string& name, const std::string& content, std::int64_t nSec) {
        const int file =
            ::openat(fd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (file < 0 ||
            ::write(file, content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
            std::abort();
        }
        const struct timespec times[2] = {{nSec, 0}, {nSec, 0}};
        ::futimens(file, times);
        ::close(file);
    }
    void Symlink(const std::string& name, const std::string& target) {
        ::symlinkat(target.c_str(), fd, name.c_str());
        const struct timespec times[2] = {{nTime, 0}, {nTime, 0}};
        ::utimensat(fd, name.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    void Fifo(const std::string& name) {
        ::mkfifoat(fd, name.c_str(), 0644);
        const struct timespec times[2] = {{nTime, 0}, {nTime, 0}};
        ::utimensat(fd, name.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    std::size_t Depth() const { return listName.size(); }

private:
    std::string strRoot;
    std::int64_t nTime;
    int fd = -1;
    std::vector<std::string> listName; // the folders gone into, from the root down
};

// Every entry below root, one line each in name order, parents first: its path from root,
// its type, permission bits, size, mtime and content (a symlink: its target). An mtime from
// nRecent (seconds since 1970) on is written "recent": the time a folder changed in a run.
inline std::string DumpDisk(const std::string& root, std::int64_t nRecent) {
    std::string out;
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return "(missing)\n";
    }
    struct Level {
        std::vector<std::string> listSub;
        std::size_t next = 0;
        std::string strPath;
    };
    const auto read = [&out, nRecent](int folder, const std::string& path) {
        Level level;
        level.strPath = path;
        for (const std::string& name : detail::Names(folder)) {
            struct stat st {};
            ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW);
            char head[160];
            if (st.st_mtim.tv_sec >= nRecent) {
                std::snprintf(head, sizeof head, "\t%o\t%lld\trecent\t", st.st_mode,
                              static_cast<long long>(st.st_size));
            } else {
                std::snprintf(head, sizeof head, "\t%o\t%lld\t%lld.%09ld\t", st.st_mode,
                              static_cast<long long>(st.st_size),
                              static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec);
            }
            std::string content;
            if (S_ISDIR(st.st_mode)) {
                level.listSub.push_back(name);
                content = "(folder)";
            } else if (S_ISLNK(st.st_mode)) {
                content.resize(4096);
                const ssize_t n = ::readlinkat(folder, name.c_str(), content.data(), 4096);
                content.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
            } else if (S_ISREG(st.st_mode)) {
                const int file = ::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC);
                content.resize(static_cast<std::size_t>(st.st_size));
                const ssize_t n = ::read(file, content.data(), content.size());
                content.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
                ::close(file);
            }
            out += path + name + head + content + "\n";
        }
        return level;
    };
    std::vector<Level> stack{read(fd, "")};
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.next == level.listSub.size()) {
            stack.pop_back();
            if (!stack.empty()) {
                fd = detail::OpenUp(fd);
            }
            continue;
        }
        const std::string name = level.listSub[level.next++];
        const std::string path = level.strPath + name + "/";
        fd = detail::OpenDown(fd, name);
        stack.push_back(read(fd, path));
    }
    ::close(fd);
    return out;
}

// Removes root and everything below it.
inline void RemoveTree(const std::string& root) {
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        ::unlink(root.c_str());
        return;
    }
    struct Level {
        std::vector<std::string> listSub;
        std::size_t next = 0;
    };
    const auto read = [](int folder) {
        Level level;
        for (const std::string& name : detail::Names(folder)) {
            if (detail::IsFolderAt(folder, name)) {
                level.listSub.push_back(name);
            } else {
                ::unlinkat(folder, name.c_str(), 0);
            }
        }
        return level;
    };
    std::vector<Level> stack{read(fd)};
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.next == level.listSub.size()) {
            stack.pop_back();
            if (!stack.empty()) {
                fd = detail::OpenUp(fd);
                Level& parent = stack.back();
                ::unlinkat(fd, parent.listSub[parent.next - 1].c_str(), AT_REMOVEDIR);
            }
            continue;
        }
        fd = detail::OpenDown(fd, level.listSub[level.next++]);
        stack.push_back(read(fd));
    }
    ::close(fd);
    ::rmdir(root.c_str());
}

} // namespace gentree
