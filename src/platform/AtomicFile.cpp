#include "platform/AtomicFile.h"

#include "platform/Paths.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void SetError(std::string* error, const std::string& what, const std::string& path, int code) {
    if (error != nullptr) {
        *error = what + " " + path + ": " + std::strerror(code);
    }
}

mode_t CurrentUmask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

bool WriteAll(int fd, const std::string& text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

const char* FileKindText(mode_t mode) {
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "a device";
    }
    return "a special file";
}

void SetNotRegular(std::string* error, const std::string& path, mode_t mode) {
    if (error == nullptr) {
        return;
    }
    if (S_ISDIR(mode)) {
        SetError(error, "cannot read", path, EISDIR);
    } else {
        *error = "cannot read " + path + ": " + FileKindText(mode) + ", not a regular file";
    }
}

} // namespace

ReadFileResult CheckRegularFile(const std::string& path, std::string* error) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        const int code = errno;
        if (code == ENOENT || code == ENOTDIR) {
            return ReadFileResult::Missing;
        }
        // What is there cannot be told (a folder on the way that may not be searched): the
        // read itself then says why it fails.
        return ReadFileResult::Ok;
    }
    if (!S_ISREG(st.st_mode)) {
        SetNotRegular(error, path, st.st_mode);
        return ReadFileResult::Failed;
    }
    return ReadFileResult::Ok;
}

ReadFileResult ReadWholeFile(const std::string& path, std::string& text, std::string* error) {
    text.clear();
    // Look before opening: opening a device can have effects of its own.
    const ReadFileResult kind = CheckRegularFile(path, error);
    if (kind != ReadFileResult::Ok) {
        return kind;
    }
    // Non-blocking, because the file may have been swapped for a FIFO since the look.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        const int code = errno;
        if (code == ENOENT || code == ENOTDIR) {
            return ReadFileResult::Missing;
        }
        SetError(error, "cannot open", path, code);
        return ReadFileResult::Failed;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        const int code = errno;
        close(fd);
        SetError(error, "cannot read", path, code);
        return ReadFileResult::Failed;
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        SetNotRegular(error, path, st.st_mode);
        return ReadFileResult::Failed;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int code = errno;
            close(fd);
            text.clear();
            SetError(error, "cannot read", path, code);
            return ReadFileResult::Failed;
        }
        if (n == 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return ReadFileResult::Ok;
}

bool WriteFileAtomically(const std::string& path, const std::string& text, std::string* error) {
    std::string target = path;
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // Replace the file the link points to, not the link itself.
        char resolved[PATH_MAX];
        if (realpath(path.c_str(), resolved) != nullptr) {
            target = resolved;
        }
    }

    mode_t mode = 0666 & ~CurrentUmask();
    if (stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            SetError(error, "cannot write", target, EISDIR);
            return false;
        }
        mode = st.st_mode & 07777;
    }

    std::string temp = JoinPath(GetParentPath(target), "." + GetFileName(target) + ".XXXXXX");
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        SetError(error, "cannot create a file in", GetParentPath(target), errno);
        return false;
    }
    auto fail = [&](const char* what, int code) {
        close(fd);
        unlink(temp.c_str());
        SetError(error, what, temp, code);
        return false;
    };
    if (fchmod(fd, mode) != 0) {
        return fail("cannot set the permissions of", errno);
    }
    if (!WriteAll(fd, text)) {
        return fail("cannot write", errno);
    }
    if (fsync(fd) != 0) {
        return fail("cannot flush", errno);
    }
    if (close(fd) != 0) {
        const int code = errno;
        unlink(temp.c_str());
        SetError(error, "cannot write", temp, code);
        return false;
    }
    if (rename(temp.c_str(), target.c_str()) != 0) {
        const int code = errno;
        unlink(temp.c_str());
        SetError(error, "cannot replace", target, code);
        return false;
    }
    // Make the rename itself durable; a failure here leaves a complete file either way.
    const int dirFd = open(GetParentPath(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
    return true;
}

namespace {

// Gives temp the name path only where path is free. Where the file system cannot rename
// without replacing, a hard link does the same.
int RenameNoReplace(const std::string& temp, const std::string& path) {
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        return errno;
    }
    if (::link(temp.c_str(), path.c_str()) != 0) {
        return errno;
    }
    ::unlink(temp.c_str());
    return 0;
}

} // namespace

NewFileResult WriteNewFileAtomically(const std::string& path, const std::string& text,
                                     unsigned nMode, FlushMode flush, std::string* error) {
    const std::string folder = GetParentPath(path);
    std::string temp = JoinPath(folder, "." + GetFileName(path) + ".XXXXXX");
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        SetError(error, "cannot create a file in", folder, errno);
        return NewFileResult::Failed;
    }
    auto fail = [&](const char* what, int code) {
        close(fd);
        unlink(temp.c_str());
        SetError(error, what, temp, code);
        return NewFileResult::Failed;
    };
    if (fchmod(fd, static_cast<mode_t>(nMode & 07777)) != 0) {
        return fail("cannot set the permissions of", errno);
    }
    if (!WriteAll(fd, text)) {
        return fail("cannot write", errno);
    }
    if (flush == FlushMode::ToDisk && fsync(fd) != 0) {
        return fail("cannot flush", errno);
    }
    if (close(fd) != 0) {
        const int code = errno;
        unlink(temp.c_str());
        SetError(error, "cannot write", temp, code);
        return NewFileResult::Failed;
    }
    if (const int code = RenameNoReplace(temp, path); code != 0) {
        unlink(temp.c_str());
        if (code == EEXIST) {
            return NewFileResult::Exists;
        }
        SetError(error, "cannot create", path, code);
        return NewFileResult::Failed;
    }
    if (flush == FlushMode::ToDisk) {
        const int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd >= 0) {
            fsync(dirFd);
            close(dirFd);
        }
    }
    return NewFileResult::Written;
}
