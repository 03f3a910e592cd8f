#include "engine/FolderVerify.h"

#include "engine/FolderChain.h"
#include "engine/PoolTasks.h"
#include "engine/RunNotes.h"
#include "engine/WorkPool.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

namespace {

bool IsPair(const FileEntry& entry) {
    return !entry.IsFolder() && (entry.nFlags & FE_FOUND) &&
           !(entry.nFlags & (FE_COPY | FE_NAME_TAKEN));
}

// The name the destination holds the entry under: its own, or the spelling a case-blind
// destination keeps.
std::string DestNameOf(const RunContext& ctx, const FileEntry& entry) {
    if ((entry.nFlags & FE_RENAME_CASE) && ctx.pNotes) {
        if (const std::string* name = ctx.pNotes->FindDestName(&entry)) {
            return *name;
        }
    }
    return std::string(entry.strName);
}

void MarkDiffers(const RunContext& ctx, FileEntry& entry, RunReason reason) {
    entry.nFlags |= FE_DIFFERS;
    ctx.AddError();
    if (ctx.pNotes) {
        ctx.pNotes->SetVerifyReason(&entry, std::move(reason));
    }
}

// Every pair of root and below, whose folder cannot be reached as the one scanned (on side),
// could not be compared; its work is done.
void FailPairs(const RunContext& ctx, CFolderTree& root, FailSide side) {
    ForEachEntry(root, [&ctx, side](CFolderTree&, FileEntry& entry) {
        if (IsPair(entry)) {
            MarkDiffers(ctx, entry, OwnReason(kReasonFolderChanged, kCodeFolderChanged, side));
            ctx.AddProgress(entry.Work());
            ctx.AddDone(1, 0);
        }
    });
}

// Compares one pair and records the outcome; false when an abort stopped it (the entry then
// keeps none). The paths are the two folders', for messages.
bool CompareOne(const RunContext& ctx, FsHandle sourceFolder, FsHandle destFolder,
                const std::string& sourcePath, const std::string& destPath, FileEntry& entry) {
    // Progress moves inside a large file too, as a copy's does.
    CFileProgress progress(ctx, entry);
    const FsAbortTest isAborted = progress.AbortTest();
    const std::string destName = DestNameOf(ctx, entry);
    const FsSource source{sourceFolder, entry.strName, JoinPath(sourcePath, entry.strName)};
    const FsSource copy{destFolder, destName, JoinPath(destPath, destName)};
    const FsResultOr<FsContent> content = ctx.FileSystem().CompareFilesAt(source, copy, isAborted);
    const FsResult& compared = content.Result();
    if (!compared && compared.nCode == ECANCELED) {
        return false;
    }
    if (!compared) {
        MarkDiffers(ctx, entry,
                    ReasonOf(compared,
                             compared.strPath == source.path ? FailSide::Source : FailSide::Dest));
    } else if (*content == FsContent::Differs) {
        MarkDiffers(ctx, entry,
                    OwnReason(kReasonContentDiffers, kCodeContentDiffers, FailSide::Dest));
    } else {
        entry.nFlags |= FE_VERIFIED;
    }
    progress.Finish();
    return true;
}

// Pairs of one folder go to the pool in batches, which spreads the pool's cost over several
// small files; large files go one by one.
constexpr BatchLimits kCompareBatch{16, 1 << 20};

// One walk over both trees; the walk opens the folders, the pool compares the files.
class CComparePass {
public:
    struct Level {
        const CFolderTree* pOther = nullptr;
        FolderBatch<FolderPairHandles> batch; // pairs not handed over yet
    };
    using Walk = CTreeWalk<CFolderTree, Level, WalkPaths::Two>;

    CComparePass(const RunContext& ctx, CFolderTree& source, const CFolderTree& dest)
        : m_ctx(ctx), m_fs(ctx.FileSystem()), m_source(m_fs), m_dest(m_fs),
          m_tasks(ctx, ctx.pPool, *this, kCompareBatch), m_sourceRoot(source), m_destRoot(dest) {}

    bool Run();

    WalkStep Visit(Walk& walk, FileEntry& entry) {
        if (m_tasks.Stopped()) {
            return WalkStep::Stop;
        }
        if (entry.IsFolder()) {
            // Descriptors stay bounded in deep trees: a folder's comparisons in flight keep it
            // open, the walk does not while it is below.
            if (!m_tasks.HandOver(walk.Top().batch)) {
                return WalkStep::Stop;
            }
            walk.Top().batch.handles = nullptr;
            Enter(walk, entry);
        } else if (IsPair(entry) && !AddPair(walk, entry)) {
            return WalkStep::Stop;
        }
        return WalkStep::Next;
    }

    WalkStep Leave(Walk& walk) {
        if (!m_tasks.HandOver(walk.Top().batch)) {
            return WalkStep::Stop;
        }
        m_source.Pop();
        m_dest.Pop();
        return WalkStep::Next;
    }

    // A pair of the batches.
    bool DoFile(const FolderPairHandles& folders, FileEntry& entry) {
        return CompareOne(m_ctx, folders.source, folders.dest, folders.sourcePath, folders.destPath,
                          entry);
    }

private:
    bool AddPair(Walk& walk, FileEntry& entry);
    void Enter(Walk& walk, FileEntry& entry);

