#include "engine/FolderTree.h"
#include "platform/Translation.h"

#include "engine/DestFolders.h"
#include "engine/DestPairing.h"
#include "engine/FileCopy.h"
#include "engine/FolderChain.h"
#include "engine/PoolTasks.h"
#include "engine/RunNotes.h"
#include "engine/Versions.h"
#include "engine/WorkPool.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

#include <cerrno>
#include <memory>
#include <unordered_set>

namespace {

// A folder that cannot be reached as the one scanned (on side): every file to copy in it and
// below is a failed copy, and its work is done.
void FailFolder(const RunContext& ctx, CFolderTree& root, FailSide side) {
    if (root.nWork > 0) {
        ctx.AddProgress(root.nWork);
    }
    ForEachEntry(root, [&ctx, side](CFolderTree&, FileEntry& entry) {
        if (!entry.IsFolder() && (entry.nFlags & FE_COPY)) {
            entry.nFlags |= FE_COPY_FAILED;
            ctx.AddError(&entry, OwnReason(kReasonFolderChanged, kCodeFolderChanged, side));
            ctx.AddDone(1, 0);
        }
    });
}

// tree is a destination folder: name is its entry's own name there.
const CFolderTree* SubTreeOf(const CFolderTree* tree, std::string_view name) {
    if (!tree) {
        return nullptr;
    }
    const FileEntry* entry = tree->FindName(name);
    return entry && entry->IsFolder() ? entry->pSubTree.get() : nullptr;
}

// What a destination folder gets once its contents are done: the source folder's bits, owner
// and times; only its times where the source's file system keeps no bits or owners (FAT,
// exFAT), so that the folder keeps its own (a new one: the defaults it was made with).
FsStat FolderAttributes(const FsStat& source, const FsStat& dest, FsModes eSourceModes) {
    FsStat out = source;
    if (eSourceModes == FsModes::None) {
        out.nMode = dest.nMode;
        out.nUid = dest.nUid;
        out.nGid = dest.nGid;
    }
    return out;
}

// The bits a destination folder is made with.
std::uint32_t NewFolderMode(const FsStat& source, FsModes eSourceModes) {
    return eSourceModes == FsModes::None ? 0777 : source.nMode;
}

// Where a name changed letter case in a destination folder, the files copied or renamed into
// it must be listed there afterwards: a driver that loses what it renamed would otherwise let
// the run report files done that are not on the drive. One read of the folder, only there.
void CheckNamesThere(const RunContext& ctx, IFileSystem& fs, FsHandle folder, CFolderTree& tree) {
    FsListing listing;
    if (folder == kNoHandle) {
        listing.result = FsResult::Error(ESTALE, tree.GetPath());
    } else {
        listing = fs.ReadFolder(folder);
    }
    const std::vector<FsDirEntry>& listed = listing.entries;
    const FsResult& read = listing.result;
    // Compared as the destination compares names: a driver may show another case than it was
    // given (FAT short names), and the file is there all the same.
    std::unordered_set<std::string> names;
    for (const FsDirEntry& item : listed) {
        if (item.stat.type == FsType::File || item.stat.type == FsType::Symlink) {
            names.insert(PairName(ctx.dest, item.strName));
        }
    }
    for (FileEntry& entry : tree.listEntry) {
        const bool bWritten = (entry.nFlags & FE_COPIED) ||
                              ((entry.nFlags & FE_RENAME_CASE) && !(entry.nFlags & FE_COPY_FAILED));
        if (entry.IsFolder() || !bWritten ||
            (read && names.count(PairName(ctx.dest, DestNameOf(ctx, entry.strName))))) {
            continue;
        }
        entry.nFlags = (entry.nFlags & ~FE_COPIED) | FE_COPY_FAILED;
        ctx.AddError(&entry,
                     !read ? OwnReason(kReasonFolderChanged, kCodeFolderChanged, FailSide::Dest)
                           : OwnReason(kReasonNotThere, kCodeNotThere, FailSide::Dest));
    }
}

// A destination folder's own bits and times wait for every copy into it, which changes its
// times: the walk's pass over the folder holds one count, each copy handed to the pool one
// more, and whoever ends last checks the names (pCheck) and sets them.
struct FolderFinish {
    FsStat attributes;
    bool bSet = false; // nothing to set (a root that existed and is open to its owner)
    std::atomic<int> nPending{1};
    // Set by the walk before its own release: the source folder whose names to check.
    CFolderTree* pCheck = nullptr;
    const RunContext* pContext = nullptr;

