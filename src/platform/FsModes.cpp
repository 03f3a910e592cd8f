/*
 * Tells whether an open folder's file system keeps owners and permission bits. The statfs type,
 * joined for FUSE by the mount's type and device, goes through KindOfType, and a recognised FAT or
 * exFAT gives None.
 */
#include "platform/FsModes.h"

#include "platform/FsKind.h"
#include "platform/MountInfo.h"

#include <sys/stat.h>
#include <sys/vfs.h>

namespace {
constexpr std::int64_t kFuseMagic = 0x65735546;
} // namespace

FsModes ModesOfFileSystem(std::int64_t nStatfsType, std::string_view mountType,
                          std::string_view deviceType) {
    return KindOfType(static_cast<long>(nStatfsType), mountType, deviceType) == FsKind::Unknown
               ? FsModes::Kept
               : FsModes::None;
}

FsModes ModesOfFolder(FsHandle folder) {
    struct statfs info;
    if (::fstatfs(folder.Get(), &info) != 0) {
        return FsModes::Kept;
    }
    const auto nType = static_cast<std::int64_t>(info.f_type);
    std::string mountType;
    std::string deviceType;
    struct stat st;
    // All FUSE drivers share this one magic number, so only they need the mount table; if fstat
    // fails, both strings stay empty.
    if (nType == kFuseMagic && ::fstat(folder.Get(), &st) == 0) {
        // A FUSE mount has a device number of its own: bind mounts of it share its line's type.
        for (const MountEntry& mount : ReadMountInfo()) {
            if (mount.nDevice != st.st_dev) {
                continue;
            }
            mountType = mount.strType;
            // "fuseblk" names no file system, so the device is asked instead.
            if (mountType == "fuseblk" && mount.strSource.starts_with("/dev/")) {
                deviceType = DeviceFsType(mount.strSource);
            }
            break;
        }
    }
    return ModesOfFileSystem(nType, mountType, deviceType);
}
