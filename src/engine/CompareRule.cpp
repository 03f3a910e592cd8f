#include "engine/FolderTree.h"

#include "engine/DestPairing.h"
#include "engine/RunNotes.h"
#include "engine/WorkPool.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <vector>

// The compare rule: which source files are copied and which destination entries removed, by
// pairing each entry with its counterpart of the same place in the other tree.

FileEntry* CFolderTree::Find(const RunContext& ctx, FileEntry* pProbe, TreeSide eSide) {
    if (IsAborted(ctx)) {
        return nullptr;
    }
    FileEntry* found = nullptr;
    if (PairsByKey(ctx)) {
        const TreeSide eProbeSide = eSide == TreeSide::Dest ? TreeSide::Source : TreeSide::Dest;
        found = FindPaired(ctx, pProbe->strName, eSide, eProbeSide);
    } else {
        if (const std::size_t pos = Position(pProbe->strName); pos < listEntry.size()) {
            found = &listEntry[pos];
        }
    }
    if (!found) {
        return nullptr;
    }
    // The exact difference of the two unsigned values, read as signed (defined wrap-around),
    // of both times as the destination keeps them: a FAT copy of an odd-second file is the same.
    const std::int64_t d = static_cast<std::int64_t>(StoredTime(ctx.dest, pProbe->ftWrite) -
                                                     StoredTime(ctx.dest, found->ftWrite));
    pProbe->nFlags |= FE_FOUND;
    if (d >= kFileTimeSecond) {
        pProbe->nFlags |= FE_NEWER;
    } else if (d <= -kFileTimeSecond) {
        pProbe->nFlags |= FE_OLDER;
    } else {
        pProbe->nFlags |= FE_SAME;
    }
    return found;
}

// The source's spelling wins: the copy phase renames the destination's entry to it.
void CFolderTree::MarkCaseRename(const RunContext& ctx, FileEntry& q, const FileEntry& p) {
    if (!ctx.pNotes || p.strName == DestNameOf(ctx, q.strName)) {
        return;
    }
    q.nFlags |= FE_RENAME_CASE;
    ctx.pNotes->SetDestName(&q, std::string(p.strName));
    nWork += WORK_FOLDER;
}

// What the walkers of one marking share: the run, what is marked, the pool they hand
// subtrees to, and the sums of the subtrees handed out, added to the folders above once every
// walker is done. Each folder is marked by one thread alone, against the one counterpart no
// other folder pairs with, so the marks are a serial walk's whatever the timing.
class CMarkRun {
public:
    CMarkRun(const RunContext& ctx, MarkMode mode)
        : m_ctx(ctx), m_bCopy(mode == MarkMode::Copy), m_pPool(PoolFor(ctx, mode)) {}

    bool Run(CFolderTree& root, CFolderTree* pOther);

    const RunContext& Ctx() const { return m_ctx; }
    bool Copies() const { return m_bCopy; }
    bool HasPool() const { return m_pPool != nullptr; }
    bool Hungry() const { return m_pPool && m_pPool->Hungry(); }
    bool Stopped() const { return m_bStop.load(std::memory_order_relaxed) || IsAborted(m_ctx); }
    // Lets another thread mark sub against other.
    void HandOver(CFolderTree& sub, CFolderTree* pOther);

private:
    // The sums a walker of a subtree handed out left in its root.
    struct Sums {
        CFolderTree* pTree;
        std::int64_t nWork;
        int nSyncCount;
    };

    // Where names pair by key, two destination entries may pair with one source folder, whose
    // index would then be built by two threads: removals are marked on one.
    static CWorkPool* PoolFor(const RunContext& ctx, MarkMode mode) {
        if (!ctx.pPool || ctx.pPool->ThreadCount() == 1 ||
            (mode == MarkMode::Remove && PairsByKey(ctx))) {
            return nullptr;
        }
        return ctx.pPool;
    }
    bool Walk(CFolderTree& top, CFolderTree* pOther);
    void MarkHandedOver(CFolderTree& sub, CFolderTree* pOther);
    void AddSums(const CFolderTree& root);

    const RunContext& m_ctx;
    const bool m_bCopy;
    CWorkPool* const m_pPool; // null: the calling thread marks everything
    std::atomic<bool> m_bStop{false};
    std::mutex m_mutex;
    std::vector<Sums> m_handedOver;
};

// The compare rule as one walk over a tree and, level by level, the other tree's counterpart
// of each folder. While the pool has idle threads, subfolders are handed to it, each but the
// last of a folder.
class CMarkPass {
public:
    struct Level {
        CFolderTree* pOther = nullptr; // the other tree's folder of the same place, if any
        std::size_t nFoldersLeft = 0;  // subfolders not reached yet (with a pool)
    };
    using Walk = CTreeWalk<CFolderTree, Level>;

    explicit CMarkPass(CMarkRun& run) : m_run(run), m_ctx(run.Ctx()), m_bCopy(run.Copies()) {}

    // What a folder that could not be read may hold is unknown: nothing is copied over it,
    // and nothing is removed for want of a counterpart in it.
    WalkStep Enter(Walk& walk) {
        const CFolderTree* other = walk.Top().pOther;
        if (other && other->bUnreadable) {
            return WalkStep::Skip;
        }
        if (m_run.HasPool()) {
            for (const FileEntry& entry : walk.Folder().listEntry) {
                walk.Top().nFoldersLeft += entry.IsFolder() ? 1 : 0;
            }
        }
        return WalkStep::Next;
    }

