#pragma once

#include "FolderNames.h"

#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// What a copy leaves in a folder, for comparing two copies of one source: per path below the
// root, the kind, the permission bits, the last-write time to the nanosecond and the contents
// of a file or the target of a symlink. Read through handles, so trees deeper than the longest
// path are fine.
namespace treesnapshot {

inline std::string ReadAllAt(int folder, const char* name) {
    std::string out;
    const int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return "(unreadable)";
    }
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

inline void SnapshotAt(int folder, const std::string& prefix,
                       std::map<std::string, std::string>& out) {
    const std::optional<std::vector<std::string>> names = FolderNamesAt(folder);
    if (!names) {
        out[prefix + "(unreadable)"] = "";
        return;
    }
    for (const std::string& name : *names) {
        struct stat st;
        if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;
        }
        std::string value = std::to_string(st.st_mode & 07777) + " " +
                            std::to_string(st.st_mtim.tv_sec) + "." +
                            std::to_string(st.st_mtim.tv_nsec) + " ";
        const std::string path = prefix + name;
        if (S_ISDIR(st.st_mode)) {
            const int sub = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
            if (sub >= 0) {
                SnapshotAt(sub, path + "/", out);
                ::close(sub);
            }
            value = "folder " + value;
        } else if (S_ISLNK(st.st_mode)) {
            std::string target(4096, '\0');
            const ssize_t n = ::readlinkat(folder, name.c_str(), target.data(), target.size());
            target.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
            value = "link -> " + target; // a symlink's own bits and times vary by system
        } else {
            value = "file " + value + ReadAllAt(folder, name.c_str());
        }
        out[path] = value;
    }
}

// Every entry below root (not root itself), keyed by its path relative to root.
inline std::map<std::string, std::string> SnapshotTree(const std::string& root) {
    std::map<std::string, std::string> out;
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        out["(missing)"] = "";
        return out;
    }
    SnapshotAt(fd, "", out);
    ::close(fd);
    return out;
}

} // namespace treesnapshot
