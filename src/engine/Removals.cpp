#include "engine/FolderTree.h"

#include "engine/DestFolders.h"
#include "engine/FolderChain.h"
#include "engine/RunNotes.h"
#include "engine/Versions.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/Translation.h"

// What synchronisation removes from a destination tree, and the stale temporary files a
// killed run left there.

namespace {

// The removals as one walk over the destination tree, contents before their folder; every
// safety check (kind, device and inode, the root) stands next to the removal it guards, so
// none can be skipped later. With Skip (the answer "no"), and below any folder that can no
// longer be reached as the one scanned (a planned run, a folder replaced by a symlink), every
// marked entry is recorded as not removed and counted.
class CRemovalPass {
public:
    struct Level {
        bool bSkip = false;    // nothing below is removed, only recorded as not removed
        bool bPushed = false;  // a level of the chain belongs to this folder
        bool bRestore = false; // the folder was opened to its owner: give back the bits of before
        FsStat before;
    };
    // The path is the folder's, for the trash's records and the versions.
    using Walk = CTreeWalk<CFolderTree, Level, WalkPaths::One>;

    CRemovalPass(const RunContext& ctx, CFolderChain& chain, bool bSkip)
        : m_ctx(ctx), m_fs(ctx.FileSystem()), m_chain(chain),
          m_skipReason(bSkip
                           ? OwnReason(kReasonSyncDeclined, kCodeSyncDeclined, FailSide::Dest)
                           : OwnReason(kReasonFolderChanged, kCodeFolderChanged, FailSide::Dest)) {}

    WalkStep Visit(Walk& walk, FileEntry& entry) {
        if (IsAborted(m_ctx)) {
            return WalkStep::Stop;
        }
        if (entry.IsFolder() && entry.pSubTree->nWork != 0) {
            GoInto(walk, entry); // the folder's own removal follows its contents (Leave)
        } else if (entry.nFlags & FE_DELETE) {
            Remove(entry, walk.Top().bSkip, walk.Path());
        }
        return WalkStep::Next;
    }

    WalkStep Leave(Walk& walk) {
        const Level& level = walk.Top();
        if (level.bRestore && m_chain.Top() != kNoHandle) {
            m_fs.SetFolderAttributes(m_chain.Top(), level.before);
        }
        if (level.bPushed) {
            m_chain.Pop();
        }
        FileEntry* folder = walk.FolderEntry();
        if (folder && (folder->nFlags & FE_DELETE)) {
            const std::string parentPath = walk.Path().substr(0, walk.TopFrame().nPath);
            Remove(*folder, walk.Parent()->level.bSkip, parentPath);
        }
        return WalkStep::Next;
    }

private:
    void GoInto(Walk& walk, FileEntry& entry) {
        const CFolderTree& sub = *entry.pSubTree;
        Level level;
        level.bSkip = walk.Top().bSkip;
        if (!level.bSkip) {
            level.bPushed = true;
            if (!m_chain.Push(entry.strName, sub.nDevice, sub.nInode, &level.before)) {
                level.bSkip = true;
            } else {
                level.bRestore = OpenUpFolder(m_fs, m_chain.Top(), level.before);
            }
        }
        walk.Into(entry, level);
    }

    // Removes entry (marked FE_DELETE) from the folder open at the chain's top, whose path is
    // folderPath; bSkip records it as not removed instead.
    void Remove(FileEntry& entry, bool bSkip, const std::string& folderPath) {
        const FsHandle handle = m_chain.Top();
        if (bSkip || handle == kNoHandle) {
            entry.nFlags |= entry.IsFolder() ? FE_REMOVE_FAILED : FE_DELETE_FAILED;
            m_ctx.AddError(&entry, m_skipReason);
        } else if (entry.IsFolder()) {
            RemoveFolder(handle, entry, folderPath);
        } else {
            RemoveFile(handle, entry, folderPath);
        }
        m_ctx.AddProgress(WORK_FOLDER);
    }

