#include "engine/FolderTree.h"

#include "engine/DestPairing.h"
#include "engine/FolderChain.h"
#include "engine/FolderWalk.h"
#include "engine/RunNotes.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cerrno>
#include <functional>

namespace {

// A folder that cannot be reached as the one scanned: every file to copy in it and below is
// a failed copy, and its work is done.
void FailFolder(const RunContext& ctx, CFolderTree& root) {
    if (root.nWork > 0) {
        ctx.AddProgress(root.nWork);
    }
    std::vector<CFolderTree*> pending{&root};
    while (!pending.empty()) {
        CFolderTree* tree = pending.back();
        pending.pop_back();
        for (auto& entry : tree->listEntry) {
            if (entry.IsFolder()) {
                pending.push_back(entry.pSubTree.get());
            } else if (entry.nFlags & FE_COPY) {
                entry.nFlags |= FE_COPY_FAILED;
                ctx.AddError(&entry, kReasonFolderChanged);
                ctx.AddDone(1, 0);
            }
        }
    }
}

// Backup folders keep the bits of their source, so one may be read-only. Its owner may still
// change it: the folder is opened to the owner for the while, and true means its bits are to
// be given back afterwards.

const CFolderTree* SubTreeOf(const CFolderTree* tree, std::string_view name) {
    if (!tree) {
        return nullptr;
    }
    const FileEntry* entry = tree->FindName(name);
    return entry && entry->IsFolder() ? entry->pSubTree.get() : nullptr;
}

} // namespace

