#include "engine/FolderTree.h"
#include "platform/Translation.h"

#include "engine/DestPairing.h"
#include "engine/FolderChain.h"
#include "engine/FolderWalk.h"
#include "engine/PoolTasks.h"
#include "engine/RunNotes.h"
#include "engine/SymlinkPolicy.h"
#include "engine/Versions.h"
#include "engine/WorkPool.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <unordered_set>

namespace {

// A folder that cannot be reached as the one scanned (on side): every file to copy in it and
// below is a failed copy, and its work is done.
void FailFolder(const RunContext& ctx, CFolderTree& root, FailSide side) {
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
                ctx.AddError(&entry, OwnReason(kReasonFolderChanged, kCodeFolderChanged, side));
                ctx.AddDone(1, 0);
            }
        }
    }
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

// What is done with the old version of a file before the new one takes its place: kept as a
// version, moved to the trash, or nothing (replaced). Either move happens only once the new
// version is complete, so a failed copy leaves the destination as it was, and an old version
// that cannot be moved stays, failing the update: it is never overwritten instead. The flags
// say which move failed.
FsBeforeReplace MoveAsideFirst(const RunContext& ctx, FsHandle destFolder,
                               const std::string& destName, const std::string& destPath,
                               bool& bTrashFailed, bool& bVersionFailed) {
    if (ctx.pVersions) {
        // The old version is the one the drive holds, under the name it stores.
        return [&ctx, destFolder, &destName, &destPath, &bVersionFailed] {
            FsResult result = ctx.pVersions->Keep(destFolder, destName, destPath);
            bVersionFailed = !result;
            return result;
        };
    }
    if (!ctx.bTrushRenew) {
        return {};
    }
    IFileSystem& fs = ctx.FileSystem();
    return [&fs, destFolder, &destName, &destPath, &bTrashFailed] {
        const FsResultOr<FsStat> old = fs.StatAt(destFolder, destName);
        FsResult result = old.Result();
        if (old && (old->type == FsType::File || old->type == FsType::Symlink)) {
            result = fs.TrashFileAt(destFolder, destName, JoinPath(destPath, destName));
        }
        bTrashFailed = !result;
        return result;
    };
}

// Copies one file marked FE_COPY as where says and records the outcome; false when an abort
// stopped it (the entry then keeps no outcome).
bool CopyOneFile(const RunContext& ctx, const FileCopy& where, FileEntry& entry) {
    IFileSystem& fs = ctx.FileSystem();
    const FsHandle destFolder = where.destFolder;
    const std::string& destPath = where.destPath;
    const std::string destName = DestNameOf(ctx, entry.strName);
    bool bTrashFailed = false;
    bool bVersionFailed = false;
    const FsBeforeReplace beforeReplace =
        MoveAsideFirst(ctx, destFolder, destName, destPath, bTrashFailed, bVersionFailed);
    CFileProgress progress(ctx, entry);
    const FsAbortTest isAborted = progress.AbortTest();
    const FsSource from{where.sourceFolder,
                        where.pSourceName ? *where.pSourceName : std::string(entry.strName),
                        JoinPath(where.sourcePath, entry.strName), where.eSourceModes};
    FsResult copied = fs.CopyFileTo(from, destFolder, destName, isAborted, beforeReplace);
    if (!copied && copied.nCode == ECANCELED) {
        return false;
    }
    if (!copied && copied.eRefusal == FsRefusal::Symlink && ctx.eSymlinks == SymlinkMode::Keep &&
        ctx.pNotes) {
        // The destination turned out to hold no links (a plan guessed otherwise): left out,
        // as the mode says, with a warning and no failure.
        ctx.pNotes->AddWarning(where.pRoot, RunWarning::SymlinkUnsupported, from.path);
    } else if (copied) {
        entry.nFlags |= FE_COPIED;
        if (ctx.pVersions && !(entry.nFlags & FE_FOUND)) {
            ctx.pVersions->NoteAdded(JoinPath(destPath, entry.strName), false);
        }
    } else {
        entry.nFlags |= FE_COPY_FAILED;
        // The old version the trash refused stays; the failure is the destination's. Otherwise
        // a failure names the source's path when reading the source failed.
        RunReason reason =
            ReasonOf(copied, copied.strPath == from.path ? FailSide::Source : FailSide::Dest);
        if (bTrashFailed || bVersionFailed) {
            reason.eSide = FailSide::Dest;
            reason.strText =
                (bTrashFailed ? Tr(kReasonTrashPrefix) : Tr(kReasonVersionPrefix)) + reason.strText;
        }
        ctx.AddError(&entry, std::move(reason));
    }
    progress.Finish();
    return true;
}

