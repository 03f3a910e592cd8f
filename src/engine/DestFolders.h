#pragma once

#include "platform/FileSystem.h"

#include <cstdint>
#include <string>

// What the copy, the removals and the versions do to destination folders besides filling them.

// Creates the folder path (with the permission bits nMode) and every missing folder above it.
// False when path already exists or cannot be made; failure then says why, when given.
bool CreateFolderPath(IFileSystem& fs, const std::string& path, std::uint32_t nMode = 0777,
                      FsResult* failure = nullptr);

// Backup folders keep the bits of their source, so one may be read-only. Its owner may still
// change it: the folder is opened to the owner for the while, and true means its bits are to
// be given back afterwards.
bool OpenUpFolder(IFileSystem& fs, FsHandle folder, const FsStat& now);