    const RunContext& m_ctx;
    IFileSystem& m_fs;
    CFolderChain m_source;
    CFolderChain m_dest;
    CBatchTasks<FolderPairHandles, CComparePass> m_tasks;
    CFolderTree& m_sourceRoot;
    const CFolderTree& m_destRoot;
};

bool CComparePass::Run() {
    if (m_destRoot.nInode == 0 || CountPairs(m_sourceRoot).nFiles == 0) {
        return true; // nothing was read there, so nothing is paired
    }
    if (!m_source.OpenRoot(m_sourceRoot.GetPath(), m_sourceRoot.nDevice, m_sourceRoot.nInode)) {
        FailPairs(m_ctx, m_sourceRoot, FailSide::Source);
        return true;
    }
    if (!m_dest.OpenRoot(m_destRoot.GetPath(), m_destRoot.nDevice, m_destRoot.nInode)) {
        FailPairs(m_ctx, m_sourceRoot, FailSide::Dest);
        return true;
    }
    Walk walk(m_sourceRoot, Level{&m_destRoot, {}}, m_sourceRoot.GetPath(), m_destRoot.GetPath());
    return WalkAndWait(walk, *this, m_tasks);
}

// One pair of the folder on top: into the batch, or compared here when there is no pool or no
// descriptor of its own for it. False when an abort stopped it.
bool CComparePass::AddPair(Walk& walk, FileEntry& entry) {
    const FsHandle sourceFolder = m_source.Top();
    const FsHandle destFolder = m_dest.Top();
    if (sourceFolder == kNoHandle || destFolder == kNoHandle) {
        // The folder was lost on the way back up: never fall back to a path.
        MarkDiffers(m_ctx, entry,
                    OwnReason(kReasonFolderChanged, kCodeFolderChanged,
                              destFolder == kNoHandle ? FailSide::Dest : FailSide::Source));
        m_ctx.AddProgress(entry.Work());
        m_ctx.AddDone(1, 0);
        return true;
    }
    FolderBatch<FolderPairHandles>& batch = walk.Top().batch;
    if (m_tasks.OpenHandles(batch, m_fs, sourceFolder, destFolder, walk.Path(), walk.OtherPath())) {
        return m_tasks.Add(batch, entry);
    }
    if (!CompareOne(m_ctx, sourceFolder, destFolder, walk.Path(), walk.OtherPath(), entry)) {
        m_tasks.Stop();
        return false;
    }
    return true;
}

// Goes down into a folder both sides have, each opened from its verified parent; one that is
// no longer the folder scanned fails the pairs below it.
void CComparePass::Enter(Walk& walk, FileEntry& entry) {
    CFolderTree& sub = *entry.pSubTree;
    const FileEntry* counterpart = walk.Top().pOther->FindName(DestNameOf(m_ctx, entry));
    if (!(entry.nFlags & FE_FOUND) || !counterpart || !counterpart->IsFolder()) {
        return; // its files are new: nothing is paired below
    }
    const CFolderTree& other = *counterpart->pSubTree;
    if (!m_source.Push(entry.strName, sub.nDevice, sub.nInode)) {
        m_source.Pop();
        FailPairs(m_ctx, sub, FailSide::Source);
        return;
    }
    if (!m_dest.Push(counterpart->strName, other.nDevice, other.nInode)) {
        m_dest.Pop();
        m_source.Pop();
        FailPairs(m_ctx, sub, FailSide::Dest);
        return;
    }
    walk.Into(entry, Level{&other, {}}, counterpart->strName);
}

} // namespace

PairTotals CountPairs(const CFolderTree& source) {
    PairTotals totals;
    ForEachEntry(source, [&totals](const CFolderTree&, const FileEntry& entry) {
        if (IsPair(entry)) {
            ++totals.nFiles;
            totals.nBytes += static_cast<std::int64_t>(entry.nSize);
            totals.nUnits += entry.Work();
        }
    });
    return totals;
}

bool CompareContents(const RunContext& ctx, CFolderTree& source, const CFolderTree& dest) {
    CComparePass pass(ctx, source, dest);
    return pass.Run();
}

void SettleVerifyMarks(CFolderTree& source, VerifyRepair repair) {
    struct Pass {
        VerifyRepair repair;
        WalkStep Visit(CTreeWalk<CFolderTree>& walk, FileEntry& entry) const {
            const bool bUnchecked = entry.nFlags & (FE_COPY | FE_NAME_TAKEN);
            entry.nFlags &= ~(FE_COPY | FE_NAME_TAKEN | FE_RENAME_CASE);
            if (entry.IsFolder()) {
                entry.pSubTree->nWork = 0;
                walk.Into(entry, {});
                return WalkStep::Next;
            }
            if (bUnchecked) {
                entry.nFlags |= FE_UNCHECKED;
            }
            if (repair == VerifyRepair::Yes && (entry.nFlags & FE_DIFFERS)) {
                entry.nFlags |= FE_COPY;
                walk.Folder().nWork += entry.Work();
            }
            return WalkStep::Next;
        }
        // A folder's units go into its parent's once its entries are done.
        static WalkStep Leave(CTreeWalk<CFolderTree>& walk) {
            if (auto* parent = walk.Parent()) {
                parent->pTree->nWork += walk.Folder().nWork;
            }
            return WalkStep::Next;
        }
    } pass{repair};
    source.nWork = 0;
    CTreeWalk<CFolderTree> walk(source);
    walk.Run(pass);
}
