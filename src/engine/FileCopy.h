#pragma once

#include "engine/FolderTree.h"
#include "platform/FileSystem.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The copy of one file of a source folder into its destination folder, as the copy walk (or a
// task of its pool) asks for it; each records the outcome in the entry, counts its error and
// progress, and returns false only when an abort stopped it (the entry then keeps no outcome).

// A parallel copy copies files of kLargeCopyBytes or more one by one, at most
// kLargeCopiesAtOnce of them at once: large kernel copies side by side contend in the kernel
// and cost more CPU than they save in time.
inline constexpr std::uint64_t kLargeCopyBytes = 1 << 20;
inline constexpr std::size_t kLargeCopiesAtOnce = 2;

// Where one file of a source folder is read from and written to.
struct FileCopy {
    FsHandle sourceFolder = kNoHandle;
    FsHandle destFolder = kNoHandle;
    const std::string& sourcePath; // the two folders' paths, for messages and the trash
    const std::string& destPath;
    FsModes eSourceModes = FsModes::Kept;
    const CFolderTree* pRoot = nullptr; // the source root, which warnings are kept for
    // A followed link: the name of its target in sourceFolder (the target's folder); null
    // reads the entry's own name.
    const std::string* pSourceName = nullptr;
};

// Copies one file marked FE_COPY as where says.
bool CopyOneFile(const RunContext& ctx, const FileCopy& where, FileEntry& entry);

// Copies the files entries (each marked FE_COPY, read under its own name) as where says, side
// by side where the file system gains from that (a server's); false when an abort stopped
// any of them (those keep no outcome).
bool CopyFiles(const RunContext& ctx, const FileCopy& where,
               const std::vector<FileEntry*>& entries);

// An entry of a restore as of a date that a run's versions folder holds (nOrigin, see
// CFolderTree::OriginOf): read from the same relative folder there, opened from that folder
// down without following links. destRoot is the destination root's path, destFolderPath the
// path of destFolder below it.
bool CopyFromOrigin(const RunContext& ctx, const CFolderTree& root, std::uint16_t nOrigin,
                    const std::string& destRoot, const std::string& destFolderPath,
                    FsHandle destFolder, FileEntry& entry);

// Copies the target of a followed link (see SymlinkPolicy.h) as where says, with its folder
// opened from the source root (kNoHandle when that is lost: the copy fails).
bool CopyFollowedLink(const RunContext& ctx, FsHandle root, FileCopy where, FileEntry& entry);

// A file that is not copied at all: failed for reason, its work done.
void FailCopy(const RunContext& ctx, FileEntry& entry, RunReason reason);
