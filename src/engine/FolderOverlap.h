#pragma once

#include <string>

class IFileSystem;

// Whether the folders a and b lie inside one another (or are the same), by identity: the
// folders of each path that exist are compared with the other's by device and inode and by
// the names their folders hold (a drive that folds letter case finds "Data" as "data"), so
// that symlinks, bind mounts, ".." and letter case hide nothing; the names that do not exist
// yet count as spelled.
bool FoldersOverlap(IFileSystem& fs, const std::string& a, const std::string& b);
