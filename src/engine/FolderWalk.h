#pragma once

#include "platform/FileSystem.h"

// Helpers the engine's walks share (copy and removal); not part of the engine's interface.

// Backup folders keep the bits of their source, so one may be read-only. Its owner may still
// change it: the folder is opened to the owner for the while, and true means its bits are to
// be given back afterwards.
bool OpenUpFolder(IFileSystem& fs, FsHandle folder, const FsStat& now);
