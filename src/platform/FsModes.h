#pragma once

#include "platform/FileSystem.h"

#include <cstdint>
#include <string>
#include <string_view>

// Whether a file system keeps owners and permission bits, from what the system says of it
// without touching it: the statfs type and, for FUSE, the type of its mount ("fuse.fusefat")
// or, for a FUSE drive with no subtype ("fuseblk"), the file system libblkid finds on the
// device ("exfat"). FAT and exFAT keep none; where it cannot be told, Kept, as before.
FsModes ModesOfFileSystem(std::int64_t nStatfsType, std::string_view mountType,
                          std::string_view deviceType);

// ModesOfFileSystem for the file system that holds the open folder.
FsModes ModesOfFolder(FsHandle folder);