// The whole copy as one walk with a stack of its own: every folder is opened from its verified
// parent, and each failure is handled where that handle is at hand.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
bool CFolderTree::Copy(const RunContext& ctx, const std::string& destPath,
                       const CFolderTree* pDest) {
    IFileSystem& fs = ctx.FileSystem();
    FsStat st;
    FsResult result = fs.StatPath(destPath, st);
    const bool bMissing = !result || st.type == FsType::Missing;
    if (!bMissing && st.type != FsType::Folder) {
        nWork = TREE_NOT_FOLDER;
        ctx.AddError(this, SystemErrorText(ENOTDIR));
        return true;
    }
    if (!bMissing && nWork == 0) {
        return true;
    }
    // The source root must be the folder the scan read; otherwise nothing of it is read.
    CFolderChain source(fs);
    FsStat sourceStat;
    if (!source.OpenRoot(GetPath(), nDevice, nInode, &sourceStat)) {
        FailFolder(ctx, *this);
        return true;
    }
    bool bCreated = false;
    if (bMissing) {
        FsResult failure;
        if (!CreateFolderPath(fs, destPath, sourceStat.nMode, &failure)) {
            nWork = TREE_MKDIR_FAILED;
            ctx.AddError(this, ReasonOf(failure));
            return true;
        }
        nWork = TREE_CREATED;
        ctx.AddProgress(WORK_FOLDER);
        bCreated = true;
    }
    // So must the destination root, where the scan read one.
    CFolderChain dest(fs);
    const bool bScanned = !bCreated && pDest && pDest->nInode != 0;
    FsStat destRootStat;
    if (!dest.OpenRoot(destPath, bScanned ? pDest->nDevice : 0, bScanned ? pDest->nInode : 0,
                       &destRootStat)) {
        FailFolder(ctx, *this);
        return true;
    }
    const bool bRestoreRoot = !bCreated && OpenUpFolder(fs, dest.Top(), destRootStat);

    // Progress moves inside a file too, a KiB at a time, so that a large file does not leave
    // the bar standing; the rest of the file's units are added once it is done.
    std::int64_t nFileUnits = 0;
    std::int64_t nFileDone = 0;
    std::int64_t nFileBytes = 0;
    const FsAbortTest isAborted = [&ctx, &nFileUnits, &nFileDone,
                                   &nFileBytes](std::int64_t nBytesDone) {
        const std::int64_t nUnits = std::min(nBytesDone / 1024, nFileUnits);
        if (nUnits > nFileDone) {
            ctx.AddProgress(nUnits - nFileDone);
            nFileDone = nUnits;
        }
        if (nBytesDone > nFileBytes) {
            ctx.AddDone(0, nBytesDone - nFileBytes);
            nFileBytes = nBytesDone;
        }
        return IsAborted(ctx);
    };

    struct Frame {
        CFolderTree* tree;
        const CFolderTree* other; // the scanned destination folder, when there was one
        FsStat sourceStat;        // the source folder, whose attributes the copy gets at the end
        bool bAttributes;         // whether to give them (not to a destination root that existed)
        std::size_t next;
        std::string strFolder; // the source folder's path
    };
    std::vector<Frame> stack;
    stack.push_back({this, pDest, sourceStat, bCreated, 0, GetPath()});
    while (!stack.empty()) {
        Frame& frame = stack.back();
        CFolderTree& tree = *frame.tree;
        if (frame.next == tree.listEntry.size()) {
            // Contents done: now the folder's own times and bits, which its filling changed.
            if (frame.bAttributes && dest.Top() != kNoHandle) {
                fs.SetFolderAttributes(dest.Top(), frame.sourceStat);
            } else if (stack.size() == 1 && bRestoreRoot && dest.Top() != kNoHandle) {
                fs.SetFolderAttributes(dest.Top(), destRootStat);
            }
            stack.pop_back();
            source.Pop();
            dest.Pop();
            continue;
        }
        FileEntry& entry = tree.listEntry[frame.next++];
        if (IsAborted(ctx)) {
            return false;
        }
        const FsHandle destFolder = dest.Top();
        const FsHandle sourceFolder = source.Top();
        if ((entry.nFlags & (FE_NAME_TAKEN | FE_RENAME_CASE)) &&
            !PrepareDestName(ctx, fs, destFolder, entry)) {
            continue;
        }
        if (entry.IsFolder()) {
            CFolderTree& sub = *entry.pSubTree;
            FsStat there;
            FsResult looked = destFolder == kNoHandle ? FsResult::Error(EBADF, entry.strName)
                                                      : fs.StatAt(destFolder, entry.strName, there);
            if (!looked) {
                sub.nWork = TREE_MKDIR_FAILED;
                ctx.AddError(&sub, ReasonOf(looked));
                continue;
            }
            if (there.type != FsType::Missing && there.type != FsType::Folder) {
                // A file or a symlink stands where the folder belongs; never write through it.
                sub.nWork = TREE_NOT_FOLDER;
                ctx.AddError(&sub, SystemErrorText(ENOTDIR));
                continue;
            }
            if (there.type == FsType::Folder && sub.nWork == 0) {
                continue;
            }
            FsStat subStat;
            if (!source.Push(entry.strName, sub.nDevice, sub.nInode, &subStat)) {
                source.Pop();
                if (there.type == FsType::Missing) {
                    ctx.AddProgress(WORK_FOLDER); // the folder that is not made now
                }
                FailFolder(ctx, sub);
                continue;
            }
            const CFolderTree* pOther = SubTreeOf(frame.other, entry.strName);
            std::uint64_t nWantDevice = 0;
            std::uint64_t nWantInode = 0;
            if (there.type == FsType::Missing) {
                if (FsResult made = fs.MakeFolderAt(destFolder, entry.strName, subStat.nMode);
                    !made) {
                    source.Pop();
                    sub.nWork = TREE_MKDIR_FAILED;
                    ctx.AddError(&sub, ReasonOf(made));
                    continue;
                }
                sub.nWork = TREE_CREATED;
                ctx.AddProgress(WORK_FOLDER);
                pOther = nullptr;
            } else if (pOther && pOther->nInode != 0) {
                nWantDevice = pOther->nDevice;
                nWantInode = pOther->nInode;
            }
            FsStat destStat;
            if (!dest.Push(entry.strName, nWantDevice, nWantInode, &destStat)) {
                dest.Pop();
                source.Pop();
                FailFolder(ctx, sub);
                continue;
            }
            OpenUpFolder(fs, dest.Top(), destStat); // its own bits follow at the end
            std::string subFolder = JoinPath(frame.strFolder, entry.strName);
            stack.push_back({&sub, pOther, subStat, true, 0, std::move(subFolder)});
            continue;
        }
        if (!(entry.nFlags & FE_COPY)) {
            entry.nFlags |= FE_NOT_COPIED;
            continue;
        }
        if (destFolder == kNoHandle || sourceFolder == kNoHandle) {
            // The folder was lost on the way back up: never fall back to a path.
            entry.nFlags |= FE_COPY_FAILED;
            ctx.AddError(&entry, kReasonFolderChanged);
            ctx.AddProgress(entry.Work());
            ctx.AddDone(1, 0);
            continue;
        }
        std::function<void()> beforeReplace;
        if (ctx.bTrushRenew) {
            // The old version goes to the trash only once the new one is complete, so a
            // failed copy leaves the destination as it was. Its path, only recorded in the
            // trash, is the destination root and the folder's place below the source root
            // (made here, not kept per level, so that deep trees do not hold every path).
            beforeReplace = [&fs, destFolder, &entry, &frame, &stack, &destPath] {
                FsStat old;
                if (fs.StatAt(destFolder, entry.strName, old) &&
                    (old.type == FsType::File || old.type == FsType::Symlink)) {
                    const std::string folder =
                        destPath + frame.strFolder.substr(stack.front().strFolder.size());
                    fs.TrashFileAt(destFolder, entry.strName, JoinPath(folder, entry.strName));
                }
            };
        }
        nFileUnits = entry.Work();
        nFileDone = 0;
        nFileBytes = 0;
        const FsSource from{sourceFolder, entry.strName, JoinPath(frame.strFolder, entry.strName)};
        FsResult copied = fs.CopyFileTo(from, destFolder, entry.strName, isAborted, beforeReplace);
        if (!copied && copied.nCode == ECANCELED) {
            return false;
        }
        if (copied) {
            entry.nFlags |= FE_COPIED;
        } else {
            entry.nFlags |= FE_COPY_FAILED;
            ctx.AddError(&entry, ReasonOf(copied));
        }
        ctx.AddProgress(entry.Work() - nFileDone);
        ctx.AddDone(1,
                    std::max<std::int64_t>(static_cast<std::int64_t>(entry.nSize) - nFileBytes, 0));
    }
    return true;
}