    // folder is open on the destination folder.
    void Release(IFileSystem& fs, FsHandle folder) {
        if (nPending.fetch_sub(1, std::memory_order_acq_rel) != 1) {
            return;
        }
        if (pCheck) {
            CheckNamesThere(*pContext, fs, folder, *pCheck);
        }
        if (bSet && folder != kNoHandle) {
            fs.SetFolderAttributes(folder, attributes);
        }
    }
};

// How reading a destination folder again after its rename went.
enum class Reread { Ready, Blocked, Aborted };

// Forgets the copy marks of tree and below, so that it can be marked again.
void ClearCopyMarks(CFolderTree& root) {
    constexpr std::uint32_t kMarks =
        FE_FOUND | FE_OLDER | FE_SAME | FE_NEWER | FE_COPY | FE_RENAME_CASE;
    ForEachFolder(root, [](CFolderTree& tree) {
        tree.nWork = 0;
        for (FileEntry& entry : tree.listEntry) {
            entry.nFlags &= ~kMarks;
        }
    });
}

// After a change of letter case, the destination folder (open as opened, at path) is read
// afresh into fresh and sub, its source, marked against that: some drivers (fusefat) empty a
// folder they rename, so what the first scan saw there may be gone, and must be copied again
// in this run. On Blocked, reason says why nothing may be copied into the folder.
Reread ReadRenamedFolder(const RunContext& ctx, const FsStat& opened, const std::string& path,
                         CFolderTree& sub, std::unique_ptr<CFolderTree>& fresh,
                         std::string& reason) {
    // On this thread alone (the pool is busy with copies) and with notes of its own, which
    // die with the tree.
    CRunNotes notes;
    RunContext scan = ctx;
    scan.pNotes = &notes;
    scan.pPool = nullptr;
    fresh = std::make_unique<CFolderTree>();
    if (!fresh->Scan(scan, path, ScanDepth::SubFolders, nullptr, nullptr)) {
        if (IsAborted(ctx)) {
            return Reread::Aborted;
        }
        reason = SystemErrorText(ENOMEM);
        return Reread::Blocked;
    }
    // Read by path: it must be the folder the walk holds open.
    if (fresh->nInode != opened.nInode || fresh->nDevice != opened.nDevice) {
        reason = kReasonFolderChanged;
        return Reread::Blocked;
    }
    if (const std::vector<const CFolderTree*> unreadable = fresh->UnreadableFolders();
        !unreadable.empty()) {
        const std::string* why = notes.FindReason(unreadable.front());
        reason = why ? *why : SystemErrorText(EIO);
        return Reread::Blocked;
    }
    // A folder the driver lost with its rename was made again just now, and says so.
    const bool bCreated = sub.nWork == TREE_CREATED;
    ClearCopyMarks(sub);
    // Marked on this thread too: marking waits for the whole pool, copies included.
    RunContext mark = ctx;
    mark.pPool = nullptr;
    if (!sub.Mark(mark, fresh.get(), MarkMode::Copy)) {
        return Reread::Aborted;
    }
    if (bCreated) {
        sub.nWork = TREE_CREATED;
    }
    return Reread::Ready;
}

// What the copies of one folder handed to the pool hold once the walk has moved on: both
// folders open (descriptors of their own, from the verified ones) and their paths, and what
// finishes the destination folder once the last of them is done.
struct FolderHandles : FolderPairHandles {
    using FolderPairHandles::FolderPairHandles;
    std::shared_ptr<FolderFinish> finish;

