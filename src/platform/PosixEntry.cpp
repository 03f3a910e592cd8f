#include "platform/PosixEntry.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>

FsStat FromStat(const struct stat& st) {
    FsStat out;
    if (S_ISREG(st.st_mode)) {
        out.type = FsType::File;
    } else if (S_ISDIR(st.st_mode)) {
        out.type = FsType::Folder;
    } else if (S_ISLNK(st.st_mode)) {
        out.type = FsType::Symlink;
    } else {
        out.type = FsType::Other;
    }
    out.nSize = static_cast<std::uint64_t>(st.st_size);
    out.nMtimeSec = st.st_mtim.tv_sec;
    out.nMtimeNsec = st.st_mtim.tv_nsec;
    out.nMode = st.st_mode & 07777;
    out.nDevice = st.st_dev;
    out.nInode = st.st_ino;
    out.nUid = st.st_uid;
    out.nGid = st.st_gid;
    out.nAtimeSec = st.st_atim.tv_sec;
    out.nAtimeNsec = st.st_atim.tv_nsec;
    out.nCtimeSec = st.st_ctim.tv_sec;
    out.nCtimeNsec = st.st_ctim.tv_nsec;
    return out;
}

// The process's umask, read without changing it: umask(2) can only set it, and for an
// instant would give files made meanwhile by other threads the wrong bits.
mode_t ProcessUmask() {
    static const mode_t mask = [] {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("Umask:", 0) == 0) {
                return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
            }
        }
        // Without /proc: set and put back, with a mask that only ever makes files more private.
        const mode_t old = ::umask(077);
        ::umask(old);
        return old;
    }();
    return mask;
}

// Any change of the file shows in its ctime, also a rewrite whose mtime was put back.
bool SameStat(const struct stat& a, const struct stat& b) {
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
           a.st_ctim.tv_nsec == b.st_ctim.tv_nsec && a.st_ino == b.st_ino && a.st_dev == b.st_dev;
}

// Where the kernel looks up an entry a copy or a comparison reads: its one name relative to
// its open folder, or its whole path.
int EntryDir(const FsSource& entry) {
    return entry.folder.IsOpen() ? entry.folder.Get() : AT_FDCWD;
}

const char* EntryName(const FsSource& entry) {
    return entry.folder.IsOpen() ? entry.name.c_str() : entry.path.c_str();
}
