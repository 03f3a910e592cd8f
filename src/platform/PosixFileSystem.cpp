#include "platform/PosixFileSystem.h"
#include "platform/Translation.h"

#include "platform/FsModes.h"
#include "platform/FsProbe.h"

#include "platform/Paths.h"
#include "platform/PosixEntry.h"
#include "platform/UniqueFd.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// ".quillfen-tmp-", 16 hex digits of a random number, "-" and 8 hex digits of a check of
// them: a name no user file has by chance.
constexpr std::string_view kTempPrefix = ".quillfen-tmp-";
constexpr std::size_t kTempRandomDigits = 16;
constexpr std::size_t kTempCheckDigits = 8;
// A probe of the destination adds "-" and a few bytes of its own (see MakeTempName).
constexpr std::size_t kTempTailMax = 16;
// Large enough to keep system calls few, small enough that an abort is seen at once.
constexpr std::size_t kCopyBlock = 8 << 20;
constexpr std::size_t kBufferSize = 1 << 20;
// A temporary name can be taken by what a killed run with the same process id left behind.
constexpr int kNameRetries = 8;

// Only root may give a file another owner; everyone else's copies belong to themselves.
bool MayChangeOwners() {
    return ::geteuid() == 0;
}

// The permission bits a copy may carry: set-id bits only where its owner (and, for setgid,
// its group) is the source's, so that a copy never grants another user's rights.
mode_t GrantedMode(mode_t sourceMode, uid_t sourceUid, gid_t sourceGid, uid_t uid, gid_t gid) {
    mode_t mode = sourceMode & 07777;
    if (uid != sourceUid) {
        mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
    } else if (gid != sourceGid) {
        mode &= ~static_cast<mode_t>(S_ISGID);
    }
    return mode;
}

// Gives a regular file's copy fd its owner (when the run may change owners) and permission
// bits: the source's, or, from a file system that keeps none, those of the file it replaces
// and else the run's own with the defaults under the umask. 0 or an errno value.
int GiveOwnerAndMode(const CUniqueFd& fd, const struct stat& source, FsModes eModes,
                     FsHandle destFolder, const std::string& destName) {
    struct stat from = source;
    bool bOwner = MayChangeOwners();
    if (eModes == FsModes::None) {
        struct stat old;
        if (::fstatat(destFolder.Get(), destName.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(old.st_mode)) {
            from = old;
        } else {
            bOwner = false;
            from.st_mode = 0666 & ~ProcessUmask();
        }
    }
    if (bOwner) {
        (void)::fchown(fd.Get(), from.st_uid, from.st_gid);
    }
    struct stat copy;
    if (::fstat(fd.Get(), &copy) != 0) {
        return errno;
    }
    const mode_t mode =
        GrantedMode(from.st_mode, from.st_uid, from.st_gid, copy.st_uid, copy.st_gid);
    // Drives and shares that keep no permission bits say so; the data is kept.
    if (::fchmod(fd.Get(), mode) != 0 && !IsRefusedMetadata(errno)) {
        return errno;
    }
    return 0;
}

std::uint32_t TempCheck(std::string_view random) {
    std::uint32_t hash = 2166136261u; // FNV-1a over the random digits and a fixed word
    for (char c : std::string_view("quillfen")) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    }
    for (char c : random) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    }
    return hash;
}

// Drives that fold letter case (or show names in upper case) may hand a temporary name back
// spelt otherwise; it is still the engine's.
bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        x = x >= 'A' && x <= 'Z' ? static_cast<char>(x - 'A' + 'a') : x;
        y = y >= 'A' && y <= 'Z' ? static_cast<char>(y - 'A' + 'a') : y;
        if (x != y) {
            return false;
        }
    }
    return true;
}

std::string Hex(std::uint64_t value, std::size_t digits) {
    std::string out(digits, '0');
    for (std::size_t i = digits; i-- > 0;) {
        out[i] = "0123456789abcdef"[value & 15];
        value >>= 4;
    }
    return out;
}

bool IsFallbackError(int code) {
    return code == EXDEV || code == EINVAL || code == ENOSYS || code == EOPNOTSUPP || code == EPERM;
}

} // namespace

IFileSystem::~IFileSystem() = default;

FsResult IFileSystem::RenameAt(FsHandle, const std::string& from, const std::string&) {
    return FsResult::Error(ENOSYS, from);
}

void IFileSystem::CopyFilesTo(FsHandle destFolder, std::vector<FsCopy>& copies) {
    bool bStopped = false;
    for (FsCopy& copy : copies) {
        copy.result = bStopped ? FsResult::Error(ECANCELED, copy.source.path)
                               : CopyFileTo(copy.source, destFolder, copy.destName, copy.isAborted,
                                            copy.beforeReplace);
        bStopped = bStopped || copy.result.nCode == ECANCELED;
    }
}

FsResult IFileSystem::MoveAt(FsHandle, const std::string& fromName, FsHandle, const std::string&) {
    return FsResult::Error(ENOSYS, fromName);
}

FsResult IFileSystem::WriteFileAt(FsHandle, const std::string& name, const std::string&) {
    return FsResult::Error(ENOSYS, name);
}

FsResultOr<std::string> IFileSystem::ReadFileAt(FsHandle, const std::string& name) {
    return FsResult::Error(ENOSYS, name);
}

FsResultOr<std::string> IFileSystem::ReadLinkAt(FsHandle, const std::string& name) {
    return FsResult::Error(ENOSYS, name);
}

FsModes IFileSystem::ModesOf(FsHandle) {
    return FsModes::Kept;
}

FsResult IFileSystem::FlushEarly(FsHandle) {
    return FsResult::Success();
}

