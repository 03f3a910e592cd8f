#include "platform/PosixFileSystem.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::string_view kTempPrefix = ".~quillfen-";
constexpr std::string_view kTempSuffix = ".tmp";
// Large enough to keep system calls few, small enough that an abort is seen at once.
constexpr std::size_t kCopyBlock = 8 << 20;
constexpr std::size_t kBufferSize = 1 << 20;
// A temporary name can be taken by what a killed run with the same process id left behind.
constexpr int kNameRetries = 8;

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
    return out;
}

// Closes a descriptor on every way out.
class Fd {
public:
    explicit Fd(int fdOwned = -1) : fd(fdOwned) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    int Get() const { return fd; }
    int Release() {
        int out = fd;
        fd = -1;
        return out;
    }

private:
    int fd;
};

bool IsFallbackError(int code) {
    return code == EXDEV || code == EINVAL || code == ENOSYS || code == EOPNOTSUPP || code == EPERM;
}

std::string ParentOf(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    if (slash == 0) {
        return "/";
    }
    return path.substr(0, slash);
}

} // namespace

IFileSystem::~IFileSystem() = default;

std::string FsResult::Message() const {
    std::string text = strPath;
    text += ": ";
    text += strDetail.empty() ? std::string(std::strerror(nCode)) : strDetail;
    return text;
}

bool IsTempName(std::string_view name) {
    return name.size() > kTempPrefix.size() + kTempSuffix.size() && name.starts_with(kTempPrefix) &&
           name.ends_with(kTempSuffix);
}

std::string MakeTempName() {
    static std::atomic<unsigned long> counter{0};
    static const long pid = static_cast<long>(::getpid());
    std::string name(kTempPrefix);
    name += std::to_string(pid);
    name += '-';
    name += std::to_string(++counter);
    name += kTempSuffix;
    return name;
}

IFileSystem& GetPosixFileSystem() {
    static PosixFileSystem fs;
    return fs;
}

FsResult PosixFileSystem::OpenFolder(const std::string& path, FsHandle& out) {
    out = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (out < 0) {
        out = kNoHandle;
        return FsResult::Error(errno, path);
    }
    return FsResult::Success();
}

FsResult PosixFileSystem::OpenFolderAt(FsHandle parent, const std::string& name, FsHandle& out) {
    out = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (out < 0) {
        out = kNoHandle;
        return FsResult::Error(errno, name);
    }
    return FsResult::Success();
}

void PosixFileSystem::CloseFolder(FsHandle handle) {
    if (handle >= 0) {
        ::close(handle);
    }
}

FsResult PosixFileSystem::ReadFolder(FsHandle folder, std::vector<FsDirEntry>& entries) {
    int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return FsResult::Error(errno, ".");
    }
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        int code = errno;
        ::close(fd);
        return FsResult::Error(code, ".");
    }
    FsResult result;
    for (;;) {
        errno = 0;
        struct dirent* d = ::readdir(dir);
        if (!d) {
            if (errno != 0) {
                result = FsResult::Error(errno, ".");
            }
            break;
        }
        const char* name = d->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) {
            continue;
        }
        struct stat st;
        if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // Gone since it was listed: as if it had not been there.
            if (errno != ENOENT && result.Ok()) {
                result = FsResult::Error(errno, name);
            }
            continue;
        }
        entries.push_back(FsDirEntry{name, FromStat(st)});
    }
    ::closedir(dir);
    return result;
}

FsResult PosixFileSystem::StatPath(const std::string& path, FsStat& out) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            out = FsStat{};
            return FsResult::Success();
        }
        return FsResult::Error(errno, path);
    }
    out = FromStat(st);
    return FsResult::Success();
}

FsResult PosixFileSystem::StatAt(FsHandle parent, const std::string& name, FsStat& out) {
    struct stat st;
    if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) {
            out = FsStat{};
            return FsResult::Success();
        }
        return FsResult::Error(errno, name);
    }
    out = FromStat(st);
    return FsResult::Success();
}

FsResult PosixFileSystem::MakeFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) != 0) {
        return FsResult::Error(errno, path);
    }
    return FsResult::Success();
}

FsResult PosixFileSystem::MakeFolderAt(FsHandle parent, const std::string& name) {
    if (::mkdirat(parent, name.c_str(), 0777) != 0) {
        return FsResult::Error(errno, name);
    }
    return FsResult::Success();
}

ssize_t PosixFileSystem::CopyRange(int in, off_t* offIn, int out, off_t* offOut,
                                   std::size_t length) {
    return ::copy_file_range(in, offIn, out, offOut, length, 0);
}