// An entry of a restore as of a date that a run's versions folder holds: read from the same
// relative folder there, opened from that folder down without following links.
bool CopyFromOrigin(const RunContext& ctx, const CFolderTree& root, std::uint16_t nOrigin,
                    const std::string& destRoot, const std::string& destFolderPath,
                    FsHandle destFolder, FileEntry& entry) {
    IFileSystem& fs = ctx.FileSystem();
    const std::vector<std::string>* roots = root.FindOriginRoots();
    std::string originPath = roots && nOrigin < roots->size() ? (*roots)[nOrigin] : std::string();
    CFolderChain chain(fs);
    FsResult opened = originPath.empty() ? FsResult::Error(ENOENT, entry.strName)
                                         : chain.OpenRoot(originPath, 0, 0);
    std::string_view rel = std::string_view(destFolderPath).substr(destRoot.size());
    while (opened && !rel.empty()) {
        while (!rel.empty() && rel.front() == '/') {
            rel.remove_prefix(1);
        }
        const std::size_t end = std::min(rel.find('/'), rel.size());
        if (end > 0) {
            const std::string name(rel.substr(0, end));
            opened = chain.Push(name, 0, 0);
            AppendName(originPath, name);
        }
        rel.remove_prefix(end);
    }
    if (!opened || chain.Top() == kNoHandle) {
        entry.nFlags |= FE_COPY_FAILED;
        ctx.AddError(&entry, ReasonOf(opened ? FsResult::Error(EBADF, originPath) : opened,
                                      FailSide::Source));
        ctx.AddProgress(entry.Work());
        ctx.AddDone(1, 0);
        return true;
    }
    return CopyOneFile(ctx,
                       FileCopy{chain.Top(), destFolder, originPath, destFolderPath,
                                fs.ModesOf(chain.Top()), &root},
                       entry);
}

// Copies the target of a followed link (see SymlinkPolicy.h) as where says, with its folder
// opened from the source root (kNoHandle when that is lost: the copy fails); false when
// aborted.
bool CopyFollowedLink(const RunContext& ctx, FsHandle root, FileCopy where, FileEntry& entry) {
    IFileSystem& fs = ctx.FileSystem();
    const std::string* target = ctx.pNotes ? ctx.pNotes->FindLinkTarget(&entry) : nullptr;
    std::string name;
    FsResultOr<CFolderHandle> folder =
        root == kNoHandle || !target
            ? FsResult::Error(ESTALE, JoinPath(where.sourcePath, entry.strName))
            : OpenLinkTarget(fs, root, *target, name);
    if (!folder) {
        FsResult failure = folder.Result();
        entry.nFlags |= FE_COPY_FAILED;
        failure.strPath = JoinPath(where.sourcePath, entry.strName);
        ctx.AddError(&entry, ReasonOf(failure, FailSide::Source));
        ctx.AddProgress(entry.Work());
        ctx.AddDone(1, 0);
        return true;
    }
    where.sourceFolder = *folder;
    where.pSourceName = &name;
    return CopyOneFile(ctx, where, entry);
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
    std::vector<CFolderTree*> pending{&root};
    while (!pending.empty()) {
        CFolderTree* tree = pending.back();
        pending.pop_back();
        tree->nWork = 0;
        for (FileEntry& entry : tree->listEntry) {
            entry.nFlags &= ~kMarks;
            if (entry.IsFolder()) {
                pending.push_back(entry.pSubTree.get());
            }
        }
    }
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
    std::vector<const CFolderTree*> pending{fresh.get()};
    while (!pending.empty()) {
        const CFolderTree* tree = pending.back();
        pending.pop_back();
        if (tree->bUnreadable) {
            const std::string* why = notes.FindReason(tree);
            reason = why ? *why : SystemErrorText(EIO);
            return Reread::Blocked;
        }
        for (const FileEntry& entry : tree->listEntry) {
            if (entry.IsFolder()) {
                pending.push_back(entry.pSubTree.get());
            }
        }
    }
    // A folder the driver lost with its rename was made again just now, and says so.
    const bool bCreated = sub.nWork == TREE_CREATED;
    ClearCopyMarks(sub);
    if (!sub.Mark(ctx, fresh.get(), MarkMode::Copy)) {
        return Reread::Aborted;
    }
    if (bCreated) {
        sub.nWork = TREE_CREATED;
    }
    return Reread::Ready;
}