namespace {

// A name the folder refused although a temporary name was just made there.
bool IsRefusedName(int code) {
    return code == EINVAL || code == EILSEQ || code == ENOENT || code == EPERM;
}

FsResult Refused(int code, const std::string& path, FsRefusal refusal) {
    FsResult result = FsResult::Error(code, path);
    result.eRefusal = refusal;
    return result;
}

// Some FAT drivers give a renamed file the current time; such a copy would lose the source's
// time, so it is set once more by name (never through a symlink). Times within the coarsest
// step a file system keeps (2 s) are as good as the same.
void RestampAfterRename(FsHandle folder, const std::string& name, const struct timespec& wanted,
                        const struct timespec (&times)[2]) {
    struct stat placed;
    if (::fstatat(folder.Get(), name.c_str(), &placed, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(placed.st_mode)) {
        return;
    }
    const long long distance = static_cast<long long>(placed.st_mtim.tv_sec) - wanted.tv_sec;
    if (distance > 2 || distance < -2) {
        ::utimensat(folder.Get(), name.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
}

} // namespace

bool IsTempName(std::string_view name) {
    constexpr std::size_t nBase = kTempPrefix.size() + kTempRandomDigits + 1 + kTempCheckDigits;
    if (name.size() < nBase ||
        !SameIgnoringAsciiCase(name.substr(0, kTempPrefix.size()), kTempPrefix)) {
        return false;
    }
    // A probe's tail may come back in another case or otherwise spelt; only its length counts.
    if (name.size() > nBase && (name[nBase] != '-' || name.size() - nBase - 1 > kTempTailMax)) {
        return false;
    }
    if (name[kTempPrefix.size() + kTempRandomDigits] != '-') {
        return false;
    }
    std::string random(name.substr(kTempPrefix.size(), kTempRandomDigits));
    for (char& c : random) {
        if (c >= 'A' && c <= 'F') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    const std::string_view check =
        name.substr(kTempPrefix.size() + kTempRandomDigits + 1, kTempCheckDigits);
    return SameIgnoringAsciiCase(check, Hex(TempCheck(random), kTempCheckDigits));
}

std::string MakeTempName(std::string_view tail) {
    static std::atomic<std::uint64_t> counter{0};
    static const std::uint64_t seed = [] {
        std::random_device device;
        return (static_cast<std::uint64_t>(device()) << 32) ^ device() ^
               static_cast<std::uint64_t>(::getpid());
    }();
    // splitmix64 of seed and counter: distinct within the process, unpredictable across.
    std::uint64_t z = seed + 0x9e3779b97f4a7c15ULL * (++counter);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    z ^= z >> 31;
    const std::string random = Hex(z, kTempRandomDigits);
    std::string name(kTempPrefix);
    name += random;
    name += '-';
    name += Hex(TempCheck(random), kTempCheckDigits);
    if (!tail.empty()) {
        name += '-';
        name += tail;
    }
    return name;
}

IFileSystem& GetPosixFileSystem() {
    static PosixFileSystem fs;
    return fs;
}

FsResultOr<CFolderHandle> PosixFileSystem::OpenFolder(const std::string& path) {
    CUniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.IsOpen()) {
        return FsResult::Error(errno, path);
    }
    return CFolderHandle(std::move(fd));
}

FsResultOr<CFolderHandle> PosixFileSystem::OpenFolderAt(FsHandle parent, const std::string& name) {
    CUniqueFd fd(
        ::openat(parent.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.IsOpen()) {
        return FsResult::Error(errno, name);
    }
    return CFolderHandle(std::move(fd));
}

// Read straight from the folder's own handle, from its start: no second descriptor per folder
// (a scan reads tens of thousands of folders, from several threads at once).
FsListing PosixFileSystem::ReadFolder(FsHandle folder) {
    FsListing listing;
    if (::lseek(folder.Get(), 0, SEEK_SET) < 0) {
        listing.result = FsResult::Error(errno, ".");
        return listing;
    }
    alignas(struct dirent64) char buffer[32768];
    FsResult& result = listing.result;
    std::vector<FsDirEntry>& entries = listing.entries;
    for (;;) {
        const ssize_t nRead = ::getdents64(folder.Get(), buffer, sizeof buffer);
        if (nRead < 0 && errno == EINTR) {
            continue;
        }
        if (nRead < 0) {
            result = FsResult::Error(errno, ".");
            break;
        }
        if (nRead == 0) {
            break;
        }
        for (ssize_t pos = 0; pos < nRead;) {
            const auto* d = reinterpret_cast<const struct dirent64*>(buffer + pos);
            pos += d->d_reclen;
            const char* name = d->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) {
                continue;
            }
            struct stat st;
            if (::fstatat(folder.Get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                // Gone since it was listed: as if it had not been there.
                if (errno != ENOENT && result.Ok()) {
                    result = FsResult::Error(errno, name);
                }
                continue;
            }
            entries.push_back(FsDirEntry{name, FromStat(st)});
        }
    }
    return listing;
}

FsResultOr<FsStat> PosixFileSystem::StatPath(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return FsStat{};
        }
        return FsResult::Error(errno, path);
    }
    return FromStat(st);
}

FsResultOr<FsStat> PosixFileSystem::StatAt(FsHandle parent, const std::string& name) {
    struct stat st;
    if (::fstatat(parent.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) {
            return FsStat{};
        }
        return FsResult::Error(errno, name);
    }
    return FromStat(st);
}

FsResult PosixFileSystem::MakeFolder(const std::string& path, std::uint32_t nMode) {
    if (::mkdir(path.c_str(), static_cast<mode_t>((nMode & 01777) | 0700)) != 0) {
        return FsResult::Error(errno, path);
    }
    return FsResult::Success();
}

FsResult PosixFileSystem::MakeFolderAt(FsHandle parent, const std::string& name,
                                       std::uint32_t nMode) {
    if (::mkdirat(parent.Get(), name.c_str(), static_cast<mode_t>((nMode & 01777) | 0700)) != 0) {
        const int code = errno;
        return Refused(code, name, IsRefusedName(code) ? FsRefusal::Name : FsRefusal::None);
    }
    return FsResult::Success();
}

FsResult PosixFileSystem::SetFolderAttributes(FsHandle folder, const FsStat& source) {
    if (MayChangeOwners()) {
        // Refused (a file system without owners): the folder stays ours, set-id bits go.
        (void)::fchown(folder.Get(), source.nUid, source.nGid);
    }
    struct stat now;
    if (::fstat(folder.Get(), &now) != 0) {
        return FsResult::Error(errno, ".");
    }
    const mode_t mode = GrantedMode(source.nMode, source.nUid, source.nGid, now.st_uid, now.st_gid);
    // Drives and shares that keep no permission bits or times say so; that is no failure.
    if (::fchmod(folder.Get(), mode) != 0 && !IsRefusedMetadata(errno)) {
        return FsResult::Error(errno, ".");
    }
    const struct timespec times[2] = {
        {static_cast<time_t>(source.nAtimeSec), static_cast<long>(source.nAtimeNsec)},
        {static_cast<time_t>(source.nMtimeSec), static_cast<long>(source.nMtimeNsec)}};
    if (::futimens(folder.Get(), times) != 0 && !IsRefusedMetadata(errno)) {
        return FsResult::Error(errno, ".");
    }
    return FsResult::Success();
}

FsModes PosixFileSystem::ModesOf(FsHandle folder) {
    return ModesOfFolder(folder);
}

FsResultOr<std::string> PosixFileSystem::RealPath(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) {
        return FsResult::Error(errno, path);
    }
    std::string out = resolved;
    std::free(resolved);
    return out;
}

FsResult PosixFileSystem::SyncFileSystem(FsHandle folder) {
    if (::syncfs(folder.Get()) != 0) {
        return FsResult::Error(errno, ".");
    }
    return FsResult::Success();
}

// syncfs as well: it hands the dirty data to the kernel's writeback threads at once (nothing
// else does that for a whole file system), where the kernel would wait for half a minute or
// more, and sync_file_range on each new file costs the copy more than it saves.
FsResult PosixFileSystem::FlushEarly(FsHandle folder) {
    return SyncFileSystem(folder);
}

FsResultOr<CUniqueFd> PosixFileSystem::OpenUnnamed(FsHandle folder) {
    CUniqueFd fd(::openat(folder.Get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (!fd.IsOpen()) {
        return FsResult::Error(errno, ".");
    }
    return fd;
}

int PosixFileSystem::FlushData(const CUniqueFd& file) {
    return ::fdatasync(file.Get()) == 0 ? 0 : errno;
}

ssize_t PosixFileSystem::CopyRange(const CUniqueFd& in, off_t* offIn, const CUniqueFd& out,
                                   off_t* offOut, std::size_t length) {
    return ::copy_file_range(in.Get(), offIn, out.Get(), offOut, length, 0);
}

namespace {

using CopyRangeFn = ssize_t (PosixFileSystem::*)(const CUniqueFd&, off_t*, const CUniqueFd&, off_t*,
                                                 std::size_t);

// The data of one regular file copied to another: the kernel copy first, read/write when the
// kernel copy copies nothing or is not possible between these two files. Every way of copying
// a block keeps the same offsets, and the abort test runs before each block.
class CDataCopy {
public:
    CDataCopy(PosixFileSystem& fs, CopyRangeFn copyRange, const CUniqueFd& in, const CUniqueFd& out,
              const FsAbortTest& isAborted)
        : m_fs(fs), m_copyRange(copyRange), m_in(in), m_out(out), m_isAborted(isAborted) {}

    // Copies the file whose fstat is st, skipping holes so that sparse files stay sparse and
    // cheap; the size is set at the end, which restores a trailing hole. 0 or an errno value.
    int Run(const struct stat& st) {
        const off_t size = st.st_size;
        // Only a file that occupies fewer blocks than its size can have holes.
        bool bHoles = static_cast<off_t>(st.st_blocks) * 512 < size;
        off_t offset = 0;
        while (offset < size) {
            off_t data = offset;
            off_t hole = size;
            if (bHoles && !FindData(offset, size, data, hole, bHoles)) {
                break; // only a hole up to the end
            }
            if (data >= size) {
                break;
            }
            if (const int code = Segment(data, hole); code != 0) {
                return code;
            }
            offset = hole;
        }
        if (offset < size && ::ftruncate(m_out.Get(), size) != 0) {
            return errno;
        }
        return 0;
    }

private:
    // The next stretch of data from offset, [data, hole); false when only a hole is left.
    // Where the file system cannot tell, bHoles goes off and everything is data.
    bool FindData(off_t offset, off_t size, off_t& data, off_t& hole, bool& bHoles) const {
        data = ::lseek(m_in.Get(), offset, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO) {
                return false;
            }
            bHoles = false;
            data = offset;
            return true;
        }
        hole = ::lseek(m_in.Get(), data, SEEK_HOLE);
        if (hole < 0 || hole > size) {
            hole = size;
        }
        return true;
    }

    // Copies [offset, end) of in to the same place in out; 0 or an errno value.
    int Segment(off_t offset, off_t end) {
        while (offset < end) {
            if (m_isAborted && m_isAborted(offset)) {
                return ECANCELED;
            }
            const auto want = static_cast<std::size_t>(end - offset);
            if (const int code =
                    m_bKernel ? KernelBlock(offset, want) : ReadWriteBlock(offset, want);
                code != 0) {
                return code;
            }
        }
        return 0;
    }

    // One block by the kernel copy; offset moves by what it copied. EINTR copies nothing and
    // is no failure; the kernel copy is given up for good when it copies nothing or is not
    // possible here. 0 or an errno value.
    int KernelBlock(off_t& offset, std::size_t want) {
        off_t inPos = offset;
        off_t outPos = offset;
        const ssize_t done =
            (m_fs.*m_copyRange)(m_in, &inPos, m_out, &outPos, std::min(want, kCopyBlock));
        if (done > 0) {
            offset += done;
            return 0;
        }
        if (done < 0 && errno == EINTR) {
            return 0;
        }
        if (done < 0 && !IsFallbackError(errno)) {
            return errno;
        }
        // Nothing copied, or not supported here: read and write the rest ourselves.
        m_bKernel = false;
        return 0;
    }

    // One block read and written; offset moves by it. EINTR of the read is no failure; a
    // source that became shorter while it was read is (ESTALE). 0 or an errno value.
    int ReadWriteBlock(off_t& offset, std::size_t want) {
        if (m_buffer.empty()) {
            m_buffer.resize(kBufferSize);
        }
        const ssize_t got =
            ::pread(m_in.Get(), m_buffer.data(), std::min(want, m_buffer.size()), offset);
        if (got < 0) {
            return errno == EINTR ? 0 : errno;
        }
        if (got == 0) {
            return ESTALE;
        }
        ssize_t written = 0;
        while (written < got) {
            const ssize_t w = ::pwrite(m_out.Get(), m_buffer.data() + written,
                                       static_cast<std::size_t>(got - written), offset + written);
            if (w < 0 && errno == EINTR) {
                continue;
            }
            if (w < 0) {
                return errno;
            }
            written += w;
        }
        offset += got;
        return 0;
    }

    PosixFileSystem& m_fs;
    CopyRangeFn m_copyRange;
    const CUniqueFd& m_in;
    const CUniqueFd& m_out;
    const FsAbortTest& m_isAborted;
    bool m_bKernel = true;
    std::vector<char> m_buffer;
};

// Set once a link of an unnamed temporary file failed here: named temporary files from then on.
std::atomic<bool> g_bNoUnnamedTemp{false};

bool IsNoTmpfileError(int code) {
    return code == EOPNOTSUPP || code == EISDIR || code == EINVAL || code == ENOENT ||
           code == ENOSYS;
}

// Failures of naming an unnamed file that a named temporary file would meet as well.
bool IsLinkFailure(int code) {
    return code == EEXIST || code == ENOSPC || code == EDQUOT || code == EIO;
}

// Gives the unnamed file fd the name temp inside folder: by the descriptor itself where the
// kernel lets us (root), else through its /proc link.
int LinkUnnamed(const CUniqueFd& fd, FsHandle folder, const std::string& temp) {
    // Without the privilege for AT_EMPTY_PATH every copy would try it in vain first.
    static std::atomic<bool> bNoEmptyPath{false};
    if (!bNoEmptyPath.load(std::memory_order_relaxed)) {
        if (::linkat(fd.Get(), "", folder.Get(), temp.c_str(), AT_EMPTY_PATH) == 0) {
            return 0;
        }
        if (errno == EEXIST) {
            return EEXIST;
        }
        if (errno == ENOENT) {
            bNoEmptyPath.store(true, std::memory_order_relaxed);
        }
    }
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd.Get());
    if (::linkat(AT_FDCWD, proc, folder.Get(), temp.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return 0;
    }
    return errno;
}

// The times a copy is given: the source's as the first look found them.
struct CopyTimes {
    struct timespec times[2];
    explicit CopyTimes(const struct stat& st) : times{st.st_atim, st.st_mtim} {}
};

// The source file of a copy, open, with what fstat says of it.
struct OpenedSource {
    CUniqueFd fd;
    struct stat st {};
};

// Opens the regular file the first look (before) found, never through a link; it must still be
// that file, unchanged (ESTALE). O_NONBLOCK: should the name have become a FIFO since the look,
// opening it must not hang.
FsResultOr<OpenedSource> OpenSourceFile(const FsSource& source, const struct stat& before) {
    OpenedSource opened;
    opened.fd.Reset(::openat(EntryDir(source), EntryName(source),
                             O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!opened.fd.IsOpen()) {
        return FsResult::Error(errno, source.path);
    }
    if (::fstat(opened.fd.Get(), &opened.st) != 0) {
        return FsResult::Error(errno, source.path);
    }
    if (!S_ISREG(opened.st.st_mode) || !SameStat(before, opened.st)) {
        return FsResult::Error(ESTALE, source.path);
    }
    return opened;
}

} // namespace

// A copy on its way into the destination folder: a file or a link under a temporary name, or
// an unnamed file that has no name yet. Whatever name it holds is removed on every way out
// unless the copy is committed under the destination name.
class CStagedFile {
public:
    CStagedFile(FsHandle folder, const std::string& destName)
        : m_folder(folder), m_destName(destName) {}
    CStagedFile(const CStagedFile&) = delete;
    CStagedFile& operator=(const CStagedFile&) = delete;
    ~CStagedFile() { Discard(); }

    FsHandle Folder() const { return m_folder; }
    const std::string& DestName() const { return m_destName; }
    const std::string& TempName() const { return m_strTemp; }
    CUniqueFd& File() { return m_file; }
    bool IsUnnamed() const { return m_bUnnamed; }

    void TakeUnnamed(CUniqueFd file) {
        m_file = std::move(file);
        m_bUnnamed = true;
    }
    void TakeNamed(CUniqueFd file, std::string temp) {
        m_file = std::move(file);
        m_strTemp = std::move(temp);
    }
    // The copy stands under temp now (a link made there, or an unnamed file linked there).
    void Name(std::string temp) { m_strTemp = std::move(temp); }
    // Removes what stands under the temporary name, at once.
    void Discard() {
        if (!m_strTemp.empty()) {
            ::unlinkat(m_folder.Get(), m_strTemp.c_str(), 0);
            m_strTemp.clear();
        }
    }
    // The failure code at path, once the temporary file is gone.
    FsResult Fail(int code, const std::string& path) {
        Discard();
        return FsResult::Error(code, path);
    }
    // The destination name holds the copy: nothing is left to remove.
    void Commit() { m_strTemp.clear(); }

    bool bFlushed = false; // its data is on the disk

private:
    FsHandle m_folder;
    const std::string& m_destName;
    std::string m_strTemp; // empty while it has no name of its own
    CUniqueFd m_file;
    bool m_bUnnamed = false;
};

namespace {

// Makes the link source is (before: its first look), under a temporary name beside the
// destination, with the source's owner where it is kept and its times.
FsResult StageLink(const FsSource& source, const struct stat& before, CStagedFile& staged) {
    std::string target(static_cast<std::size_t>(before.st_size) + 1, '\0');
    const ssize_t length =
        ::readlinkat(EntryDir(source), EntryName(source), target.data(), target.size());
    if (length < 0) {
        return FsResult::Error(errno, source.path);
    }
    if (static_cast<std::size_t>(length) >= target.size()) {
        return FsResult::Error(ESTALE, source.path); // changed since lstat
    }
    target.resize(static_cast<std::size_t>(length));
    const int dest = staged.Folder().Get();
    std::string temp = MakeTempName();
    int made = ::symlinkat(target.c_str(), dest, temp.c_str());
    for (int retry = 0; made != 0 && errno == EEXIST && retry < kNameRetries; ++retry) {
        temp = MakeTempName();
        made = ::symlinkat(target.c_str(), dest, temp.c_str());
    }
    if (made != 0) {
        const int code = errno;
        return Refused(code, staged.DestName(),
                       IsRefusedMetadata(code) ? FsRefusal::Symlink : FsRefusal::None);
    }
    staged.Name(std::move(temp));
    if (MayChangeOwners() && source.eModes == FsModes::Kept) {
        (void)::fchownat(dest, staged.TempName().c_str(), before.st_uid, before.st_gid,
                         AT_SYMLINK_NOFOLLOW);
    }
    const CopyTimes times(before);
    if (!SymlinkTimesMayFollow(staged.Folder()) &&
        ::utimensat(dest, staged.TempName().c_str(), times.times, AT_SYMLINK_NOFOLLOW) != 0 &&
        !IsRefusedMetadata(errno)) {
        return staged.Fail(errno, staged.DestName());
    }
    return FsResult::Success();
}

// Renames the staged copy over the destination name, and gives it its time once more where
// the rename took it.
FsResult RenameIntoPlace(CStagedFile& staged, const struct stat& before) {
    const int dest = staged.Folder().Get();
    const std::string& destName = staged.DestName();
    if (::renameat(dest, staged.TempName().c_str(), dest, destName.c_str()) != 0) {
        const int code = errno;
        // The temporary file is there, so only the name itself can be what the folder refuses
        // (exFAT says ENOENT for ":").
        struct stat there;
        const bool bRefused = IsRefusedName(code) && ::fstatat(dest, staged.TempName().c_str(),
                                                               &there, AT_SYMLINK_NOFOLLOW) == 0;
        FsResult result = staged.Fail(code, destName);
        if (bRefused) {
            result.eRefusal = FsRefusal::Name;
        }
        return result;
    }
    staged.Commit();
    const CopyTimes times(before);
    RestampAfterRename(staged.Folder(), destName, before.st_mtim, times.times);
    return FsResult::Success();
}

} // namespace

// The copy of one file or link: look at the source, stage the copy beside the destination
// (the data, owner, bits and times under a temporary name, or in an unnamed file), let the
// caller move the old version away, and commit the copy under the destination name. Every
// way out before the commit removes the staged copy.
FsResult PosixFileSystem::CopyFileTo(const FsSource& source, FsHandle destFolder,
                                     const std::string& destName, const FsAbortTest& isAborted,
                                     const FsBeforeReplace& beforeReplace) {
    struct stat before;
    if (::fstatat(EntryDir(source), EntryName(source), &before, AT_SYMLINK_NOFOLLOW) != 0) {
        return FsResult::Error(errno, source.path);
    }
    CStagedFile staged(destFolder, destName);
    FsResult made = FsResult::Error(EINVAL, source.path);
    if (S_ISLNK(before.st_mode)) {
        made = StageLink(source, before, staged);
    } else if (S_ISREG(before.st_mode)) {
        made = StageFile(source, before, staged, isAborted, beforeReplace);
    }
    if (!made) {
        return made;
    }
    if (isAborted && isAborted(S_ISREG(before.st_mode) ? before.st_size : 0)) {
        return staged.Fail(ECANCELED, source.path);
    }
    if (beforeReplace) {
        // The old version could not be moved away: it stays, and so nothing replaces it.
        if (FsResult refused = beforeReplace(); !refused) {
            staged.Discard();
            return refused;
        }
    }
    if (staged.IsUnnamed()) {
        return CommitUnnamed(source, staged, before, isAborted);
    }
    return RenameIntoPlace(staged, before);
}

// The data of the regular file source (before: its first look) into a file beside the
// destination, checked against the source once it is read (ESTALE: written to meanwhile).
FsResult PosixFileSystem::StageFile(const FsSource& source, const struct stat& before,
                                    CStagedFile& staged, const FsAbortTest& isAborted,
                                    const FsBeforeReplace& beforeReplace) {
    FsResultOr<OpenedSource> in = OpenSourceFile(source, before);
    if (!in) {
        return in.Result();
    }
    if (FsResult opened = OpenStaged(staged); !opened) {
        return opened;
    }
    const int code =
        CDataCopy(*this, &PosixFileSystem::CopyRange, in->fd, staged.File(), isAborted).Run(in->st);
    if (code != 0) {
        return staged.Fail(code,
                           code == ECANCELED || code == ESTALE ? source.path : staged.DestName());
    }
    struct stat after;
    if (::fstat(in->fd.Get(), &after) != 0 || !SameStat(in->st, after)) {
        return staged.Fail(ESTALE, source.path);
    }
    return SealFile(staged, in->st, before, source.eModes, beforeReplace);
}

// The file a copy is written into: an unnamed one where the file system has them (it leaves
// nothing behind when the run is killed and gets its name only an instant before the
// rename), else one under a new temporary name.
FsResult PosixFileSystem::OpenStaged(CStagedFile& staged) {
    if (!g_bNoUnnamedTemp.load(std::memory_order_relaxed)) {
        FsResultOr<CUniqueFd> unnamed = OpenUnnamed(staged.Folder());
        if (unnamed) {
            staged.TakeUnnamed(std::move(unnamed).Value());
            return FsResult::Success();
        }
        if (!IsNoTmpfileError(unnamed.Result().nCode)) {
            return FsResult::Error(unnamed.Result().nCode, staged.DestName());
        }
    }
    constexpr int kCreate = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    const int dest = staged.Folder().Get();
    std::string name = MakeTempName();
    CUniqueFd file(::openat(dest, name.c_str(), kCreate, 0600));
    for (int retry = 0; !file.IsOpen() && errno == EEXIST && retry < kNameRetries; ++retry) {
        name = MakeTempName();
        file.Reset(::openat(dest, name.c_str(), kCreate, 0600));
    }
    if (!file.IsOpen()) {
        return FsResult::Error(errno, staged.DestName());
    }
    staged.TakeNamed(std::move(file), std::move(name));
    return FsResult::Success();
}

// Gives the staged data the owner and bits the copy is to have (opened: the source as it was
// read) and the source's times, and puts it on the disk where it is to replace an existing
// copy: its data must be there before the name moves, or a power cut could leave the name with
// nothing. New files wait for the syncfs at the end of the condition. An unnamed copy finds
// out by its link (CommitUnnamed), which spares a lookup that would wait on the folder's lock
// while other copies link into it. A named copy is closed here.
FsResult PosixFileSystem::SealFile(CStagedFile& staged, const struct stat& opened,
                                   const struct stat& before, FsModes eModes,
                                   const FsBeforeReplace& beforeReplace) {
    const std::string& destName = staged.DestName();
    if (const int code = GiveOwnerAndMode(staged.File(), opened, eModes, staged.Folder(), destName);
        code != 0) {
        return staged.Fail(code, destName);
    }
    // Drives and shares that keep no times say so; the data is kept.
    const CopyTimes times(before);
    if (::futimens(staged.File().Get(), times.times) != 0 && !IsRefusedMetadata(errno)) {
        return staged.Fail(errno, destName);
    }
    struct stat existing;
    if ((!staged.IsUnnamed() || beforeReplace) &&
        ::fstatat(staged.Folder().Get(), destName.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        if (const int flushed = FlushData(staged.File()); flushed != 0) {
            return staged.Fail(flushed, destName);
        }
        staged.bFlushed = true;
    }
    if (!staged.IsUnnamed()) {
        if (const int closed = staged.File().Close(); closed != 0) {
            return staged.Fail(closed, destName);
        }
    }
    return FsResult::Success();
}

// Names an unnamed copy: a new name (nothing there, also after the old version went to the
// trash) takes the file at once; an existing one is replaced by a rename of a name made an
// instant before. Where no unnamed file can be named at all (no /proc, no privilege), the
// copy is made again with a named temporary file, now and from then on.
FsResult PosixFileSystem::CommitUnnamed(const FsSource& source, CStagedFile& staged,
                                        const struct stat& before, const FsAbortTest& isAborted) {
    const std::string& destName = staged.DestName();
    std::string name = destName;
    int code = LinkUnnamed(staged.File(), staged.Folder(), name);
    if (code == EEXIST && !staged.bFlushed) {
        if (const int flushed = FlushData(staged.File()); flushed != 0) {
            return FsResult::Error(flushed, destName);
        }
    }
    for (int retry = 0; code == EEXIST && retry < kNameRetries; ++retry) {
        name = MakeTempName();
        code = LinkUnnamed(staged.File(), staged.Folder(), name);
    }
    if (code != 0) {
        if (IsLinkFailure(code)) {
            return FsResult::Error(code, destName);
        }
        g_bNoUnnamedTemp.store(true, std::memory_order_relaxed);
        staged.File().Reset();
        return CopyFileTo(source, staged.Folder(), destName, isAborted, {});
    }
    if (name == destName) {
        staged.Commit();
        if (const int closed = staged.File().Close(); closed != 0) {
            return FsResult::Error(closed, destName);
        }
        return FsResult::Success();
    }
    staged.Name(std::move(name));
    if (const int closed = staged.File().Close(); closed != 0) {
        return staged.Fail(closed, destName);
    }
    return RenameIntoPlace(staged, before);
}

namespace {

// Blocks of a comparison: small enough that both stay in the core's cache between the read
// and the compare, large enough to keep system calls few. Of 32 KiB to 4 MiB, 64 KiB took the
// least time and CPU on cached large files (bench/README.md).
constexpr std::size_t kCompareBlock = 64 << 10;

// One side of a comparison, opened without following links.
struct CompareSide {
    const FsSource& source;
    int dir;
    const char* name;
    struct stat st {};
    CUniqueFd fd;
    bool bLink = false;

    explicit CompareSide(const FsSource& entry)
        : source(entry), dir(EntryDir(entry)), name(EntryName(entry)) {}

    FsResult Fail(int code) const { return FsResult::Error(code, source.path); }
    // Opened at once, without a look first: the scans read both names as files or links a
    // moment ago, and a pair is two system calls fewer. A link refuses to open (O_NOFOLLOW);
    // anything else is opened as it is and read only when it is a regular file.
    int Open() {
        // O_NONBLOCK: should the name have become a FIFO since the scan, opening it must not
        // hang. O_NOATIME where the kernel allows it (root, or the file's owner): reading a
        // backup leaves no mark on it.
        constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
        fd = CUniqueFd(::openat(dir, name, kFlags | O_NOATIME));
        if (fd.Get() < 0 && errno == EPERM) {
            fd = CUniqueFd(::openat(dir, name, kFlags));
        }
        if (fd.Get() < 0) {
            const int code = errno;
            if (code == ELOOP && ::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(st.st_mode)) {
                bLink = true;
                return 0;
            }
            return code;
        }
        if (::fstat(fd.Get(), &st) != 0) {
            return errno;
        }
        if (S_ISREG(st.st_mode) && st.st_size > static_cast<off_t>(kCompareBlock)) {
            ::posix_fadvise(fd.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
        }
        return 0;
    }
    bool IsFile() const { return !bLink && S_ISREG(st.st_mode); }
    // Whether the file is still as it was opened (a file read in more than one block could
    // change between them; a torn read of a single block can only make a difference show).
    int Unchanged() const {
        struct stat after;
        if (::fstat(fd.Get(), &after) != 0) {
            return errno;
        }
        return SameStat(st, after) ? 0 : ESTALE;
    }
    // Reads up to want bytes into buffer; got is what came (less only at the end of the file).
    int Read(char* buffer, std::size_t want, std::size_t& got) const {
        got = 0;
        while (got < want) {
            const ssize_t n = ::read(fd.Get(), buffer + got, want - got);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                return errno;
            }
            if (n == 0) {
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        return 0;
    }
    int ReadLink(std::string& target) const {
        target.assign(static_cast<std::size_t>(st.st_size) + 1, '\0');
        const ssize_t length = ::readlinkat(dir, name, target.data(), target.size());
        if (length < 0) {
            return errno;
        }
        if (static_cast<std::size_t>(length) >= target.size()) {
            return ESTALE; // changed since lstat
        }
        target.resize(static_cast<std::size_t>(length));
        return 0;
    }
};

// The bytes of two open regular files of the same size, block by block; stops at the first
// difference.
FsResultOr<FsContent> CompareData(CompareSide& a, CompareSide& b, const FsAbortTest& isAborted) {
    // One pair of blocks per thread, kept: a tree has many files and the pool few threads.
    thread_local std::unique_ptr<char[]> bufferA;
    thread_local std::unique_ptr<char[]> bufferB;
    if (!bufferA) {
        bufferA = std::make_unique_for_overwrite<char[]>(kCompareBlock);
        bufferB = std::make_unique_for_overwrite<char[]>(kCompareBlock);
    }
    const auto size = static_cast<std::uint64_t>(a.st.st_size);
    std::uint64_t done = 0;
    while (done < size) {
        if (isAborted && isAborted(static_cast<std::int64_t>(done))) {
            return a.Fail(ECANCELED);
        }
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(size - done, kCompareBlock));
        std::size_t gotA = 0;
        std::size_t gotB = 0;
        if (const int code = a.Read(bufferA.get(), want, gotA); code != 0) {
            return a.Fail(code);
        }
        if (const int code = b.Read(bufferB.get(), want, gotB); code != 0) {
            return b.Fail(code);
        }
        if (gotA != want) {
            return a.Fail(ESTALE); // shorter than it was: written to meanwhile
        }
        if (gotB != want) {
            return b.Fail(ESTALE);
        }
        if (std::memcmp(bufferA.get(), bufferB.get(), want) != 0) {
            return FsContent::Differs;
        }
        done += want;
    }
    if (size > kCompareBlock) {
        if (const int code = a.Unchanged(); code != 0) {
            return a.Fail(code);
        }
        if (const int code = b.Unchanged(); code != 0) {
            return b.Fail(code);
        }
    }
    return FsContent::Same;
}

} // namespace

FsResultOr<FsContent> PosixFileSystem::CompareFilesAt(const FsSource& a, const FsSource& b,
                                                      const FsAbortTest& isAborted) {
    CompareSide sideA(a);
    CompareSide sideB(b);
    if (const int code = sideA.Open(); code != 0) {
        return sideA.Fail(code);
    }
    if (const int code = sideB.Open(); code != 0) {
        return sideB.Fail(code);
    }
    if (sideA.bLink && sideB.bLink) {
        std::string targetA;
        std::string targetB;
        if (const int code = sideA.ReadLink(targetA); code != 0) {
            return sideA.Fail(code);
        }
        if (const int code = sideB.ReadLink(targetB); code != 0) {
            return sideB.Fail(code);
        }
        return targetA == targetB ? FsContent::Same : FsContent::Differs;
    }
    // A file and a link, a folder or a special file differ; nothing of them is read.
    if (!sideA.IsFile() || !sideB.IsFile() || sideA.st.st_size != sideB.st.st_size) {
        return FsContent::Differs;
    }
    return CompareData(sideA, sideB, isAborted);
}

FsResult PosixFileSystem::RemoveFileAt(FsHandle parent, const std::string& name) {
    if (::unlinkat(parent.Get(), name.c_str(), 0) != 0) {
        return FsResult::Error(errno, name);
    }
    return FsResult::Success();
}

FsResult PosixFileSystem::RenameAt(FsHandle folder, const std::string& from,
                                   const std::string& to) {
    if (::renameat(folder.Get(), from.c_str(), folder.Get(), to.c_str()) != 0) {
        return FsResult::Error(errno, from);
    }
    return FsResult::Success();
}

FsResult PosixFileSystem::MoveAt(FsHandle fromFolder, const std::string& fromName,
                                 FsHandle toFolder, const std::string& toName) {
    if (::renameat2(fromFolder.Get(), fromName.c_str(), toFolder.Get(), toName.c_str(),
                    RENAME_NOREPLACE) == 0) {
        return FsResult::Success();
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return FsResult::Error(errno, fromName);
    }
    // FUSE drivers (sshfs, exFAT and FAT through FUSE) may know no flags: look first. What
    // comes between the look and the rename is another program's race on a run's own folder.
    struct stat st {};
    if (::fstatat(toFolder.Get(), toName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        return FsResult::Error(EEXIST, toName);
    }
    if (errno != ENOENT) {
        return FsResult::Error(errno, toName);
    }
    if (::renameat(fromFolder.Get(), fromName.c_str(), toFolder.Get(), toName.c_str()) != 0) {
        return FsResult::Error(errno, fromName);
    }
    return FsResult::Success();
}

FsResult PosixFileSystem::WriteFileAt(FsHandle folder, const std::string& name,
                                      const std::string& data) {
    const std::string temp = MakeTempName();
    CUniqueFd file(::openat(folder.Get(), temp.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (file.Get() < 0) {
        return FsResult::Error(errno, name);
    }
    std::size_t nDone = 0;
    while (nDone < data.size()) {
        const ssize_t n = ::write(file.Get(), data.data() + nDone, data.size() - nDone);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            const int code = n < 0 ? errno : EIO;
            ::unlinkat(folder.Get(), temp.c_str(), 0);
            return FsResult::Error(code, name);
        }
        nDone += static_cast<std::size_t>(n);
    }
    if (::fsync(file.Get()) != 0 ||
        ::renameat(folder.Get(), temp.c_str(), folder.Get(), name.c_str()) != 0) {
        const int code = errno;
        ::unlinkat(folder.Get(), temp.c_str(), 0);
        return FsResult::Error(code, name);
    }
    return FsResult::Success();
}

FsResultOr<std::string> PosixFileSystem::ReadFileAt(FsHandle folder, const std::string& name) {
    std::string out;
    CUniqueFd file(
        ::openat(folder.Get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (file.Get() < 0) {
        return FsResult::Error(errno, name);
    }
    struct stat st {};
    if (::fstat(file.Get(), &st) != 0) {
        return FsResult::Error(errno, name);
    }
    if (!S_ISREG(st.st_mode)) {
        return FsResult::Error(EINVAL, name);
    }
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(file.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return FsResult::Error(errno, name);
        }
        if (n == 0) {
            return out;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

FsResultOr<std::string> PosixFileSystem::ReadLinkAt(FsHandle parent, const std::string& name) {
    // Grown until the target fits: a link may change between the calls.
    for (std::size_t size = 256; size <= (1u << 20); size *= 4) {
        std::string target(size, '\0');
        const ssize_t length =
            ::readlinkat(parent.Get(), name.c_str(), target.data(), target.size());
        if (length < 0) {
            return FsResult::Error(errno, name);
        }
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            return target;
        }
    }
    return FsResult::Error(ENAMETOOLONG, name);
}

FsResult PosixFileSystem::RemoveFolderAt(FsHandle parent, const std::string& name) {
    if (::unlinkat(parent.Get(), name.c_str(), AT_REMOVEDIR) != 0) {
        return FsResult::Error(errno, name);
    }
    return FsResult::Success();
}

namespace {

// The trash's two folders, opened without following links.
struct TrashFolders {
    CFolderHandle files;
    CFolderHandle info;
};

CFolderHandle OpenFolderFd(int fd) {
    return CFolderHandle(CUniqueFd(fd));
}

// Opens the folder name inside parent, making it with mode when missing; never a symlink.
CFolderHandle OpenOrMakeFolder(FsHandle parent, const char* name, mode_t mode) {
    if (::mkdirat(parent.Get(), name, mode) != 0 && errno != EEXIST) {
        return {};
    }
    return OpenFolderFd(
        ::openat(parent.Get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// files/ and info/ inside an open trash folder, checked to be this user's own and on the
// file system of the entry (a rename cannot leave it anyway).
bool OpenTrashFolders(const CFolderHandle& trash, dev_t device, TrashFolders& out) {
    struct stat st;
    if (!trash.IsOpen() || ::fstat(trash.Get(), &st) != 0 || st.st_uid != ::geteuid() ||
        st.st_dev != device) {
        return false;
    }
    out.files = OpenOrMakeFolder(trash, "files", 0700);
    out.info = OpenOrMakeFolder(trash, "info", 0700);
    return out.files.IsOpen() && out.info.IsOpen();
}

// The top folder of the mount that holds folder: the last one upwards on the same device.
CFolderHandle FindTopFolder(FsHandle folder) {
    CFolderHandle current =
        OpenFolderFd(::openat(folder.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat here;
    if (!current.IsOpen() || ::fstat(current.Get(), &here) != 0) {
        return {};
    }
    for (;;) {
        CFolderHandle up = OpenFolderFd(
            ::openat(current.Get(), "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat above;
        if (!up.IsOpen() || ::fstat(up.Get(), &above) != 0) {
            return {};
        }
        if (above.st_dev != here.st_dev || above.st_ino == here.st_ino) {
            return current;
        }
        current = std::move(up);
        here = above;
    }
}

// The trash for an entry on device, beside the folder parent: the home trash when it is on
// the same file system, else $topdir/.Trash/$uid (only under a sticky, real .Trash), else
// $topdir/.Trash-$uid.
bool FindTrash(FsHandle parent, dev_t device, TrashFolders& out) {
    std::string dataHome;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') {
        dataHome = xdg;
    } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        dataHome = std::string(home) + "/.local/share";
    }
    struct stat st;
    if (!dataHome.empty() && ::stat(dataHome.c_str(), &st) == 0 && st.st_dev == device) {
        CFolderHandle data =
            OpenFolderFd(::open(dataHome.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (data.IsOpen()) {
            CFolderHandle trash = OpenOrMakeFolder(data, "Trash", 0700);
            return OpenTrashFolders(trash, device, out);
        }
        return false;
    }
    if (!dataHome.empty() && ::stat(dataHome.c_str(), &st) != 0 && errno == ENOENT &&
        CreateFolders(dataHome) && ::stat(dataHome.c_str(), &st) == 0 && st.st_dev == device) {
        return FindTrash(parent, device, out);
    }
    CFolderHandle top = FindTopFolder(parent);
    if (!top.IsOpen()) {
        return false;
    }
    const std::string uid = std::to_string(::geteuid());
    struct stat shared;
    if (::fstatat(top.Get(), ".Trash", &shared, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(shared.st_mode) && (shared.st_mode & S_ISVTX)) {
        CFolderHandle sharedTrash = OpenFolderFd(
            ::openat(top.Get(), ".Trash", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (sharedTrash.IsOpen()) {
            CFolderHandle own = OpenOrMakeFolder(sharedTrash, uid.c_str(), 0700);
            if (OpenTrashFolders(own, device, out)) {
                return true;
            }
        }
    }
    CFolderHandle own = OpenOrMakeFolder(top, (".Trash-" + uid).c_str(), 0700);
    return OpenTrashFolders(own, device, out);
}

// Path= of a .trashinfo: the path with every byte outside the unreserved set %-escaped.
std::string EscapeTrashPath(const std::string& path) {
    std::string out;
    for (unsigned char c : path) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            std::strchr("/-_.!~*'()", c) != nullptr) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += "0123456789ABCDEF"[c >> 4];
            out += "0123456789ABCDEF"[c & 15];
        }
    }
    return out;
}

std::string TrashInfo(const std::string& fullPath) {
    const std::time_t now = std::time(nullptr);
    struct tm local {};
    ::localtime_r(&now, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    return "[Trash Info]\nPath=" + EscapeTrashPath(fullPath) + "\nDeletionDate=" + date + "\n";
}

// A name for the trash: the entry's own, cut short enough for ".trashinfo" and a number,
// never inside a UTF-8 character.
std::string TrashBaseName(const std::string& name) {
    constexpr std::size_t kMax = 200;
    if (name.size() <= kMax) {
        return name;
    }
    std::size_t cut = kMax;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return name.substr(0, cut);
}

// renameat that never replaces an existing name (EEXIST instead).
int RenameNoReplace(FsHandle fromDir, const char* from, FsHandle toDir, const char* to) {
    if (::renameat2(fromDir.Get(), from, toDir.Get(), to, RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    struct stat st;
    if (::fstatat(toDir.Get(), to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        return EEXIST;
    }
    return ::renameat(fromDir.Get(), from, toDir.Get(), to) == 0 ? 0 : errno;
}

} // namespace

FsResult PosixFileSystem::TrashFileAt(FsHandle parent, const std::string& name,
                                      const std::string& fullPath) {
    // The freedesktop.org steps, all relative to open folders: the .trashinfo is made first
    // (O_EXCL reserves the name), then the entry is renamed from its verified folder into
    // files/. Nothing is resolved by path, so a folder swapped meanwhile redirects nothing.
    struct stat entry;
    if (::fstatat(parent.Get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
        return FsResult::Error(errno, fullPath);
    }
    if (S_ISDIR(entry.st_mode)) {
        return FsResult::Error(EISDIR, fullPath);
    }
    TrashFolders trash;
    if (!FindTrash(parent, entry.st_dev, trash)) {
        FsResult result = FsResult::Error(errno != 0 ? errno : EACCES, fullPath);
        result.strDetail = Tr("このファイルシステムには使えるごみ箱がありません");
        return result;
    }
    const std::string base = TrashBaseName(name);
    const std::string info = TrashInfo(fullPath);
    for (int n = 1; n < 10000; ++n) {
        const std::string trashName = n == 1 ? base : base + "." + std::to_string(n);
        const std::string infoName = trashName + ".trashinfo";
        CUniqueFd infoFile(::openat(trash.info.Get(), infoName.c_str(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!infoFile.IsOpen()) {
            if (errno == EEXIST) {
                continue;
            }
            return FsResult::Error(errno, fullPath);
        }
        const int written = WriteAll(infoFile, info) ? infoFile.Close() : errno;
        if (written != 0) {
            ::unlinkat(trash.info.Get(), infoName.c_str(), 0);
            return FsResult::Error(written, fullPath);
        }
        const int code = RenameNoReplace(parent, name.c_str(), trash.files, trashName.c_str());
        if (code == 0) {
            return FsResult::Success();
        }
        ::unlinkat(trash.info.Get(), infoName.c_str(), 0);
        if (code != EEXIST) {
            return FsResult::Error(code, fullPath);
        }
    }
    return FsResult::Error(EEXIST, fullPath);
}