namespace {

// Copies [offset, end) of in to the same place in out: the kernel copy first, read/write when
// the kernel copy copies nothing or is not possible between these two files.
// The kernel copy, its fallback to read/write, EINTR and the abort test are one loop, so that
// every way of copying a block keeps the same offsets and checks.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
int CopySegment(PosixFileSystem& fs,
                ssize_t (PosixFileSystem::*copyRange)(int, off_t*, int, off_t*, std::size_t),
                int in, int out, off_t offset, off_t end, bool& bKernel,
                const FsAbortTest& isAborted, std::vector<char>& buffer) {
    while (offset < end) {
        if (isAborted && isAborted(offset)) {
            return ECANCELED;
        }
        std::size_t want = static_cast<std::size_t>(end - offset);
        if (bKernel) {
            if (want > kCopyBlock) {
                want = kCopyBlock;
            }
            off_t inPos = offset;
            off_t outPos = offset;
            ssize_t done = (fs.*copyRange)(in, &inPos, out, &outPos, want);
            if (done > 0) {
                offset += done;
                continue;
            }
            if (done < 0 && errno == EINTR) {
                continue;
            }
            if (done < 0 && !IsFallbackError(errno)) {
                return errno;
            }
            // Nothing copied, or not supported here: read and write the rest ourselves.
            bKernel = false;
            continue;
        }
        if (buffer.empty()) {
            buffer.resize(kBufferSize);
        }
        if (want > buffer.size()) {
            want = buffer.size();
        }
        ssize_t got = ::pread(in, buffer.data(), want, offset);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (got == 0) {
            return ESTALE; // the source became shorter while it was read
        }
        ssize_t written = 0;
        while (written < got) {
            ssize_t w = ::pwrite(out, buffer.data() + written,
                                 static_cast<std::size_t>(got - written), offset + written);
            if (w < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return errno;
            }
            written += w;
        }
        offset += got;
    }
    return 0;
}

// Copies the data of a regular file, skipping holes so that sparse files stay sparse and
// cheap; the size is set at the end, which restores a trailing hole.
int CopyData(PosixFileSystem& fs,
             ssize_t (PosixFileSystem::*copyRange)(int, off_t*, int, off_t*, std::size_t), int in,
             int out, const struct stat& st, const FsAbortTest& isAborted) {
    const off_t size = st.st_size;
    bool bKernel = true;
    // Only a file that occupies fewer blocks than its size can have holes.
    bool bHoles = static_cast<off_t>(st.st_blocks) * 512 < size;
    std::vector<char> buffer;
    off_t offset = 0;
    while (offset < size) {
        off_t data = offset;
        off_t hole = size;
        if (bHoles) {
            data = ::lseek(in, offset, SEEK_DATA);
            if (data < 0) {
                if (errno == ENXIO) {
                    break; // only a hole up to the end
                }
                bHoles = false;
                data = offset;
            } else {
                hole = ::lseek(in, data, SEEK_HOLE);
                if (hole < 0 || hole > size) {
                    hole = size;
                }
            }
        }
        if (data >= size) {
            break;
        }
        int code = CopySegment(fs, copyRange, in, out, data, hole, bKernel, isAborted, buffer);
        if (code != 0) {
            return code;
        }
        offset = hole;
    }
    if (offset < size && ::ftruncate(out, size) != 0) {
        return errno;
    }
    return 0;
}

bool SameStat(const struct stat& a, const struct stat& b) {
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ino == b.st_ino && a.st_dev == b.st_dev;
}

} // namespace

