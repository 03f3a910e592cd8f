#pragma once

#include "platform/FileSystem.h"

#include <sys/stat.h>
#include <sys/types.h>

// What the file systems that read this machine's entries share: this machine's local one and
// the one that copies between it and servers.

// What lstat said of an entry, as the file systems hand it on.
FsStat FromStat(const struct stat& st);

// The process's umask, read without changing it: umask(2) can only set it, and for an
// instant would give files made meanwhile by other threads the wrong bits.
mode_t ProcessUmask();

// Whether two looks at a file found it unchanged: any change of the file shows in its ctime,
// also a rewrite whose mtime was put back.
bool SameStat(const struct stat& a, const struct stat& b);

// Where the kernel looks up an entry a copy or a comparison reads: its one name relative to
// its open folder, or its whole path.
int EntryDir(const FsSource& entry);
const char* EntryName(const FsSource& entry);