// What the copies of one folder handed to the pool hold once the walk has moved on: both
// folders open (descriptors of their own, from the verified ones) and their paths.
struct FolderHandles : FolderPairHandles {
    using FolderPairHandles::FolderPairHandles;
    std::shared_ptr<FolderFinish> finish;
};

// Files of one folder go to the pool in small batches: copies into one folder all wait on
// its lock to link their names there, so a thread keeps to one folder for a while, and the
// pool's overhead is spread over several files. Large files go one by one.
constexpr std::size_t kBatchFiles = 8;
constexpr std::uint64_t kBatchBytes = 1 << 20;

// The copies of one Copy call in flight on the pool.
struct CopyTasks {
    const RunContext& ctx;
    CWorkPool* pool; // null: every copy runs on the walk's thread
    std::size_t nBound = 0;
    std::atomic<std::size_t> nOutstanding{0};
    std::atomic<bool> bStopped{false}; // an abort stopped a copy
    FsModes eSourceModes = FsModes::Kept;
    const CFolderTree* pRoot = nullptr;

    CopyTasks(const RunContext& context, CWorkPool* pPool)
        : ctx(context), pool(pPool && pPool->ThreadCount() > 1 ? pPool : nullptr) {
        // A few batches queued per thread keep every thread busy, and descriptors and memory
        // bounded whatever the size of the tree.
        constexpr std::size_t kPerThread = 4;
        nBound = pool ? kPerThread * static_cast<std::size_t>(pool->ThreadCount()) : 0;
    }
    bool Stopped() const { return bStopped.load(std::memory_order_relaxed) || IsAborted(ctx); }
    bool HasRoom() const { return pool && nOutstanding.load() < nBound; }

    // Copies the files of batch, one after the other, until an abort; false after one.
    bool CopyBatch(FsHandle source, FsHandle dest, const std::string& sourcePath,
                   const std::string& destPath, const std::vector<FileEntry*>& batch) {
        const FileCopy where{source, dest, sourcePath, destPath, eSourceModes, pRoot};
        for (FileEntry* entry : batch) {
            if (Stopped() || !CopyOneFile(ctx, where, *entry)) {
                bStopped = true;
                return false;
            }
        }
        return true;
    }

    void Submit(const std::shared_ptr<FolderHandles>& handles, std::vector<FileEntry*> batch) {
        handles->finish->nPending.fetch_add(1, std::memory_order_relaxed);
        nOutstanding.fetch_add(1);
        pool->Submit([this, handles, batch = std::move(batch)] {
            struct End {
                CopyTasks& tasks;
                FolderHandles& folder;
                ~End() {
                    folder.finish->Release(folder.fs, folder.dest);
                    tasks.nOutstanding.fetch_sub(1);
                }
            } end{*this, *handles};
            try {
                CopyBatch(handles->source, handles->dest, handles->sourcePath, handles->destPath,
                          batch);
            } catch (...) {
                bStopped = true; // out of memory: the walk submits no more, Wait() rethrows
                throw;
            }
        });
    }
};

} // namespace