// One sequence of checked system calls whose every way out removes the temporary file; split
// into pieces, the order of the checks against the source would no longer be visible.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
FsResult PosixFileSystem::CopyFileTo(const FsSource& source, FsHandle destFolder,
                                     const std::string& destName, const FsAbortTest& isAborted,
                                     const std::function<void()>& beforeReplace) {
    const std::string& sourcePath = source.path;
    // Relative to the open source folder the kernel looks up one name, not the whole path.
    const int sourceDir = source.folder == kNoHandle ? AT_FDCWD : source.folder;
    const char* sourceName = source.folder == kNoHandle ? source.path.c_str() : source.name.c_str();
    struct stat before;
    if (::fstatat(sourceDir, sourceName, &before, AT_SYMLINK_NOFOLLOW) != 0) {
        return FsResult::Error(errno, sourcePath);
    }
    std::string temp = MakeTempName();
    auto fail = [&](int code, const std::string& path) {
        ::unlinkat(destFolder, temp.c_str(), 0);
        return FsResult::Error(code, path);
    };
    const struct timespec times[2] = {before.st_atim, before.st_mtim};

    if (S_ISLNK(before.st_mode)) {
        std::string target(static_cast<std::size_t>(before.st_size) + 1, '\0');
        ssize_t length = ::readlinkat(sourceDir, sourceName, target.data(), target.size());
        if (length < 0) {
            return FsResult::Error(errno, sourcePath);
        }
        if (static_cast<std::size_t>(length) >= target.size()) {
            return FsResult::Error(ESTALE, sourcePath); // changed since lstat
        }
        target.resize(static_cast<std::size_t>(length));
        int made = ::symlinkat(target.c_str(), destFolder, temp.c_str());
        for (int retry = 0; made != 0 && errno == EEXIST && retry < kNameRetries; ++retry) {
            temp = MakeTempName();
            made = ::symlinkat(target.c_str(), destFolder, temp.c_str());
        }
        if (made != 0) {
            return FsResult::Error(errno, destName);
        }
        if (::utimensat(destFolder, temp.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
            return fail(errno, destName);
        }
    } else if (S_ISREG(before.st_mode)) {
        // O_NONBLOCK: should the name have become a FIFO since lstat, opening it must not hang.
        Fd in(::openat(sourceDir, sourceName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        if (in.Get() < 0) {
            return FsResult::Error(errno, sourcePath);
        }
        struct stat opened;
        if (::fstat(in.Get(), &opened) != 0) {
            return FsResult::Error(errno, sourcePath);
        }
        if (!S_ISREG(opened.st_mode) || !SameStat(before, opened)) {
            return FsResult::Error(ESTALE, sourcePath);
        }
        constexpr int kCreate = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
        int outFd = ::openat(destFolder, temp.c_str(), kCreate, 0600);
        for (int retry = 0; outFd < 0 && errno == EEXIST && retry < kNameRetries; ++retry) {
            temp = MakeTempName();
            outFd = ::openat(destFolder, temp.c_str(), kCreate, 0600);
        }
        Fd out(outFd);
        if (out.Get() < 0) {
            return FsResult::Error(errno, destName);
        }
        int code =
            CopyData(*this, &PosixFileSystem::CopyRange, in.Get(), out.Get(), opened, isAborted);
        if (code != 0) {
            return fail(code, code == ECANCELED || code == ESTALE ? sourcePath : destName);
        }
        struct stat after;
        if (::fstat(in.Get(), &after) != 0 || !SameStat(opened, after)) {
            return fail(ESTALE, sourcePath); // written to while we read it
        }
        if (::fchmod(out.Get(), opened.st_mode & 07777) != 0 || ::futimens(out.Get(), times) != 0) {
            return fail(errno, destName);
        }
        if (::close(out.Release()) != 0) {
            return fail(errno, destName);
        }
    } else {
        return FsResult::Error(EINVAL, sourcePath);
    }

    if (isAborted && isAborted(S_ISREG(before.st_mode) ? before.st_size : 0)) {
        return fail(ECANCELED, sourcePath);
    }
    if (beforeReplace) {
        beforeReplace();
    }
    if (::renameat(destFolder, temp.c_str(), destFolder, destName.c_str()) != 0) {
        return fail(errno, destName);
    }
    return FsResult::Success();
}

FsResult PosixFileSystem::RemoveFileAt(FsHandle parent, const std::string& name) {
    if (::unlinkat(parent, name.c_str(), 0) != 0) {
        return FsResult::Error(errno, name);
    }
    return FsResult::Success();
}

FsResult PosixFileSystem::RemoveFolderAt(FsHandle parent, const std::string& name) {
    if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0) {
        return FsResult::Error(errno, name);
    }
    return FsResult::Success();
}

FsResult PosixFileSystem::TrashFileAt(FsHandle parent, const std::string& name,
                                      const std::string& fullPath) {
    // The trash works on paths. Make sure the path still names the very entry that the
    // folder handle reaches, so that a folder swapped for a symlink cannot redirect it.
    struct stat viaHandle;
    struct stat viaPath;
    struct stat folderViaHandle;
    struct stat folderViaPath;
    if (::fstatat(parent, name.c_str(), &viaHandle, AT_SYMLINK_NOFOLLOW) != 0) {
        return FsResult::Error(errno, fullPath);
    }
    if (S_ISDIR(viaHandle.st_mode)) {
        return FsResult::Error(EISDIR, fullPath);
    }
    if (::fstat(parent, &folderViaHandle) != 0 ||
        ::stat(ParentOf(fullPath).c_str(), &folderViaPath) != 0 ||
        ::lstat(fullPath.c_str(), &viaPath) != 0) {
        return FsResult::Error(errno, fullPath);
    }
    if (folderViaHandle.st_dev != folderViaPath.st_dev ||
        folderViaHandle.st_ino != folderViaPath.st_ino || viaHandle.st_dev != viaPath.st_dev ||
        viaHandle.st_ino != viaPath.st_ino) {
        return FsResult::Error(ESTALE, fullPath);
    }

    GFile* file = g_file_new_for_path(fullPath.c_str());
    GError* error = nullptr;
    gboolean ok = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (!ok) {
        FsResult result = FsResult::Error(EIO, fullPath);
        if (error) {
            result.strDetail = error->message;
            g_error_free(error);
        }
        return result;
    }
    return FsResult::Success();
}
