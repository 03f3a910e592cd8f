#include "platform/FsModes.h"

#include "platform/MountInfo.h"

#include <blkid.h>
#include <sys/stat.h>
#include <sys/vfs.h>

namespace {

constexpr std::int64_t kMsdosMagic = 0x4d44; // msdos and vfat
constexpr std::int64_t kExfatMagic = 0x2011BAB0;
constexpr std::int64_t kFuseMagic = 0x65735546;

// File systems, as FUSE subtypes and libblkid name them, that keep no owners or modes.
bool KeepsNoModes(std::string_view name) {
    return name == "vfat" || name == "msdos" || name == "exfat" || name == "fusefat" ||
           name == "exfat-fuse";
}

} // namespace

FsModes ModesOfFileSystem(std::int64_t nStatfsType, std::string_view mountType,
                          std::string_view deviceType) {
    if (nStatfsType == kMsdosMagic || nStatfsType == kExfatMagic) {
        return FsModes::None;
    }
    if (nStatfsType != kFuseMagic) {
        return FsModes::Kept;
    }
    // "fuse.NAME" and "fuseblk.NAME" name their driver; a bare "fuseblk" (exfat-fuse, ntfs-3g)
    // only its device.
    for (std::string_view prefix : {"fuse.", "fuseblk."}) {
        if (mountType.starts_with(prefix)) {
            return KeepsNoModes(mountType.substr(prefix.size())) ? FsModes::None : FsModes::Kept;
        }
    }
    if (mountType == "fuseblk" && KeepsNoModes(deviceType)) {
        return FsModes::None;
    }
    return FsModes::Kept;
}

std::string BlockDeviceFsType(const std::string& device) {
    blkid_probe probe = ::blkid_new_probe_from_filename(device.c_str());
    if (!probe) {
        return {};
    }
    ::blkid_probe_enable_superblocks(probe, 1);
    ::blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_TYPE);
    std::string type;
    const char* value = nullptr;
    if (::blkid_do_safeprobe(probe) == 0 &&
        ::blkid_probe_lookup_value(probe, "TYPE", &value, nullptr) == 0 && value) {
        type = value;
    }
    ::blkid_free_probe(probe);
    return type;
}

FsModes ModesOfFolder(int folder) {
    struct statfs info;
    if (::fstatfs(folder, &info) != 0) {
        return FsModes::Kept;
    }
    const auto nType = static_cast<std::int64_t>(info.f_type);
    std::string mountType;
    std::string deviceType;
    struct stat st;
    if (nType == kFuseMagic && ::fstat(folder, &st) == 0) {
        // A FUSE mount has a device number of its own: bind mounts of it share its line's type.
        for (const MountEntry& mount : ReadMountInfo()) {
            if (mount.nDevice != st.st_dev) {
                continue;
            }
            mountType = mount.strType;
            if (mountType == "fuseblk" && mount.strSource.starts_with("/dev/")) {
                deviceType = BlockDeviceFsType(mount.strSource);
            }
            break;
        }
    }
    return ModesOfFileSystem(nType, mountType, deviceType);
}
