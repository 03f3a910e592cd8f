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

// A name for the file system of a mount that stays the same when it is mounted again: its
// UUID when one is known ("UUID=..."), otherwise its type and source (and its mount point
// when the source names no device or share, as "tmpfs" does). Never holds a tab or a
// line break or a "|". uuidOf looks a block device's UUID up (empty when it has none).
std::string MountIdentity(const MountEntry& mount,
                          std::string (*uuidOf)(const std::string& device) = nullptr);

// The UUID of a block device as udev lists it in /dev/disk/by-uuid; empty without udev. Not
// read from the device itself: only root could, and the window and a root cron job must name
// the same drive alike.
std::string BlockDeviceUuid(const std::string& device);
