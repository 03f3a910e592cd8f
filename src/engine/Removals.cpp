#include "engine/FolderTree.h"

#include "engine/DestFolders.h"
#include "engine/FolderChain.h"
#include "engine/RunNotes.h"
#include "engine/Versions.h"
#include "engine/WorkPool.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/Translation.h"

#include <atomic>
#include <exception>
#include <memory>

// What synchronisation removes from a destination tree, and the stale temporary files a
// killed run left there.

namespace {

// The state of one folder of the removals' walk.
struct RemovalLevel {
    bool bSkip = false;    // nothing below is removed, only recorded as not removed
    bool bPushed = false;  // a level of the chain belongs to this folder
    bool bRestore = false; // the folder was opened to its owner: give back the bits of before
    FsStat before;
    std::size_t nFoldersLeft = 0; // subfolders with removals not reached yet (with a pool)
};

// True for a folder entry with removals below it.
bool HasRemovals(const FileEntry& entry) {
    return entry.IsFolder() && entry.pSubTree->nWork != 0;
}

// What the walkers of one synchronisation's removals share: the run, why a removal is not
// made, and the pool they hand subtrees to. Each folder is walked by one thread alone, so
// every entry's outcome is what a serial walk gives, whatever the timing.
class CRemovals {
public:
    CRemovals(const RunContext& ctx, bool bSkip)
        : m_ctx(ctx), m_fs(ctx.FileSystem()),
          m_pPool(ctx.pPool && ctx.pPool->ThreadCount() > 1 ? ctx.pPool : nullptr),
          m_skipReason(bSkip
                           ? OwnReason(kReasonSyncDeclined, kCodeSyncDeclined, FailSide::Dest)
                           : OwnReason(kReasonFolderChanged, kCodeFolderChanged, FailSide::Dest)) {}

    IFileSystem& FileSystem() const { return m_fs; }
    bool HasPool() const { return m_pPool != nullptr; }
    bool Hungry() const { return m_pPool && m_pPool->Hungry(); }
    // An abort, or a walker that an abort (or memory) stopped: the others stop at their next test.
    bool Stopped() const { return m_bStop.load(std::memory_order_relaxed) || IsAborted(m_ctx); }

    // Walks top (open at chain.Top(), in the state root) here, then waits for the subtrees
    // handed to the pool. False when aborted.
    bool Run(CFolderChain& chain, CFolderTree& top, const RemovalLevel& root,
             const std::string& path);
    // Lets another thread walk sub, opened as handle (st) from its parent's verified level.
    void HandOver(CFolderTree& sub, CFolderHandle handle, const FsStat& st, std::string path);

    // Removes entry (marked FE_DELETE) from folder, whose path is folderPath; bSkip (or no
    // folder) records it as not removed instead.
    void Remove(FsHandle folder, FileEntry& entry, bool bSkip,
                const std::string& folderPath) const {
        if (bSkip || folder == kNoHandle) {
            entry.nFlags |= entry.IsFolder() ? FE_REMOVE_FAILED : FE_DELETE_FAILED;
            m_ctx.AddError(&entry, m_skipReason);
        } else if (entry.IsFolder()) {
            RemoveFolder(folder, entry, folderPath);
        } else {
            RemoveFile(folder, entry, folderPath);
        }
        m_ctx.AddProgress(WORK_FOLDER);
    }

private:
    bool Walk(CFolderChain& chain, CFolderTree& top, const RemovalLevel& root,
              const std::string& path);
    void WalkHandedOver(CFolderTree& sub, CFolderHandle handle, const FsStat& st,
                        const std::string& path);

    void RemoveFolder(FsHandle folder, FileEntry& entry, const std::string& folderPath) const {
        // A removed folder keeps its place among the versions, also when it was empty.
        FsResult removed = m_ctx.pVersions
                               ? m_ctx.pVersions->KeepFolder(JoinPath(folderPath, entry.strName))
                               : FsResult::Success();
        if (removed) {
            removed = m_fs.RemoveFolderAt(folder, entry.strName);
        }
        if (removed) {
            entry.nFlags |= FE_REMOVED;
        } else {
            entry.nFlags |= FE_REMOVE_FAILED;
            m_ctx.AddError(&entry, ReasonOf(removed, FailSide::Dest));
        }
    }

    void RemoveFile(FsHandle folder, FileEntry& entry, const std::string& folderPath) const {
        const FsResult result =
            m_ctx.pVersions ? m_ctx.pVersions->Keep(folder, entry.strName, folderPath)
            : m_ctx.bTrushSync
                ? m_fs.TrashFileAt(folder, entry.strName, JoinPath(folderPath, entry.strName))
                : m_fs.RemoveFileAt(folder, entry.strName);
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
    CWorkPool* const m_pPool; // null: the calling thread walks everything
    // Why a removal is not made: the user's answer, or a folder that is no longer the one
    // scanned.
    const RunReason m_skipReason;
    std::atomic<bool> m_bStop{false};
};

// The removals as one walk over (part of) the destination tree, contents before their folder;
// every safety check (kind, device and inode, the root) stands next to the removal it guards,
// so none can be skipped later. With Skip (the answer "no"), and below any folder that can no
// longer be reached as the one scanned (a planned run, a folder replaced by a symlink), every
// marked entry is recorded as not removed and counted. While the pool has idle threads, a
// subfolder that stays (and so is not removed after its contents) is handed to it, each but
// the last of a folder, already opened and checked from this walk's chain.
class CRemovalPass {
public:
    using Level = RemovalLevel;
    // The path is the folder's, for the trash's records and the versions.
    using Walk = CTreeWalk<CFolderTree, Level, WalkPaths::One>;

