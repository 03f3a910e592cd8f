#include "engine/FolderTree.h"

#include "engine/DestPairing.h"
#include "engine/FolderChain.h"
#include "engine/RunNotes.h"
#include "engine/Versions.h"
#include "engine/WorkPool.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/Utf8.h"

#include <atomic>
#include <cerrno>
#include <exception>
#include <memory>
#include <new>

// One scan of a root, shared by the threads that walk its parts. Each folder is read by one
// thread alone into its own tree, so the entries keep the system's order whatever the timing;
// the counts are summed once every part is done.
class CTreeScan {
public:
    CTreeScan(const RunContext& ctx, ScanDepth depth, const CPatternList* pTargets,
              const CPatternList* pExcludes)
        : m_ctx(ctx), m_fs(ctx.FileSystem()), m_depth(depth), m_pTargets(pTargets),
          m_pExcludes(pExcludes),
          m_pPool(ctx.pPool && ctx.pPool->ThreadCount() > 1 ? ctx.pPool : nullptr) {}

    // pNamesFrom: the tree whose names the root's lends (see CFolderTree::Scan), or null.
    bool Run(CFolderTree& root, const std::string& path, const CFolderTree* pNamesFrom);

private:
    class Pass;

    bool Stopped() const { return m_bStop.load(std::memory_order_relaxed) || IsAborted(m_ctx); }
    bool Walk(CFolderChain& chain, CFolderTree& top, const CFolderTree* pNamesFrom);
    void Donate(CFolderChain& chain, CFolderTree& sub, const std::string& name,
                const CFolderTree* pNamesFrom);
    void WalkDonated(CFolderTree& sub, CFolderHandle handle, const FsStat& st,
                     const CFolderTree* pNamesFrom);
    static void SumCounts(CFolderTree& root);
    static void SetUnreadable(const RunContext& ctx, CFolderTree& tree, const FsResult& why) {
        tree.bUnreadable = true;
        if (ctx.pNotes) {
            // The scan does not know which side it reads; the tree's place tells.
            ctx.pNotes->SetReason(&tree, ReasonOf(why, FailSide::Unknown));
        }
    }

    const RunContext& m_ctx;
    IFileSystem& m_fs;
    const ScanDepth m_depth;
    const CPatternList* const m_pTargets;
    const CPatternList* const m_pExcludes;
    CWorkPool* const m_pPool; // null: the calling thread walks everything
    // A part was aborted or ran out of memory: the others stop at their next test.
    std::atomic<bool> m_bStop{false};
};

