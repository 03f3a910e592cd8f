#include "engine/FolderTree.h"

#include "engine/DestPairing.h"
#include "engine/RunNotes.h"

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

// The compare rule as one walk over a tree and, level by level, the other tree's counterpart
// of each folder.
class CMarkPass {
public:
    struct Level {
        CFolderTree* pOther = nullptr; // the other tree's folder of the same place, if any
    };
    using Walk = CTreeWalk<CFolderTree, Level>;

    CMarkPass(const RunContext& ctx, MarkMode mode) : m_ctx(ctx), m_bCopy(mode == MarkMode::Copy) {}

    // What a folder that could not be read may hold is unknown: nothing is copied over it,
    // and nothing is removed for want of a counterpart in it.
    WalkStep Enter(Walk& walk) {
        const CFolderTree* other = walk.Top().pOther;
        return other && other->bUnreadable ? WalkStep::Skip : WalkStep::Next;
    }

    WalkStep Visit(Walk& walk, FileEntry& q) {
        if (IsAborted(m_ctx)) {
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
            walk.Into(q, Level{p ? p->pSubTree.get() : nullptr});
        } else if (m_bCopy) {
            MarkCopy(tree, q, p);
        } else if (!(q.nFlags & FE_FOUND)) {
            q.nFlags |= FE_DELETE;
            tree.nWork += WORK_FOLDER;
            ++tree.nSyncCount;
        }
        return WalkStep::Next;
    }

    // A folder's sums go into its parent's once its entries are done.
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

    const RunContext& m_ctx;
    const bool m_bCopy;
};

bool CFolderTree::Mark(const RunContext& ctx, CFolderTree* pOther, MarkMode mode) {
    CMarkPass pass(ctx, mode);
    CMarkPass::Walk walk(*this, CMarkPass::Level{pOther});
    return walk.Run(pass);
}