    CRemovalPass(CRemovals& removals, CFolderChain& chain)
        : m_removals(removals), m_fs(removals.FileSystem()), m_chain(chain) {}

    WalkStep Enter(Walk& walk) {
        if (m_removals.HasPool()) {
            for (const FileEntry& entry : walk.Folder().listEntry) {
                walk.Top().nFoldersLeft += HasRemovals(entry) ? 1 : 0;
            }
        }
        return WalkStep::Next;
    }

    WalkStep Visit(Walk& walk, FileEntry& entry) {
        if (m_removals.Stopped()) {
            return WalkStep::Stop;
        }
        if (HasRemovals(entry)) {
            if (m_removals.HasPool() && --walk.Top().nFoldersLeft > 0 && !walk.Top().bSkip &&
                !(entry.nFlags & FE_DELETE) && m_removals.Hungry()) {
                HandOver(walk, entry);
            } else {
                GoInto(walk, entry); // the folder's own removal follows its contents (Leave)
            }
        } else if (entry.nFlags & FE_DELETE) {
            m_removals.Remove(m_chain.Top(), entry, walk.Top().bSkip, walk.Path());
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
            m_removals.Remove(m_chain.Top(), *folder, walk.Parent()->level.bSkip, parentPath);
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

    // The folder is opened as GoInto would; one that cannot be is gone into as a failed level.
    void HandOver(Walk& walk, FileEntry& entry) {
        CFolderTree& sub = *entry.pSubTree;
        FsStat st;
        FsResultOr<CFolderHandle> opened =
            m_chain.OpenChild(entry.strName, st, sub.nDevice, sub.nInode);
        if (!opened) {
            m_chain.PushNone();
            Level level;
            level.bPushed = true;
            level.bSkip = true;
            walk.Into(entry, level);
            return;
        }
        m_removals.HandOver(sub, std::move(opened).Value(), st,
                            JoinPath(walk.Path(), entry.strName));
    }

    CRemovals& m_removals;
    IFileSystem& m_fs;
    CFolderChain& m_chain;
};

bool CRemovals::Walk(CFolderChain& chain, CFolderTree& top, const RemovalLevel& root,
                     const std::string& path) {
    CRemovalPass pass(*this, chain);
    CRemovalPass::Walk walk(top, root, path);
    return walk.Run(pass);
}

bool CRemovals::Run(CFolderChain& chain, CFolderTree& top, const RemovalLevel& root,
                    const std::string& path) {
    // Whatever ends this walk, the subtrees handed out still use the tree and this object:
    // every one ends before the removals do.
    bool bDone = false;
    std::exception_ptr failure;
    try {
        bDone = Walk(chain, top, root, path);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!bDone) {
        m_bStop = true;
    }
    if (m_pPool) {
        try {
            m_pPool->Wait();
        } catch (...) {
            m_bStop = true;
            if (!failure) {
                failure = std::current_exception();
            }
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    return !m_bStop.load();
}

void CRemovals::HandOver(CFolderTree& sub, CFolderHandle handle, const FsStat& st,
                         std::string path) {
    // Shared, as a pool task is copied; the one who runs it takes the handle.
    auto owned = std::make_shared<CFolderHandle>(std::move(handle));
    m_pPool->Submit([this, &sub, owned, st, path = std::move(path)] {
        WalkHandedOver(sub, std::move(*owned), st, path);
    });
}

void CRemovals::WalkHandedOver(CFolderTree& sub, CFolderHandle handle, const FsStat& st,
                               const std::string& path) {
    CFolderChain chain(m_fs);
    chain.AdoptRoot(std::move(handle), st);
    if (Stopped()) {
        m_bStop = true;
        return;
    }
    RemovalLevel root;
    root.bPushed = true;
    root.before = st;
    root.bRestore = OpenUpFolder(m_fs, chain.Top(), st);
    try {
        if (!Walk(chain, sub, root, path)) {
            m_bStop = true;
        }
    } catch (...) {
        m_bStop = true;
        throw;
    }
}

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
    RemovalLevel root;
    if (!bSkip && !chain.OpenRoot(GetPath(), nDevice, nInode, &root.before)) {
        bSkip = true;
    }
    root.bSkip = bSkip;
    root.bPushed = !bSkip;
    root.bRestore = !bSkip && OpenUpFolder(fs, chain.Top(), root.before);
    CRemovals removals(ctx, mode == RemovalMode::Skip);
    return removals.Run(chain, *this, root, GetPath());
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
