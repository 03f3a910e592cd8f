#include "platform/AtomicFile.h"

#include "platform/Paths.h"
#include "platform/UniqueFd.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

mode_t CurrentUmask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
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

FsResult NotRegular(const std::string& path, mode_t mode) {
    if (S_ISDIR(mode)) {
        return FsResult::Failed("cannot read", path, EISDIR);
    }
    FsResult result = FsResult::Failed("cannot read", path, EINVAL);
    result.strDetail = std::string(FileKindText(mode)) + ", not a regular file";
    return result;
}

// Nothing at path, as the system said of a look or an open.
FsResult Missing(const std::string& path, int code) {
    return FsResult::Error(code, path);
}

} // namespace

bool IsMissingFile(const FsResult& result) {
    return result.strAction.empty() && (result.nCode == ENOENT || result.nCode == ENOTDIR);
}

FsResult CheckRegularFile(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        const int code = errno;
        if (code == ENOENT || code == ENOTDIR) {
            return Missing(path, code);
        }
        // What is there cannot be told (a folder on the way that may not be searched): the
        // read itself then says why it fails.
        return FsResult::Success();
    }
    if (!S_ISREG(st.st_mode)) {
        return NotRegular(path, st.st_mode);
    }
    return FsResult::Success();
}

FsResultOr<std::string> ReadWholeFile(const std::string& path) {
    // Look before opening: opening a device can have effects of its own.
    if (FsResult looked = CheckRegularFile(path); !looked) {
        return looked;
    }
    // Non-blocking, because the file may have been swapped for a FIFO since the look.
    const CUniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.IsOpen()) {
        const int code = errno;
        if (code == ENOENT || code == ENOTDIR) {
            return Missing(path, code);
        }
        return FsResult::Failed("cannot open", path, code);
    }
    struct stat st {};
    if (fstat(fd.Get(), &st) != 0) {
        return FsResult::Failed("cannot read", path, errno);
    }
    if (!S_ISREG(st.st_mode)) {
        return NotRegular(path, st.st_mode);
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return FsResult::Failed("cannot read", path, errno);
        }
        if (n == 0) {
            return text;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

namespace {

// Writes text into a new file made from the pattern temp (its name then) in folder, with the
// permission bits mode, flushed to the disk with ToDisk. On failure nothing of it is left.
FsResult WriteTempFile(std::string& temp, const std::string& folder, mode_t mode,
                       const std::string& text, FlushMode flush) {
    CUniqueFd fd(mkstemp(temp.data()));
    if (!fd.IsOpen()) {
        return FsResult::Failed("cannot create a file in", folder, errno);
    }
    auto fail = [&](const char* what, int code) {
        fd.Close();
        unlink(temp.c_str());
        return FsResult::Failed(what, temp, code);
    };
    if (fchmod(fd.Get(), mode) != 0) {
        return fail("cannot set the permissions of", errno);
    }
    if (!WriteAll(fd, text)) {
        return fail("cannot write", errno);
    }
    if (flush == FlushMode::ToDisk && fsync(fd.Get()) != 0) {
        return fail("cannot flush", errno);
    }
    if (const int code = fd.Close(); code != 0) {
        unlink(temp.c_str());
        return FsResult::Failed("cannot write", temp, code);
    }
    return FsResult::Success();
}

// Makes a rename in folder durable; a failure here leaves a complete file either way.
void FlushFolder(const std::string& folder) {
    const CUniqueFd dirFd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd.IsOpen()) {
        fsync(dirFd.Get());
    }
}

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

FsResult WriteFileAtomically(const std::string& path, const std::string& text) {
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
            return FsResult::Failed("cannot write", target, EISDIR);
        }
        mode = st.st_mode & 07777;
    }

    const std::string folder = GetParentPath(target);
    std::string temp = JoinPath(folder, "." + GetFileName(target) + ".XXXXXX");
    if (FsResult written = WriteTempFile(temp, folder, mode, text, FlushMode::ToDisk); !written) {
        return written;
    }
    if (rename(temp.c_str(), target.c_str()) != 0) {
        const int code = errno;
        unlink(temp.c_str());
        return FsResult::Failed("cannot replace", target, code);
    }
    FlushFolder(GetParentPath(target));
    return FsResult::Success();
}

FsResultOr<NewFileResult> WriteNewFileAtomically(const std::string& path, const std::string& text,
                                                 unsigned nMode, FlushMode flush) {
    const std::string folder = GetParentPath(path);
    std::string temp = JoinPath(folder, "." + GetFileName(path) + ".XXXXXX");
    if (FsResult written =
            WriteTempFile(temp, folder, static_cast<mode_t>(nMode & 07777), text, flush);
        !written) {
        return written;
    }
    if (const int code = RenameNoReplace(temp, path); code != 0) {
        unlink(temp.c_str());
        if (code == EEXIST) {
            return NewFileResult::Exists;
        }
        return FsResult::Failed("cannot create", path, code);
    }
    if (flush == FlushMode::ToDisk) {
        FlushFolder(folder);
    }
    return NewFileResult::Written;
}