    void RemoveFolder(FsHandle handle, FileEntry& entry, const std::string& folderPath) {
        // A removed folder keeps its place among the versions, also when it was empty.
        FsResult removed = m_ctx.pVersions
                               ? m_ctx.pVersions->KeepFolder(JoinPath(folderPath, entry.strName))
                               : FsResult::Success();
        if (removed) {
            removed = m_fs.RemoveFolderAt(handle, entry.strName);
        }
        if (removed) {
            entry.nFlags |= FE_REMOVED;
        } else {
            entry.nFlags |= FE_REMOVE_FAILED;
            m_ctx.AddError(&entry, ReasonOf(removed, FailSide::Dest));
        }
    }

    void RemoveFile(FsHandle handle, FileEntry& entry, const std::string& folderPath) {
        const FsResult result =
            m_ctx.pVersions ? m_ctx.pVersions->Keep(handle, entry.strName, folderPath)
            : m_ctx.bTrushSync
                ? m_fs.TrashFileAt(handle, entry.strName, JoinPath(folderPath, entry.strName))
                : m_fs.RemoveFileAt(handle, entry.strName);
        if (result) {
            entry.nFlags |= FE_DELETED;
        } else {
            entry.nFlags |= FE_DELETE_FAILED;
            RunReason reason = ReasonOf(result, FailSide::Dest);
            if (m_ctx.pVersions) {
                reason.strText.insert(0, Tr(kReasonVersionPrefix));
            } else if (m_ctx.bTrushSync) {
                reason.strText.insert(0, Tr(kReasonTrashPrefix));
            }
            m_ctx.AddError(&entry, std::move(reason));
        }
        m_ctx.AddDone(1, 0);
    }

    const RunContext& m_ctx;
    IFileSystem& m_fs;
    CFolderChain& m_chain;
    // Why a removal is not made: the user's answer, or a folder that is no longer the one
    // scanned.
    const RunReason m_skipReason;
};

// The stale temporary files of a tree, removed folder by folder where the scan met them.
class CStaleTempPass {
public:
    using Walk = CTreeWalk<CFolderTree>;

    CStaleTempPass(IFileSystem& fs, CFolderChain& chain) : m_fs(fs), m_chain(chain) {}

    WalkStep Enter(Walk& walk) {
        CFolderTree& tree = walk.Folder();
        if (tree.FindStaleTemp()) {
            for (const std::string& name : tree.StaleTemp()) {
                if (m_chain.Top() != kNoHandle) {
                    m_fs.RemoveFileAt(m_chain.Top(), name); // errors: the next run tries again
                }
            }
            tree.StaleTemp().clear();
        }
        return WalkStep::Next;
    }
    WalkStep Visit(Walk& walk, FileEntry& entry) {
        if (entry.IsFolder() && entry.pSubTree->nStaleCount > 0) {
            const CFolderTree& sub = *entry.pSubTree;
            m_chain.Push(entry.strName, sub.nDevice, sub.nInode);
            walk.Into(entry, {});
        }
        return WalkStep::Next;
    }
    WalkStep Leave(Walk& walk) {
        walk.Folder().nStaleCount = 0;
        m_chain.Pop();
        return WalkStep::Next;
    }

private:
    IFileSystem& m_fs;
    CFolderChain& m_chain;
};

} // namespace

bool CFolderTree::SyncDelete(const RunContext& ctx, RemovalMode mode) {
    if (nWork == 0) {
        return true;
    }
    bool bSkip = mode == RemovalMode::Skip;
    IFileSystem& fs = ctx.FileSystem();
    CFolderChain chain(fs);
    CRemovalPass::Level root;
    if (!bSkip && !chain.OpenRoot(GetPath(), nDevice, nInode, &root.before)) {
        bSkip = true;
    }
    root.bSkip = bSkip;
    root.bPushed = !bSkip;
    root.bRestore = !bSkip && OpenUpFolder(fs, chain.Top(), root.before);
    CRemovalPass pass(ctx, chain, mode == RemovalMode::Skip);
    CRemovalPass::Walk walk(*this, root, GetPath());
    return walk.Run(pass);
}

void CFolderTree::RemoveStaleTemp(const RunContext& ctx) {
    if (nStaleCount == 0) {
        return;
    }
    IFileSystem& fs = ctx.FileSystem();
    CFolderChain chain(fs);
    if (!chain.OpenRoot(GetPath(), nDevice, nInode)) {
        return;
    }
    CStaleTempPass pass(fs, chain);
    CStaleTempPass::Walk walk(*this);
    walk.Run(pass);
}
