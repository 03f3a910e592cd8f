#include "platform/FsProbe.h"

#include "platform/SftpSession.h"

#include "platform/MountInfo.h"
#include "platform/Paths.h"
#include "platform/Utf8.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

constexpr std::int64_t kUnitsPerSecond = 10000000; // 100-ns units
// A time with odd seconds and a fraction that no coarser step keeps.
constexpr std::int64_t kProbeSec = 1577836801; // 2020-01-01 00:00:01 UTC
constexpr std::int64_t kProbeNsec = 123456700;

std::int64_t Units(std::int64_t sec, std::int64_t nsec) {
    return sec * kUnitsPerSecond + nsec / 100;
}

// The path itself when it exists, else the nearest existing folder above it (empty when none).
std::string NearestExisting(const std::string& path, bool& bExists, struct stat& st) {
    std::string current = path;
    bExists = true;
    for (;;) {
        if (::stat(current.c_str(), &st) == 0) {
            return current;
        }
        bExists = false;
        current = WithoutTrailingSlash(current);
        if (current.find('/') == std::string::npos) {
            return {};
        }
        current = GetParentPath(current);
    }
}

// Creates name in folder with the probe's time and notes the step the folder kept of it;
// 0 or the errno value of the failure.
int ProbeTimes(FsHandle folder, const std::string& name, DestTraits& out) {
    const CUniqueFd fd(
        ::openat(folder.Get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd.IsOpen()) {
        return errno;
    }
    const struct timespec times[2] = {{kProbeSec, kProbeNsec}, {kProbeSec, kProbeNsec}};
    struct stat got;
    if (::futimens(fd.Get(), times) == 0 && ::fstat(fd.Get(), &got) == 0) {
        out = TimeStepFrom(kProbeSec, kProbeNsec, got.st_mtim.tv_sec, got.st_mtim.tv_nsec);
    }
    return 0;
}

bool FoundInUpperCase(FsHandle folder, const std::string& name) {
    struct stat other;
    return ::fstatat(folder.Get(), Utf8::ToUpper(name).c_str(), &other, AT_SYMLINK_NOFOLLOW) == 0;
}

// Beyond A to Z: exFAT folds "ä" and "Ä" together, a FAT driver with a code page may not.
// Where such names cannot be made at all, it makes no difference.
bool FoldsAsciiOnly(FsHandle folder) {
    const std::string wide = MakeTempName("\xc3\xa4"); // "ä"
    if (CUniqueFd fd(
            ::openat(folder.Get(), wide.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        !fd.IsOpen()) {
        return false;
    }
    const bool bAsciiOnly = !FoundInUpperCase(folder, wide);
    ::unlinkat(folder.Get(), wide.c_str(), 0);
    return bAsciiOnly;
}

// Whether a symbolic link can be made in folder (a FAT drive or an SMB share says no).
bool MakesSymlinks(FsHandle folder) {
    const std::string name = MakeTempName();
    if (::symlinkat(name.c_str(), folder.Get(), name.c_str()) != 0) {
        return false;
    }
    ::unlinkat(folder.Get(), name.c_str(), 0);
    return true;
}

bool IsFat(FsKind kind) {
    return kind == FsKind::Fat || kind == FsKind::ExFat;
}

class SystemVolumes : public IVolumeInfo {
public:
    FsResultOr<DestTraits> ProbeFolder(const std::string& path) override {
        if (IsRemotePath(path)) {
            return FsResult::Error(ENOTSUP, path); // a run's CRemoteVolumes probes servers
        }
        DestTraits out;
        const CFolderHandle dir(
            CUniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
        if (!dir.IsOpen()) {
            return FsResult::Error(errno, path);
        }
        struct stat before;
        const bool bKnewTimes = ::fstat(dir.Get(), &before) == 0;
        const std::string name = MakeTempName();
        if (const int code = ProbeTimes(dir, name, out); code != 0) {
            return FsResult::Error(code, path);
        }
        // The same file under its upper-case name: only a case-blind folder finds it.
        out.bFoldCase = FoundInUpperCase(dir, name);
        ::unlinkat(dir.Get(), name.c_str(), 0);
        out.bFoldAsciiOnly = out.bFoldCase && FoldsAsciiOnly(dir);
        // Which names the drive refuses only its type tells, as for a source (HoldsFatNames),
        // so that a restore reads back what a backup wrote.
        const bool bFat = IsFat(FileSystemKindOf(path));
        out.bFatNames = bFat;
        out.bNoSymlinks = bFat || !MakesSymlinks(dir);
        // Only where the probe moved them: some drivers cannot set the times of a drive's
        // root folder at all (FAT keeps none), and one FUSE driver dies trying.
        struct stat after;
        if (bKnewTimes && ::fstat(dir.Get(), &after) == 0 &&
            (after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
             after.st_mtim.tv_nsec != before.st_mtim.tv_nsec)) {
            const struct timespec folderTimes[2] = {before.st_atim, before.st_mtim};
            ::futimens(dir.Get(), folderTimes);
        }
        return out;
    }

    FsResultOr<DestTraits> GuessFolder(const std::string& path) override {
        if (IsRemotePath(path)) {
            return ServerTraits();
        }
        bool bExists = false;
        struct stat st;
        const std::string folder = NearestExisting(path, bExists, st);
        if (folder.empty()) {
            return FsResult::Error(ENOENT, path);
        }
        return TraitsOfKind(FileSystemKindOf(folder));
    }

    bool HoldsFatNames(const std::string& path) override {
        if (IsRemotePath(path)) {
            return false;
        }
        bool bExists = false;
        struct stat st;
        const std::string folder = NearestExisting(path, bExists, st);
        return !folder.empty() && IsFat(FileSystemKindOf(folder));
    }

    FsResultOr<VolumeLookup> FindVolume(const std::string& path) override {
        if (IsRemotePath(path)) {
            return ServerVolume(path);
        }
        VolumeLookup out;
        struct stat st;
        const std::string existing = NearestExisting(path, out.bExists, st);
        if (existing.empty()) {
            return FsResult::Error(ENOENT, path);
        }
        char real[PATH_MAX];
        if (!::realpath(existing.c_str(), real)) {
            return FsResult::Error(errno, existing);
        }
        const std::vector<MountEntry> mounts = ReadMountInfo();
        const MountEntry* mount = FindMount(mounts, st.st_dev, real);
        if (!mount) {
            return FsResult::Error(ENOENT, path);
        }
        out.strIdentity = MountIdentity(*mount, &BlockDeviceUuid);
        if (BlockDeviceTags tags;
            mount->strSource.starts_with("/dev/") && ProbeBlockDevice(mount->strSource, tags)) {
            out.strLabel = std::move(tags.strLabel);
        }
        return out;
    }

    bool IsVolumeMounted(const std::string& identity) override {
        if (IsRemotePath(identity)) {
            return true; // whether it answers, the run's connection finds out
        }
        for (const MountEntry& mount : ReadMountInfo()) {
            if (IsSameVolume(identity, MountIdentity(mount, &BlockDeviceUuid))) {
                return true;
            }
        }
        return false;
    }
};

} // namespace

IVolumeInfo::~IVolumeInfo() = default;

IVolumeInfo& GetSystemVolumes() {
    static SystemVolumes volumes;
    return volumes;
}

DestTraits TraitsOfKind(FsKind kind) {
    DestTraits traits;
    switch (kind) {
    case FsKind::Fat:
        traits.bFoldCase = true;
        traits.bFoldAsciiOnly = true; // Linux's FAT drivers fold UTF-8 names for A to Z only
        traits.nTimeStep = 2 * kUnitsPerSecond;
        traits.bNoSymlinks = true;
        traits.bFatNames = true;
        break;
    case FsKind::ExFat:
        traits.bFoldCase = true;
        traits.nTimeStep = kUnitsPerSecond / 100;
        traits.bNoSymlinks = true;
        traits.bFatNames = true;
        break;
    case FsKind::Unknown:
        break;
    }
    return traits;
}

DestTraits TimeStepFrom(std::int64_t nSetSec, std::int64_t nSetNsec, std::int64_t nGotSec,
                        std::int64_t nGotNsec) {
    DestTraits traits;
    const std::int64_t set = Units(nSetSec, nSetNsec);
    const std::int64_t got = Units(nGotSec, nGotNsec);
    if (set == got) {
        return traits;
    }
    // The finest step that the time read back is a whole multiple of and that is within
    // one step of the time set.
    static constexpr std::int64_t kSteps[] = {
        10, 100, 1000, 10000, 100000, 1000000, kUnitsPerSecond, 2 * kUnitsPerSecond};
    const std::int64_t distance = got > set ? got - set : set - got;
    for (const std::int64_t step : kSteps) {
        if (got % step == 0 && distance < step) {
            traits.nTimeStep = step;
            traits.bRoundUp = got > set;
            return traits;
        }
    }
    // Something else entirely (a clock of its own): compare by whole seconds and more.
    traits.nTimeStep = 2 * kUnitsPerSecond;
    return traits;
}

std::string SystemErrorText(int code) {
    char buffer[256];
    // The GNU form returns the text, which need not be in the buffer.
    const char* text = ::strerror_r(code, buffer, sizeof buffer);
    return text ? std::string(text) : std::to_string(code);
}

bool SymlinkTimesMayFollow(FsHandle folder) {
    constexpr long kFuseMagic = 0x65735546;
    struct statfs info;
    return ::fstatfs(folder.Get(), &info) == 0 && static_cast<long>(info.f_type) == kFuseMagic;
}

bool IsRefusedMetadata(int code) {
    return code == EPERM || code == ENOSYS || code == EOPNOTSUPP || code == ENOTSUP;
}
