#pragma once

#include <string>
#include <string_view>

// File systems that keep less of names and times than a Linux disk, as far as their type
// tells without writing anything. A FUSE driver that names neither itself nor the file system
// of its device, a network share (its server decides) and NTFS (a mount option decides) are
// Unknown.
enum class FsKind {
    Unknown,
    Fat,   // FAT12/16/32: vfat, msdos or a FUSE driver
    ExFat, // the kernel's driver or a FUSE one
};

// The kind of the file system that holds the existing path; Unknown when it cannot be told.
FsKind FileSystemKindOf(const std::string& existingPath);

// The kind told by the statfs magic number of a folder, the type its mount has in the mount
// table ("vfat", "fuseblk", "fuse.fusefat") and, for a FUSE mount of a block device, the
// file system found on that device ("exfat"; empty when not known).
FsKind KindOfType(long nMagic, std::string_view mountType, std::string_view deviceType);

// The file system on a block device ("vfat", "exfat", "ntfs"): as udev recorded it, else as
// libblkid reads it where this process may read the device; empty when neither tells.
std::string DeviceFsType(const std::string& device);