bool CTreeScan::Run(CFolderTree& root, const std::string& path, const CFolderTree* pNamesFrom) {
    root.ClearScan();
    root.strPath = path;
    CFolderChain chain(m_fs);
    FsStat self;
    FsResult result = chain.OpenRoot(path, 0, 0, &self);
    if (!result) {
        // A missing root, or a file in its place, simply has nothing; anything else means
        // the folder may hold what we could not see.
        if (result.nCode != ENOENT && result.nCode != ENOTDIR) {
            SetUnreadable(m_ctx, root, result);
        }
        return true;
    }
    root.nDevice = self.nDevice;
    root.nInode = self.nInode;
    // Whatever ends this walk, the parts handed out still use the trees and this scan: every
    // one ends before the scan does.
    bool bDone = false;
    std::exception_ptr failure;
    try {
        bDone = Walk(chain, root, pNamesFrom);
    } catch (const std::bad_alloc&) {
        bDone = false;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!bDone) {
        m_bStop = true;
    }
    if (m_pPool) {
        try {
            m_pPool->Wait();
        } catch (const std::bad_alloc&) {
            m_bStop = true;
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
    try {
        SumCounts(root);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return !m_bStop.load();
}

// One walker's part of the scan: the folders below top (open at chain.Top(), not read yet),
// each read as the walk enters it and left with its level of the chain. While the pool has
// idle threads, subfolders are handed to it, each but the last of a folder, so that a folder
// with a single subfolder (a deep chain) stays with one walker and its open levels.
class CTreeScan::Pass {
public:
    struct Level {
        std::size_t nFoldersLeft = 0; // subfolders of this folder not reached yet
        // The folder of the same name in the tree that lends its names, or null.
        const CFolderTree* pNamesFrom = nullptr;
    };
    using Walk = CTreeWalk<CFolderTree, Level>;

    Pass(CTreeScan& scan, CFolderChain& chain) : m_scan(scan), m_chain(chain) {}

    WalkStep Enter(Walk& walk) {
        CFolderTree& tree = walk.Folder();
        if (!tree.ReadEntries(m_scan.m_ctx, m_chain.Top(), m_scan.m_depth, m_scan.m_pTargets,
                              m_scan.m_pExcludes, walk.Top().pNamesFrom)) {
            return WalkStep::Stop;
        }
        for (const FileEntry& entry : tree.listEntry) {
            walk.Top().nFoldersLeft += entry.IsFolder() ? 1 : 0;
        }
        return WalkStep::Next;
    }

    WalkStep Visit(Walk& walk, FileEntry& entry) {
        if (!entry.IsFolder()) {
            return WalkStep::Next;
        }
        if (m_scan.Stopped()) {
            return WalkStep::Stop;
        }
        const std::size_t nFoldersLeft = --walk.Top().nFoldersLeft;
        CFolderTree& sub = *entry.pSubTree;
        const CFolderTree* pFrom = LenderOf(walk.Top().pNamesFrom, entry.strName);
        if (m_scan.m_pPool && nFoldersLeft > 0 && m_scan.m_pPool->Hungry()) {
            m_scan.Donate(m_chain, sub, entry.strName, pFrom);
            return WalkStep::Next;
        }
        FsStat st;
        if (FsResult pushed = m_chain.Push(entry.strName, 0, 0, &st); !pushed) {
            SetUnreadable(m_scan.m_ctx, sub, pushed);
            m_chain.Pop();
            return WalkStep::Next;
        }
        sub.nDevice = st.nDevice;
        sub.nInode = st.nInode;
        walk.Into(entry, {0, pFrom});
        return WalkStep::Next;
    }

    WalkStep Leave(Walk&) {
        m_chain.Pop();
        return WalkStep::Next;
    }

private:
    // The subfolder named name of the lending folder from, or null.
    static const CFolderTree* LenderOf(const CFolderTree* from, std::string_view name) {
        const FileEntry* entry = from ? from->FindName(name) : nullptr;
        return entry ? entry->pSubTree.get() : nullptr;
    }

    CTreeScan& m_scan;
    CFolderChain& m_chain;
};

bool CTreeScan::Walk(CFolderChain& chain, CFolderTree& top, const CFolderTree* pNamesFrom) {
    Pass pass(*this, chain);
    Pass::Walk walk(top, {0, pNamesFrom});
    return walk.Run(pass);
}

// Opens the subfolder from this walk's verified chain top, exactly as going down would, and
// lets another thread walk it from that handle.
void CTreeScan::Donate(CFolderChain& chain, CFolderTree& sub, const std::string& name,
                       const CFolderTree* pNamesFrom) {
    FsStat st;
    FsResultOr<CFolderHandle> opened = chain.OpenChild(name, st);
    if (!opened) {
        SetUnreadable(m_ctx, sub, opened.Result());
        return;
    }
    sub.nDevice = st.nDevice;
    sub.nInode = st.nInode;
    // Shared, as a pool task is copied; the one who runs it takes the handle.
    auto handle = std::make_shared<CFolderHandle>(std::move(opened).Value());
    m_pPool->Submit([this, &sub, handle, st, pNamesFrom] {
        WalkDonated(sub, std::move(*handle), st, pNamesFrom);
    });
}

void CTreeScan::WalkDonated(CFolderTree& sub, CFolderHandle handle, const FsStat& st,
                            const CFolderTree* pNamesFrom) {
    CFolderChain chain(m_fs);
    chain.AdoptRoot(std::move(handle), st);
    if (Stopped()) {
        m_bStop = true;
        return;
    }
    try {
        if (!Walk(chain, sub, pNamesFrom)) {
            m_bStop = true;
        }
    } catch (...) {
        m_bStop = true;
        throw;
    }
}

// Files and stale temporary names here and below, summed bottom up as the walk leaves each
// folder.
void CTreeScan::SumCounts(CFolderTree& root) {
    struct Pass : CIntoEveryFolder<CFolderTree> {
        static WalkStep Leave(CTreeWalk<CFolderTree>& walk) {
            if (auto* parent = walk.Parent()) {
                parent->pTree->nFileCount += walk.Folder().nFileCount;
                parent->pTree->nStaleCount += walk.Folder().nStaleCount;
            }
            return WalkStep::Next;
        }
    } pass;
    CTreeWalk<CFolderTree> walk(root);
    walk.Run(pass);
}

bool CFolderTree::Scan(const RunContext& ctx, const std::string& path, ScanDepth depth,
                       const CPatternList* pTargets, const CPatternList* pExcludes,
                       const CFolderTree* pNamesFrom) {
    CTreeScan scan(ctx, depth, pTargets, pExcludes);
    return scan.Run(*this, path, pNamesFrom != this ? pNamesFrom : nullptr);
}

// The versions folder is no part of either tree: the default one by its name at a root (in
// any letter case, as a case-folding drive may show it), one the user named by its identity.
bool CFolderTree::IsVersionsFolder(const RunContext& ctx, const FsDirEntry& item) const {
    if (ctx.nHideInode != 0 && item.stat.nInode == ctx.nHideInode &&
        item.stat.nDevice == ctx.nHideDevice) {
        return true;
    }
    return !pParent && Utf8::ToUpper(item.strName) == Utf8::ToUpper(kVersionsFolderName);
}

// Whether the scan keeps item, a folder's entry as listed. The engine's temporary files are
// noted as stale instead; FIFOs, sockets and devices are never backed up.
bool CFolderTree::KeepsItem(const RunContext& ctx, FsDirEntry& item, ScanDepth depth,
                            const CPatternList* pTargets, const CPatternList* pExcludes) {
    switch (item.stat.type) {
    case FsType::Folder:
        return depth != ScanDepth::ThisFolder && !IsVersionsFolder(ctx, item);
    case FsType::File:
    case FsType::Symlink:
        if (IsTempName(item.strName)) {
            StaleTemp().push_back(std::move(item.strName));
            ++nStaleCount;
            return false;
        }
        return (!pTargets && !pExcludes) ||
               IsPatternTarget(Utf8::ToUpper(item.strName), pTargets, pExcludes);
    case FsType::Other:
    case FsType::Missing:
        break;
    }
    return false;
}

// Reads one folder's entries into this tree; subfolders get empty subtrees that the scan
// fills afterwards. First what is kept and the size of its names, so that the entries and the
// name block get exactly their size; what is left out is marked FsType::Other.
bool CFolderTree::ReadEntries(const RunContext& ctx, FsHandle handle, ScanDepth depth,
                              const CPatternList* pTargets, const CPatternList* pExcludes,
                              const CFolderTree* pNamesFrom) {
    FsListing listing = ctx.FileSystem().ReadFolder(handle);
    if (!listing.result) {
        bUnreadable = true;
        if (ctx.pNotes) {
            ctx.pNotes->SetReason(this, ReasonOf(listing.result, FailSide::Unknown));
        }
    }
    std::size_t nKept = 0;
    std::size_t nNameBytes = 0;
    for (FsDirEntry& item : listing.entries) {
        if (IsAborted(ctx)) {
            return false;
        }
        if (!KeepsItem(ctx, item, depth, pTargets, pExcludes)) {
            item.stat.type = FsType::Other;
            continue;
        }
        ++nKept;
        nNameBytes += EntryName::Cost(item.strName.size());
    }
    if (nKept > 0) { // an empty folder allocates nothing
        StoreEntries(listing.entries, nKept, nNameBytes, pNamesFrom);
    }
    return true;
}

const char* CFolderTree::LentName(const CFolderTree& from, std::size_t nAt, std::string_view name) {
    if (nAt < from.listEntry.size() && from.listEntry[nAt].strName == name) {
        return from.listEntry[nAt].strName.c_str();
    }
    const std::size_t pos = from.Position(name);
    return pos < from.listEntry.size() ? from.listEntry[pos].strName.c_str() : nullptr;
}

std::vector<const char*> CFolderTree::BorrowNames(const std::vector<FsDirEntry>& items,
                                                  std::size_t nKept, std::size_t& nNameBytes,
                                                  const CFolderTree* pNamesFrom) {
    std::vector<const char*> lent;
    if (!pNamesFrom || !pNamesFrom->LendsNames()) {
        return lent;
    }
    lent.reserve(nKept);
    for (const FsDirEntry& item : items) {
        if (item.stat.type == FsType::Other || item.stat.type == FsType::Missing) {
            continue;
        }
        const char* name = LentName(*pNamesFrom, lent.size(), item.strName);
        nNameBytes -= name ? EntryName::Cost(item.strName.size()) : 0;
        lent.push_back(name);
    }
    pLentNames = pNamesFrom->pNames;
    return lent;
}

// Stores the kept items of a listing (nKept of them, with nNameBytes of names) as entries.
// Names that pNamesFrom's level holds too are taken from there, and the block holds the rest.
void CFolderTree::StoreEntries(const std::vector<FsDirEntry>& items, std::size_t nKept,
                               std::size_t nNameBytes, const CFolderTree* pNamesFrom) {
    const std::vector<const char*> lent = BorrowNames(items, nKept, nNameBytes, pNamesFrom);
    listEntry.reserve(nKept);
    if (nNameBytes > 0) {
        pNames = std::make_shared_for_overwrite<char[]>(nNameBytes);
    }
    char* next = pNames.get();
    for (const FsDirEntry& item : items) {
        if (item.stat.type == FsType::Other || item.stat.type == FsType::Missing) {
            continue;
        }
        FileEntry& entry = listEntry.emplace_back();
        const std::size_t nAt = listEntry.size() - 1;
        if (nAt < lent.size() && lent[nAt]) {
            entry.strName = EntryName(lent[nAt]);
        } else {
            entry.strName = EntryName::StoreName(next, item.strName);
            next += EntryName::Cost(item.strName.size());
        }
        entry.ftWrite = ToFileTime(item.stat.nMtimeSec, item.stat.nMtimeNsec);
        if (item.stat.type == FsType::Folder) {
            entry.pSubTree = std::make_unique<CFolderTree>();
            entry.pSubTree->pParent = this;
            entry.pSubTree->strFolderName = entry.strName;
        } else {
            entry.nSize = item.stat.nSize;
            entry.nFlags = item.stat.type == FsType::Symlink ? std::uint32_t{FE_SYMLINK} : 0u;
            ++nFileCount;
        }
    }
}
