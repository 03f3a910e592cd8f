#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One line of /proc/self/mountinfo.
struct MountEntry {
    std::uint64_t nDevice = 0; // makedev(major, minor), as st_dev reports it
    std::string strRoot;       // the folder of the file system that is mounted here
    std::string strMountPoint; // where it is mounted
    std::string strType;       // "ext4", "fuseblk", "fuse.sshfs", ...
    std::string strSource;     // "/dev/sdb1", "user@host:/srv", "tmpfs", ...
};

// Parses the text of a mountinfo file; octal escapes (\040 for a space) are undone. Lines
// that do not have the form are skipped.
std::vector<MountEntry> ParseMountInfo(std::string_view text);

// The mounts of this process, or none when /proc is not there.
std::vector<MountEntry> ReadMountInfo();

// The mount that holds an existing path: the one with the device of the path whose mount
// point is the longest prefix of the path's real location; by prefix alone when no device
// matches (btrfs subvolumes report devices of their own). Null when nothing matches.
const MountEntry* FindMount(const std::vector<MountEntry>& mounts, std::uint64_t nDevice,
                            const std::string& realPath);

// A name for the file system of a mount that stays the same when it is mounted again. Where
// its UUID is known, "UUID=..." followed by "|" and the device form; otherwise the device
// form alone: its type and source (and its mount point when the source names no device or
// share, as "tmpfs" does). Both forms end in the mount's root folder when that is not "/"
// (a bind mount). The device form is kept beside the UUID because a process that cannot read
// the device (the window of a user, without udev's links) sees only that form, and must
// still know a drive that a root run remembered. Never holds a tab or a line break, and a "|"
// only between the two forms. uuidOf looks a block device's UUID up (empty when it has none).
std::string MountIdentity(const MountEntry& mount,
                          std::string (*uuidOf)(const std::string& device) = nullptr);

// Whether two identities of MountIdentity (either may be one stored by an older version:
// a UUID form alone) name the same file system. Where both know a UUID, the UUIDs decide;
// otherwise the device forms do, as they always did where no UUID could be had.
bool IsSameVolume(std::string_view remembered, std::string_view now);

// What a file system says of itself in its superblock.
struct BlockDeviceTags {
    std::string strUuid;  // empty when the file system has none
    std::string strLabel; // empty when it has none
    std::string strType;  // "exfat", "vfat", "ntfs", ...
};

// Reads the UUID and label of the file system on a block device, or in an image file, with
// libblkid. Needs read access to the device (root, or the disk group); false when it cannot
// be read or holds no file system that libblkid knows.
bool ProbeBlockDevice(const std::string& device, BlockDeviceTags& out);

// The UUID of a block device: as udev lists it in /dev/disk/by-uuid, and where those links
// are missing (containers, minimal systems) read from the device itself. Empty where neither
// works (a user who may not read the device, without udev): the identity then falls back to
// the device form, which IsSameVolume still matches. libblkid's cache (/run/blkid) is not
// consulted: without read access its entries cannot be verified, and a loop device or a
// stick's device name used for another drive since would then be taken for the old one.
std::string BlockDeviceUuid(const std::string& device);