// The whole copy as one walk with a stack of its own: every folder is opened from its verified
// parent, and each failure is handled where that handle is at hand. The walk creates folders,
// checks them and renames for letter case; the copies of files go to the pool when there is
// one, each holding its two folders open.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
bool CFolderTree::Copy(const RunContext& ctx, const std::string& destPath, CFolderTree* pDest) {
    IFileSystem& fs = ctx.FileSystem();
    const FsResultOr<FsStat> rootStat = fs.StatPath(destPath);
    const FsStat st = rootStat.ValueOr({});
    const bool bMissing = !rootStat || st.type == FsType::Missing;
    if (!bMissing && st.type != FsType::Folder) {
        nWork = TREE_NOT_FOLDER;
        ctx.AddError(this, ReasonOf(FsResult::Error(ENOTDIR, destPath), FailSide::Dest));
        return true;
    }
    if (!bMissing && nWork == 0) {
        return true;
    }
    // The source root must be the folder the scan read; otherwise nothing of it is read.
    CFolderChain source(fs);
    FsStat sourceStat;
    if (!source.OpenRoot(GetPath(), nDevice, nInode, &sourceStat)) {
        FailFolder(ctx, *this, FailSide::Source);
        return true;
    }
    // A drive that keeps no bits or owners hands on none of the ones its driver makes up.
    const FsModes eSourceModes = fs.ModesOf(source.Top());
    // A root the run made before its scan is one made here, checked against that scan.
    bool bCreated = !bMissing && pDest && pDest->bMadeByRun;
    const bool bMakeHere = bMissing;
    if (bMakeHere) {
        FsResult failure;
        if (!CreateFolderPath(fs, destPath, NewFolderMode(sourceStat, eSourceModes), &failure)) {
            nWork = TREE_MKDIR_FAILED;
            ctx.AddError(this, ReasonOf(failure, FailSide::Dest));
            return true;
        }
        bCreated = true;
    }
    if (bCreated) {
        nWork = TREE_CREATED;
        ctx.AddProgress(WORK_FOLDER);
    }
    // So must the destination root, where the scan read one.
    CFolderChain dest(fs);
    const bool bScanned = !bMakeHere && pDest && pDest->nInode != 0;
    FsStat destRootStat;
    if (!dest.OpenRoot(destPath, bScanned ? pDest->nDevice : 0, bScanned ? pDest->nInode : 0,
                       &destRootStat)) {
        FailFolder(ctx, *this, FailSide::Dest);
        return true;
    }
    if (pDest && pDest->nInode == 0) {
        // The folder this run writes into, for the check that its path still names it.
        pDest->nDevice = destRootStat.nDevice;
        pDest->nInode = destRootStat.nInode;
    }
    const bool bRestoreRoot = !bCreated && OpenUpFolder(fs, dest.Top(), destRootStat);

    struct Frame {
        CFolderTree* tree;
        const CFolderTree* other; // the scanned destination folder, when there was one
        FsStat attributes;        // what the destination folder gets once its contents are done
        bool bAttributes;         // whether to give them
        std::size_t next = 0;
        std::size_t nSourceLength = 0; // of the walk's two paths, for this folder
        std::size_t nDestLength = 0;
        std::shared_ptr<FolderFinish> finish;   // made at the first copy handed to the pool
        std::shared_ptr<FolderHandles> handles; // let go of whenever the walk goes deeper
        std::vector<FileEntry*> batch;          // files to copy not handed over yet
        std::uint64_t nBatchBytes = 0;
        // A folder read again after its rename: what other points into.
        std::unique_ptr<CFolderTree> fresh = nullptr;
        bool bCheckNames = false; // a name changed case here: check the files are there
    };
    // The folder paths of the walk, one name per level.
    std::string sourcePath = GetPath();
    std::string destFolderPath = destPath;
    std::vector<Frame> stack;
    // A destination root that existed gets back only the bits it had.
    const FsStat rootAttributes =
        bCreated ? FolderAttributes(sourceStat, destRootStat, eSourceModes) : destRootStat;
    stack.push_back({this, pDest, rootAttributes, bCreated || bRestoreRoot, 0, sourcePath.size(),
                     destFolderPath.size(), nullptr, nullptr});

    CopyTasks tasks(ctx, ctx.pPool);
    tasks.eSourceModes = eSourceModes;
    tasks.pRoot = this;
    // The source root once more, for the targets of followed links, opened at the first.
    CFolderChain targets(fs);
    bool bTargetsOpened = false;
    DrainOnExit drain{tasks.pool};
    // Hands the frame's batch to the pool, or copies it here when enough are in flight.
    const auto handOver = [&tasks, &sourcePath, &destFolderPath](Frame& frame) {
        if (frame.batch.empty()) {
            return true;
        }
        std::vector<FileEntry*> batch = std::move(frame.batch);
        frame.batch.clear();
        frame.nBatchBytes = 0;
        if (tasks.HasRoom()) {
            tasks.Submit(frame.handles, std::move(batch));
            return true;
        }
        return tasks.CopyBatch(frame.handles->source, frame.handles->dest, sourcePath,
                               destFolderPath, batch);
    };
    bool bAborted = false;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        CFolderTree& tree = *frame.tree;
        if (frame.next == tree.listEntry.size()) {
            if (!handOver(frame)) {
                break;
            }
            // Contents done: now the folder's own times and bits, which its filling changed
            // (once its copies in flight are done too).
            if (frame.finish) {
                if (dest.Top() == kNoHandle) {
                    frame.finish->bSet = false;
                }
                frame.finish->pCheck = frame.bCheckNames ? &tree : nullptr;
                frame.finish->pContext = &ctx;
                frame.finish->Release(fs, dest.Top());
            } else {
                if (frame.bCheckNames) {
                    CheckNamesThere(ctx, fs, dest.Top(), tree);
                }
                if (frame.bAttributes && dest.Top() != kNoHandle) {
                    fs.SetFolderAttributes(dest.Top(), frame.attributes);
                }
            }
            stack.pop_back();
            source.Pop();
            dest.Pop();
            if (!stack.empty()) {
                sourcePath.resize(stack.back().nSourceLength);
                destFolderPath.resize(stack.back().nDestLength);
            }
            continue;
        }
        FileEntry& entry = tree.listEntry[frame.next++];
        if (tasks.Stopped()) {
            bAborted = true;
            break;
        }
        const FsHandle destFolder = dest.Top();
        const FsHandle sourceFolder = source.Top();
        DestNaming naming = DestNaming::Kept;
        if (entry.nFlags & (FE_NAME_TAKEN | FE_RENAME_CASE)) {
            naming = PrepareDestName(ctx, fs, destFolder, entry);
            if (naming == DestNaming::Failed) {
                continue;
            }
        }
        const bool bRenamed = naming == DestNaming::Renamed;
        frame.bCheckNames = frame.bCheckNames || bRenamed;
        if (entry.IsFolder()) {
            CFolderTree& sub = *entry.pSubTree;
            const std::string destName = DestNameOf(ctx, entry.strName);
            const FsResultOr<FsStat> looked = destFolder == kNoHandle
                                                  ? FsResult::Error(EBADF, destName)
                                                  : fs.StatAt(destFolder, destName);
            if (!looked) {
                sub.nWork = TREE_MKDIR_FAILED;
                ctx.AddError(&sub, ReasonOf(looked.Result(), FailSide::Dest));
                continue;
            }
            const FsStat& there = *looked;
            if (there.type != FsType::Missing && there.type != FsType::Folder) {
                // A file or a symlink stands where the folder belongs; never write through it.
                sub.nWork = TREE_NOT_FOLDER;
                ctx.AddError(&sub, ReasonOf(FsResult::Error(ENOTDIR, destName), FailSide::Dest));
                continue;
            }
            // A renamed folder is entered whatever its marks: they may no longer hold.
            if (there.type == FsType::Folder && sub.nWork == 0 && !bRenamed) {
                continue;
            }
            // A repair writes only into folders that both sides have.
            if (there.type == FsType::Missing && ctx.bRepairOnly) {
                continue;
            }
            FsStat subStat;
            subStat.nMode = 0755;
            if (sub.bNoSource) {
                source.PushNone(); // its files are read from the versions alone
            } else if (!source.Push(entry.strName, sub.nDevice, sub.nInode, &subStat)) {
                source.Pop();
                if (there.type == FsType::Missing) {
                    ctx.AddProgress(WORK_FOLDER); // the folder that is not made now
                }
                FailFolder(ctx, sub, FailSide::Source);
                continue;
            }
            // A renamed folder is read again below, and checked against what the walk opened.
            const CFolderTree* pOther = bRenamed ? nullptr : SubTreeOf(frame.other, destName);
            std::uint64_t nWantDevice = 0;
            std::uint64_t nWantInode = 0;
            if (there.type == FsType::Missing) {
                if (FsResult made =
                        fs.MakeFolderAt(destFolder, destName, NewFolderMode(subStat, eSourceModes));
                    !made) {
                    source.Pop();
                    sub.nWork = TREE_MKDIR_FAILED;
                    ctx.AddError(&sub, ReasonOf(made, FailSide::Dest));
                    continue;
                }
                sub.nWork = TREE_CREATED;
                ctx.AddProgress(WORK_FOLDER);
                pOther = nullptr;
                if (ctx.pVersions) {
                    ctx.pVersions->NoteAdded(JoinPath(destFolderPath, entry.strName), true);
                }
            } else if (pOther && pOther->nInode != 0) {
                nWantDevice = pOther->nDevice;
                nWantInode = pOther->nInode;
            }
            FsStat destStat;
            if (!dest.Push(destName, nWantDevice, nWantInode, &destStat)) {
                dest.Pop();
                source.Pop();
                FailFolder(ctx, sub, FailSide::Dest);
                continue;
            }
            std::unique_ptr<CFolderTree> fresh;
            if (bRenamed) {
                std::string reason;
                const Reread reread = ReadRenamedFolder(
                    ctx, destStat, JoinPath(destFolderPath, destName), sub, fresh, reason);
                if (reread != Reread::Ready) {
                    dest.Pop();
                    source.Pop();
                    if (reread == Reread::Aborted) {
                        bAborted = true;
                        break;
                    }
                    sub.nWork = TREE_MKDIR_FAILED;
                    ctx.AddError(&sub, OwnReason(std::move(reason), nullptr, FailSide::Dest));
                    continue;
                }
                pOther = fresh.get();
            }
            OpenUpFolder(fs, dest.Top(), destStat); // its own bits follow at the end
            // Descriptors stay bounded in deep trees: a folder's copies in flight keep it
            // open, the walk does not while it is below.
            if (!handOver(frame)) {
                break;
            }
            frame.handles = nullptr;
            AppendName(sourcePath, entry.strName);
            AppendName(destFolderPath, destName);
            stack.push_back({&sub,
                             pOther,
                             FolderAttributes(subStat, destStat, eSourceModes),
                             !sub.bNoSource,
                             0,
                             sourcePath.size(),
                             destFolderPath.size(),
                             nullptr,
                             nullptr,
                             {},
                             0,
                             std::move(fresh),
                             bRenamed});
            continue;
        }
        if (!(entry.nFlags & FE_COPY)) {
            entry.nFlags |= FE_NOT_COPIED;
            continue;
        }
        if (const std::uint16_t nOrigin = tree.OriginOf(frame.next - 1);
            nOrigin != 0 && destFolder != kNoHandle) {
            if (!CopyFromOrigin(ctx, *this, nOrigin, destPath, destFolderPath, destFolder, entry)) {
                tasks.bStopped = true;
                break;
            }
            continue;
        }
        if (destFolder == kNoHandle || sourceFolder == kNoHandle) {
            // The folder was lost on the way back up: never fall back to a path.
            entry.nFlags |= FE_COPY_FAILED;
            ctx.AddError(&entry,
                         OwnReason(kReasonFolderChanged, kCodeFolderChanged,
                                   destFolder == kNoHandle ? FailSide::Dest : FailSide::Source));
            ctx.AddProgress(entry.Work());
            ctx.AddDone(1, 0);
            continue;
        }
        if (entry.nFlags & FE_FOLLOW) {
            // Rare enough to be copied here, from the target's own folder.
            if (!bTargetsOpened) {
                bTargetsOpened = true;
                targets.OpenRoot(GetPath(), nDevice, nInode);
            }
            if (!CopyFollowedLink(
                    ctx, targets.Top(),
                    FileCopy{kNoHandle, destFolder, sourcePath, destFolderPath, eSourceModes, this},
                    entry)) {
                tasks.bStopped = true;
                break;
            }
            continue;
        }
        if (tasks.pool) {
            if (!frame.finish) {
                frame.finish = std::make_shared<FolderFinish>();
                frame.finish->attributes = frame.attributes;
                frame.finish->bSet = frame.bAttributes;
            }
            if (!frame.handles) {
                auto handles = std::make_shared<FolderHandles>(fs);
                // Own descriptors of the two verified folders ("." from each cannot lead
                // anywhere else); without them the copy is made here.
                if (handles->Open(sourceFolder, destFolder)) {
                    handles->sourcePath = sourcePath;
                    handles->destPath = destFolderPath;
                    handles->finish = frame.finish;
                    frame.handles = std::move(handles);
                }
            }
            if (frame.handles) {
                frame.batch.push_back(&entry);
                frame.nBatchBytes += entry.nSize;
                if ((frame.batch.size() >= kBatchFiles || frame.nBatchBytes >= kBatchBytes) &&
                    !handOver(frame)) {
                    break;
                }
                continue;
            }
        }
        // No pool, or no descriptors to hand over: this thread copies the file itself.
        if (!CopyOneFile(
                ctx,
                FileCopy{sourceFolder, destFolder, sourcePath, destFolderPath, eSourceModes, this},
                entry)) {
            tasks.bStopped = true;
            break;
        }
    }
    drain.bDrained = true;
    if (tasks.pool) {
        tasks.pool->Wait();
    }
    return !bAborted && !tasks.bStopped.load();
}