    WalkStep Visit(Walk& walk, FileEntry& q) {
        if (m_run.Stopped()) {
            return WalkStep::Stop;
        }
        CFolderTree& tree = walk.Folder();
        FileEntry* p = Counterpart(tree, walk.Top().pOther, q);
        if (q.IsFolder()) {
            if (!p) {
                tree.nWork += q.Work();
                if (!m_bCopy) {
                    q.nFlags |= FE_DELETE;
                }
            }
            CFolderTree* other = p ? p->pSubTree.get() : nullptr;
            if (m_run.HasPool() && --walk.Top().nFoldersLeft > 0 && m_run.Hungry()) {
                m_run.HandOver(*q.pSubTree, other);
            } else {
                walk.Into(q, Level{other});
            }
        } else if (m_bCopy) {
            MarkCopy(tree, q, p);
        } else if (!(q.nFlags & FE_FOUND)) {
            q.nFlags |= FE_DELETE;
            tree.nWork += WORK_FOLDER;
            ++tree.nSyncCount;
        }
        return WalkStep::Next;
    }

    // A folder's sums go into its parent's once its entries are done (those of a folder handed
    // out, once every walker is done).
    WalkStep Leave(Walk& walk) {
        if (Walk::Frame* parent = walk.Parent()) {
            parent->pTree->nWork += walk.Folder().nWork;
            parent->pTree->nSyncCount += walk.Folder().nSyncCount;
        }
        return WalkStep::Next;
    }

private:
    // q's counterpart in other (null when none, or when q may not be paired at all).
    FileEntry* Counterpart(CFolderTree& tree, CFolderTree* other, FileEntry& q) const {
        FileEntry* first =
            m_bCopy && PairsByKey(m_ctx)
                ? tree.FindPaired(m_ctx, q.strName, TreeSide::Source, TreeSide::Source)
                : &q;
        if (first != &q) {
            // An earlier entry here takes this name at the destination: never pair or
            // overwrite through this one.
            q.nFlags |= FE_NAME_TAKEN;
            if (m_ctx.pNotes) {
                m_ctx.pNotes->SetDestName(&q, std::string(first->strName));
            }
            return nullptr;
        }
        if (!other) {
            return nullptr;
        }
        FileEntry* p = other->Find(m_ctx, &q, m_bCopy ? TreeSide::Dest : TreeSide::Source);
        if (p && m_bCopy && m_ctx.dest.bFoldCase) {
            tree.MarkCaseRename(m_ctx, q, *p);
        }
        return p;
    }

    void MarkCopy(CFolderTree& tree, FileEntry& q, const FileEntry* p) const {
        // With the size option, a file whose copy has another size has changed, whatever the
        // times say (a folder in its place is decided by the times alone).
        const bool bSizeChanged = m_ctx.bSizeChange && p && !p->IsFolder() && p->nSize != q.nSize;
        // A link where the destination holds a file, or the other way round (the mode
        // changed, or the source did), is copied whatever the times.
        const bool bKindDiffers = p && !p->IsFolder() && ((q.nFlags ^ p->nFlags) & FE_SYMLINK) != 0;
        if (!(q.nFlags & FE_FOUND) || (q.nFlags & FE_NEWER) || bSizeChanged || bKindDiffers) {
            q.nFlags |= FE_COPY;
            tree.nWork += q.Work();
        }
    }

    CMarkRun& m_run;
    const RunContext& m_ctx;
    const bool m_bCopy;
};

bool CMarkRun::Walk(CFolderTree& top, CFolderTree* pOther) {
    CMarkPass pass(*this);
    CMarkPass::Walk walk(top, CMarkPass::Level{pOther});
    return walk.Run(pass);
}

bool CMarkRun::Run(CFolderTree& root, CFolderTree* pOther) {
    // Whatever ends this walk, the subtrees handed out still use the trees and this object:
    // every one ends before the marking does.
    bool bDone = false;
    std::exception_ptr failure;
    try {
        bDone = Walk(root, pOther);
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
    AddSums(root);
    return !m_bStop.load();
}

void CMarkRun::HandOver(CFolderTree& sub, CFolderTree* pOther) {
    m_pPool->Submit([this, &sub, pOther] { MarkHandedOver(sub, pOther); });
}

void CMarkRun::MarkHandedOver(CFolderTree& sub, CFolderTree* pOther) {
    if (Stopped()) {
        m_bStop = true;
        return;
    }
    try {
        if (!Walk(sub, pOther)) {
            m_bStop = true;
        }
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_handedOver.push_back(Sums{&sub, sub.nWork, sub.nSyncCount});
    } catch (...) {
        m_bStop = true;
        throw;
    }
}

// Each subtree handed out holds its own walk's sums; every folder above it, up to the root,
// gets them too. Sums, so the order does not matter.
void CMarkRun::AddSums(const CFolderTree& root) {
    for (const Sums& sums : m_handedOver) {
        for (CFolderTree* tree = sums.pTree; tree != &root;) {
            tree = tree->pParent;
            tree->nWork += sums.nWork;
            tree->nSyncCount += sums.nSyncCount;
        }
    }
    m_handedOver.clear();
}

bool CFolderTree::Mark(const RunContext& ctx, CFolderTree* pOther, MarkMode mode) {
    CMarkRun run(ctx, mode);
    return run.Run(*this, pOther);
}
