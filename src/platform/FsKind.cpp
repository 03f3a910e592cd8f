/*
 * Works out whether a path lies on a FAT or exFAT file system, with Unknown for anything else or
 * on failure. The statfs magic number settles it for the kernel's own drivers; otherwise the mount
 * table gives the type name. For FUSE, whose magic says nothing of the format, the driver's
 * subtype is tried first and then the type recorded for the block device, from udev or by probing.
 */
#include "platform/FsKind.h"

#include "platform/MountInfo.h"

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>

namespace {

constexpr long kMsdosMagic = 0x4d44; // vfat and msdos
constexpr long kExFatMagic = 0x2011BAB0;
constexpr long kFuseMagic = 0x65735546;

// Matches whole names in lower case only, so "ext4" or "VFAT" gives Unknown.
FsKind KindOfName(std::string_view name) {
    if (name == "vfat" || name == "msdos" || name == "fat" || name == "fusefat") {
        return FsKind::Fat;
    }
    if (name == "exfat" || name == "exfat-fuse") {
        return FsKind::ExFat;
    }
    return FsKind::Unknown;
}

// Reads udev's record of the device, named by its numbers: major 8, minor 17 is "b8:17". A missing
// or unreadable file yields no lines and so an empty result.
std::string UdevFsType(const struct stat& device) {
    std::ifstream in("/run/udev/data/b" + std::to_string(major(device.st_rdev)) + ":" +
                     std::to_string(minor(device.st_rdev)));
    constexpr std::string_view kKey = "E:ID_FS_TYPE=";
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(kKey)) {
            return line.substr(kKey.size());
        }
    }
    return {};
}

} // namespace

FsKind KindOfType(long nMagic, std::string_view mountType, std::string_view deviceType) {
    if (nMagic == kMsdosMagic) {
        return FsKind::Fat;
    }
    if (nMagic == kExFatMagic) {
        return FsKind::ExFat;
    }
    if (nMagic != kFuseMagic) {
        return KindOfName(mountType);
    }
    // "fuse.fusefat", "fuseblk.exfat": a driver that gives its subtype names the format.
    if (const std::size_t dot = mountType.find('.'); dot != std::string_view::npos) {
        // An unrecognised subtype falls through to the device: "fuse.sshfs" gives "sshfs", which
        // is Unknown here.
        if (const FsKind kind = KindOfName(mountType.substr(dot + 1)); kind != FsKind::Unknown) {
            return kind;
        }
    }
    // Of any other driver only the device tells: a FAT driver on a FAT drive folds as FAT.
    return KindOfName(deviceType);
}

std::string DeviceFsType(const std::string& device) {
    struct stat st;
    // The block device test comes first because st_rdev, which the udev lookup uses, means
    // something only for device files.
    if (::stat(device.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) {
        return {};
    }
    if (std::string type = UdevFsType(st); !type.empty()) {
        return type;
    }
    // Without udev (containers, early boot) only a process that may read the device knows.
    BlockDeviceTags tags;
    return ProbeBlockDevice(device, tags) ? tags.strType : std::string();
}

FsKind FileSystemKindOf(const std::string& existingPath) {
    struct statfs info;
    struct stat st;
    char real[PATH_MAX];
    if (::statfs(existingPath.c_str(), &info) != 0 || ::stat(existingPath.c_str(), &st) != 0 ||
        !::realpath(existingPath.c_str(), real)) {
        return FsKind::Unknown;
    }
    const long nMagic = static_cast<long>(info.f_type);
    // The magic alone decides here, so the mount table need not be read.
    if (nMagic == kMsdosMagic || nMagic == kExFatMagic) {
        return KindOfType(nMagic, {}, {});
    }
    const std::vector<MountEntry> mounts = ReadMountInfo();
    // The result is used as a pointer to an entry, so mounts has to stay alive until the return.
    const MountEntry* mount = FindMount(mounts, st.st_dev, real);
    if (!mount) {
        return FsKind::Unknown;
    }
    // Only a FUSE mount with a /dev/ source has its device examined. For example, type "fuseblk"
    // on /dev/sdb1 has no subtype, so a udev type of "vfat" makes it Fat.
    const bool bDevice = nMagic == kFuseMagic && mount->strSource.starts_with("/dev/");
    return KindOfType(nMagic, mount->strType, bDevice ? DeviceFsType(mount->strSource) : "");
}