    void BatchStarts() { finish->nPending.fetch_add(1, std::memory_order_relaxed); }
    void BatchEnds() { finish->Release(fs, dest); }
};

// Files of one folder go to the pool in small batches: copies into one folder all wait on
// its lock to link their names there, so a thread keeps to one folder for a while, and the
// pool's overhead is spread over several files. Large files go one by one, a few at once.
constexpr BatchLimits kCopyBatch{8, kLargeCopyBytes, kLargeCopiesAtOnce};

// What the walk finds out of a folder entry on its way into the folder.
struct FolderVisit {
    FileEntry& entry;
    CFolderTree& sub;
    std::string destName; // the folder's name at the destination
    bool bRenamed;        // the destination's spelling was just changed to the source's
    FsStat there;         // what the destination holds under that name
    FsStat sourceStat;    // the source folder, once opened
    FsStat destStat;      // the destination folder, once opened
    const CFolderTree* pOther = nullptr; // the scanned destination folder, when there is one
    std::uint64_t nWantDevice = 0;       // and the identity the destination folder must have
    std::uint64_t nWantInode = 0;
    std::unique_ptr<CFolderTree> fresh; // the destination folder read again after its rename
};

// The copy of a source tree into its destination as one walk over the pair: every folder is
// opened from its verified parent, and each failure is handled where that handle is at hand.
// The walk creates folders, checks them and renames for letter case; the copies of files go
// to the pool when there is one, each batch holding its two folders open.
class CCopyPass {
public:
    struct Level {
        const CFolderTree* pOther = nullptr; // the scanned destination folder, when there was one
        FsStat attributes;        // what the destination folder gets once its contents are done
        bool bAttributes = false; // whether to give them
        bool bCheckNames = false; // a name changed case here: check the files are there
        std::shared_ptr<FolderFinish> finish; // made at the first copy handed to the pool
        FolderBatch<FolderHandles> batch;     // files to copy not handed over yet
        std::unique_ptr<CFolderTree> fresh;   // read again after a rename: what pOther points into
    };
    using Walk = CTreeWalk<CFolderTree, Level, WalkPaths::Two>;

    CCopyPass(const RunContext& ctx, CFolderTree& root, const std::string& destPath,
              CFolderTree* pDest)
        : m_ctx(ctx), m_fs(ctx.FileSystem()), m_root(root), m_destPath(destPath), m_pDest(pDest),
          m_source(m_fs), m_dest(m_fs), m_targets(m_fs),
          m_tasks(ctx, ctx.pPool, *this, kCopyBatch) {}

    bool Run();

    WalkStep Visit(Walk& walk, FileEntry& entry);
    WalkStep Leave(Walk& walk);

    // A file of the batches.
    bool DoFile(const FolderHandles& folders, FileEntry& entry) {
        return CopyOneFile(m_ctx,
                           FileCopy{folders.source, folders.dest, folders.sourcePath,
                                    folders.destPath, m_eSourceModes, &m_root},
                           entry);
    }
    // A batch at once: a server takes its round trips together.
    bool DoFiles(const FolderHandles& folders, const std::vector<FileEntry*>& entries) {
        return CopyFiles(m_ctx,
                         FileCopy{folders.source, folders.dest, folders.sourcePath,
                                  folders.destPath, m_eSourceModes, &m_root},
                         entries);
    }

private:
    // The roots, before the walk; each false when the copy ends there (its outcome recorded).
    bool CheckDestRoot(bool& bMissing);
    bool OpenSourceRoot(FsStat& st);
    bool MakeDestRoot(bool bMissing, const FsStat& sourceStat, bool& bCreated);
    bool OpenDestRoot(bool bMissing, FsStat& st);

    // A folder entry, in the order of its steps; each false when the folder is done with
    // (nothing to do in it, or it failed).
    WalkStep VisitFolder(Walk& walk, FileEntry& entry, bool bRenamed);
    bool LookAtDest(FolderVisit& v) const;
    bool OpenSourceFolder(FolderVisit& v);
    bool MakeDestFolder(Walk& walk, FolderVisit& v);
    bool OpenDestFolder(FolderVisit& v);
    Reread ReadAgain(Walk& walk, FolderVisit& v);
    WalkStep GoInto(Walk& walk, FolderVisit& v);

    // A file entry.
    WalkStep VisitFile(Walk& walk, FileEntry& entry);
    bool HandToPool(Walk& walk, FileEntry& entry, bool& bGoOn);
    bool CopyLinkTarget(Walk& walk, FileEntry& entry);
    // A file's copy made on the walk's thread: Stop when an abort stopped it.
    WalkStep GoOnUnless(bool bGoOn) {
        if (bGoOn) {
            return WalkStep::Next;
        }
        m_tasks.Stop();
        return WalkStep::Stop;
    }

    const RunContext& m_ctx;
    IFileSystem& m_fs;
    CFolderTree& m_root;
    const std::string& m_destPath;
    CFolderTree* m_pDest; // the scanned destination tree, when given
    CFolderChain m_source;
    CFolderChain m_dest;
    // The source root once more, for the targets of followed links, opened at the first.
    CFolderChain m_targets;
    bool m_bTargetsOpened = false;
    // A drive that keeps no bits or owners hands on none of the ones its driver makes up.
    FsModes m_eSourceModes = FsModes::Kept;
    CBatchTasks<FolderHandles, CCopyPass> m_tasks;
};

bool CCopyPass::Run() {
    bool bMissing = false;
    FsStat sourceStat;
    bool bCreated = false;
    FsStat destStat;
    if (!CheckDestRoot(bMissing) || !OpenSourceRoot(sourceStat) ||
        !MakeDestRoot(bMissing, sourceStat, bCreated) || !OpenDestRoot(bMissing, destStat)) {
        return true;
    }
    const bool bRestoreRoot = !bCreated && OpenUpFolder(m_fs, m_dest.Top(), destStat);
    Level root;
    root.pOther = m_pDest;
    // A destination root that existed gets back only the bits it had.
    root.attributes = bCreated ? FolderAttributes(sourceStat, destStat, m_eSourceModes) : destStat;
    root.bAttributes = bCreated || bRestoreRoot;
    Walk walk(m_root, std::move(root), m_root.GetPath(), m_destPath);
    return WalkAndWait(walk, *this, m_tasks);
}

bool CCopyPass::CheckDestRoot(bool& bMissing) {
    const FsResultOr<FsStat> rootStat = m_fs.StatPath(m_destPath);
    const FsStat st = rootStat.ValueOr({});
    bMissing = !rootStat || st.type == FsType::Missing;
    if (!bMissing && st.type != FsType::Folder) {
        m_root.nWork = TREE_NOT_FOLDER;
        m_ctx.AddError(&m_root, ReasonOf(FsResult::Error(ENOTDIR, m_destPath), FailSide::Dest));
        return false;
    }
    return bMissing || m_root.nWork != 0;
}

// The source root must be the folder the scan read; otherwise nothing of it is read.
bool CCopyPass::OpenSourceRoot(FsStat& st) {
    if (!m_source.OpenRoot(m_root.GetPath(), m_root.nDevice, m_root.nInode, &st)) {
        FailFolder(m_ctx, m_root, FailSide::Source);
        return false;
    }
    m_eSourceModes = m_fs.ModesOf(m_source.Top());
    return true;
}

// A root the run made before its scan is one made here, checked against that scan.
bool CCopyPass::MakeDestRoot(bool bMissing, const FsStat& sourceStat, bool& bCreated) {
    bCreated = !bMissing && m_pDest && m_pDest->bMadeByRun;
    if (bMissing) {
        FsResult failure;
        if (!CreateFolderPath(m_fs, m_destPath, NewFolderMode(sourceStat, m_eSourceModes),
                              &failure)) {
            m_root.nWork = TREE_MKDIR_FAILED;
            m_ctx.AddError(&m_root, ReasonOf(failure, FailSide::Dest));
            return false;
        }
        bCreated = true;
    }
    if (bCreated) {
        m_root.nWork = TREE_CREATED;
        m_ctx.AddProgress(WORK_FOLDER);
    }
    return true;
}

// So must the destination root, where the scan read one.
bool CCopyPass::OpenDestRoot(bool bMissing, FsStat& st) {
    const bool bScanned = !bMissing && m_pDest && m_pDest->nInode != 0;
    if (!m_dest.OpenRoot(m_destPath, bScanned ? m_pDest->nDevice : 0,
                         bScanned ? m_pDest->nInode : 0, &st)) {
        FailFolder(m_ctx, m_root, FailSide::Dest);
        return false;
    }
    if (m_pDest && m_pDest->nInode == 0) {
        // The folder this run writes into, for the check that its path still names it.
        m_pDest->nDevice = st.nDevice;
        m_pDest->nInode = st.nInode;
    }
    return true;
}

WalkStep CCopyPass::Visit(Walk& walk, FileEntry& entry) {
    if (m_tasks.Stopped()) {
        return WalkStep::Stop;
    }
    DestNaming naming = DestNaming::Kept;
    if (entry.nFlags & (FE_NAME_TAKEN | FE_RENAME_CASE)) {
        naming = PrepareDestName(m_ctx, m_fs, m_dest.Top(), entry);
        if (naming == DestNaming::Failed) {
            return WalkStep::Next;
        }
    }
    const bool bRenamed = naming == DestNaming::Renamed;
    walk.Top().bCheckNames = walk.Top().bCheckNames || bRenamed;
    return entry.IsFolder() ? VisitFolder(walk, entry, bRenamed) : VisitFile(walk, entry);
}

WalkStep CCopyPass::VisitFolder(Walk& walk, FileEntry& entry, bool bRenamed) {
    FolderVisit v{entry, *entry.pSubTree, DestNameOf(m_ctx, entry.strName), bRenamed};
    if (!LookAtDest(v) || !OpenSourceFolder(v)) {
        return WalkStep::Next;
    }
    // A renamed folder is read again below, and checked against what the walk opened.
    v.pOther = bRenamed ? nullptr : SubTreeOf(walk.Top().pOther, v.destName);
    if (!MakeDestFolder(walk, v) || !OpenDestFolder(v)) {
        return WalkStep::Next;
    }
    if (bRenamed) {
        const Reread reread = ReadAgain(walk, v);
        if (reread != Reread::Ready) {
            return reread == Reread::Aborted ? WalkStep::Stop : WalkStep::Next;
        }
    }
    return GoInto(walk, v);
}

bool CCopyPass::LookAtDest(FolderVisit& v) const {
    const FsHandle destFolder = m_dest.Top();
    const FsResultOr<FsStat> looked = destFolder == kNoHandle ? FsResult::Error(EBADF, v.destName)
                                                              : m_fs.StatAt(destFolder, v.destName);
    if (!looked) {
        v.sub.nWork = TREE_MKDIR_FAILED;
        m_ctx.AddError(&v.sub, ReasonOf(looked.Result(), FailSide::Dest));
        return false;
    }
    v.there = *looked;
    if (v.there.type != FsType::Missing && v.there.type != FsType::Folder) {
        // A file or a symlink stands where the folder belongs; never write through it.
        v.sub.nWork = TREE_NOT_FOLDER;
        m_ctx.AddError(&v.sub, ReasonOf(FsResult::Error(ENOTDIR, v.destName), FailSide::Dest));
        return false;
    }
    // A renamed folder is entered whatever its marks: they may no longer hold.
    if (v.there.type == FsType::Folder && v.sub.nWork == 0 && !v.bRenamed) {
        return false;
    }
    // A repair writes only into folders that both sides have.
    return v.there.type != FsType::Missing || !m_ctx.bRepairOnly;
}

bool CCopyPass::OpenSourceFolder(FolderVisit& v) {
    v.sourceStat.nMode = 0755;
    if (v.sub.bNoSource) {
        m_source.PushNone(); // its files are read from the versions alone
        return true;
    }
    if (m_source.Push(v.entry.strName, v.sub.nDevice, v.sub.nInode, &v.sourceStat)) {
        return true;
    }
    m_source.Pop();
    if (v.there.type == FsType::Missing) {
        m_ctx.AddProgress(WORK_FOLDER); // the folder that is not made now
    }
    FailFolder(m_ctx, v.sub, FailSide::Source);
    return false;
}

// Makes the destination folder where it is missing; where it is there, the scan's identity
// of it is the one to open.
bool CCopyPass::MakeDestFolder(Walk& walk, FolderVisit& v) {
    if (v.there.type != FsType::Missing) {
        if (v.pOther && v.pOther->nInode != 0) {
            v.nWantDevice = v.pOther->nDevice;
            v.nWantInode = v.pOther->nInode;
        }
        return true;
    }
    if (FsResult made = m_fs.MakeFolderAt(m_dest.Top(), v.destName,
                                          NewFolderMode(v.sourceStat, m_eSourceModes));
        !made) {
        m_source.Pop();
        v.sub.nWork = TREE_MKDIR_FAILED;
        m_ctx.AddError(&v.sub, ReasonOf(made, FailSide::Dest));
        return false;
    }
    v.sub.nWork = TREE_CREATED;
    m_ctx.AddProgress(WORK_FOLDER);
    v.pOther = nullptr;
    if (m_ctx.pVersions) {
        m_ctx.pVersions->NoteAdded(JoinPath(walk.OtherPath(), v.entry.strName), true);
    }
    return true;
}

bool CCopyPass::OpenDestFolder(FolderVisit& v) {
    if (m_dest.Push(v.destName, v.nWantDevice, v.nWantInode, &v.destStat)) {
        return true;
    }
    m_dest.Pop();
    m_source.Pop();
    FailFolder(m_ctx, v.sub, FailSide::Dest);
    return false;
}

// A folder whose name changed letter case is read again before anything is copied into it.
Reread CCopyPass::ReadAgain(Walk& walk, FolderVisit& v) {
    std::string reason;
    const Reread reread = ReadRenamedFolder(
        m_ctx, v.destStat, JoinPath(walk.OtherPath(), v.destName), v.sub, v.fresh, reason);
    if (reread == Reread::Ready) {
        v.pOther = v.fresh.get();
        return reread;
    }
    m_dest.Pop();
    m_source.Pop();
    if (reread == Reread::Blocked) {
        v.sub.nWork = TREE_MKDIR_FAILED;
        m_ctx.AddError(&v.sub, OwnReason(std::move(reason), nullptr, FailSide::Dest));
    }
    return reread;
}

WalkStep CCopyPass::GoInto(Walk& walk, FolderVisit& v) {
    OpenUpFolder(m_fs, m_dest.Top(), v.destStat); // its own bits follow at the end
    // Descriptors stay bounded in deep trees: a folder's copies in flight keep it open, the
    // walk does not while it is below.
    if (!m_tasks.HandOver(walk.Top().batch)) {
        return WalkStep::Stop;
    }
    walk.Top().batch.handles = nullptr;
    Level level;
    level.pOther = v.pOther;
    level.attributes = FolderAttributes(v.sourceStat, v.destStat, m_eSourceModes);
    level.bAttributes = !v.sub.bNoSource;
    level.bCheckNames = v.bRenamed;
    level.fresh = std::move(v.fresh);
    walk.Into(v.entry, std::move(level), v.destName);
    return WalkStep::Next;
}

WalkStep CCopyPass::VisitFile(Walk& walk, FileEntry& entry) {
    if (!(entry.nFlags & FE_COPY)) {
        entry.nFlags |= FE_NOT_COPIED;
        return WalkStep::Next;
    }
    const FsHandle destFolder = m_dest.Top();
    const FsHandle sourceFolder = m_source.Top();
    if (const std::uint16_t nOrigin = walk.Folder().OriginOf(walk.Index());
        nOrigin != 0 && destFolder != kNoHandle) {
        return GoOnUnless(CopyFromOrigin(m_ctx, m_root, nOrigin, m_destPath, walk.OtherPath(),
                                         destFolder, entry));
    }
    if (destFolder == kNoHandle || sourceFolder == kNoHandle) {
        // The folder was lost on the way back up: never fall back to a path.
        FailCopy(m_ctx, entry,
                 OwnReason(kReasonFolderChanged, kCodeFolderChanged,
                           destFolder == kNoHandle ? FailSide::Dest : FailSide::Source));
        return WalkStep::Next;
    }
    if (entry.nFlags & FE_FOLLOW) {
        return GoOnUnless(CopyLinkTarget(walk, entry));
    }
    if (bool bGoOn = true; HandToPool(walk, entry, bGoOn)) {
        return bGoOn ? WalkStep::Next : WalkStep::Stop;
    }
    // No pool, or no descriptors to hand over: this thread copies the file itself.
    return GoOnUnless(CopyOneFile(
        m_ctx,
        FileCopy{sourceFolder, destFolder, walk.Path(), walk.OtherPath(), m_eSourceModes, &m_root},
        entry));
}

// Puts the file into the folder's batch for the pool; false when there is no pool or the
// folders cannot be handed over. bGoOn: false when handing a full batch over met an abort.
bool CCopyPass::HandToPool(Walk& walk, FileEntry& entry, bool& bGoOn) {
    if (!m_tasks.Pool()) {
        return false;
    }
    Level& level = walk.Top();
    if (!level.finish) {
        level.finish = std::make_shared<FolderFinish>();
        level.finish->attributes = level.attributes;
        level.finish->bSet = level.bAttributes;
    }
    if (!m_tasks.OpenHandles(level.batch, m_fs, m_source.Top(), m_dest.Top(), walk.Path(),
                             walk.OtherPath())) {
        return false;
    }
    if (!level.batch.handles->finish) {
        level.batch.handles->finish = level.finish;
    }
    bGoOn = m_tasks.Add(level.batch, entry);
    return true;
}

// Rare enough to be copied here, from the target's own folder.
bool CCopyPass::CopyLinkTarget(Walk& walk, FileEntry& entry) {
    if (!m_bTargetsOpened) {
        m_bTargetsOpened = true;
        m_targets.OpenRoot(m_root.GetPath(), m_root.nDevice, m_root.nInode);
    }
    return CopyFollowedLink(
        m_ctx, m_targets.Top(),
        FileCopy{kNoHandle, m_dest.Top(), walk.Path(), walk.OtherPath(), m_eSourceModes, &m_root},
        entry);
}

// Contents done: now the destination folder's own times and bits, which its filling changed
// (once its copies in flight are done too).
WalkStep CCopyPass::Leave(Walk& walk) {
    Level& level = walk.Top();
    if (!m_tasks.HandOver(level.batch)) {
        return WalkStep::Stop;
    }
    const FsHandle destFolder = m_dest.Top();
    if (level.finish) {
        if (destFolder == kNoHandle) {
            level.finish->bSet = false;
        }
        level.finish->pCheck = level.bCheckNames ? &walk.Folder() : nullptr;
        level.finish->pContext = &m_ctx;
        level.finish->Release(m_fs, destFolder);
    } else {
        if (level.bCheckNames) {
            CheckNamesThere(m_ctx, m_fs, destFolder, walk.Folder());
        }
        if (level.bAttributes && destFolder != kNoHandle) {
            m_fs.SetFolderAttributes(destFolder, level.attributes);
        }
    }
    m_source.Pop();
    m_dest.Pop();
    return WalkStep::Next;
}

} // namespace

bool CFolderTree::Copy(const RunContext& ctx, const std::string& destPath, CFolderTree* pDest) {
    CCopyPass pass(ctx, *this, destPath, pDest);
    return pass.Run();
}
