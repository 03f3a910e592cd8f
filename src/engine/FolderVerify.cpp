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
    std::vector<CFolderTree*> pending{&root};
    while (!pending.empty()) {
        CFolderTree* tree = pending.back();
        pending.pop_back();
        for (FileEntry& entry : tree->listEntry) {
            if (entry.IsFolder()) {
                pending.push_back(entry.pSubTree.get());
            } else if (IsPair(entry)) {
                MarkDiffers(ctx, entry, OwnReason(kReasonFolderChanged, kCodeFolderChanged, side));
                ctx.AddProgress(entry.Work());
                ctx.AddDone(1, 0);
            }
        }
    }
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
constexpr std::size_t kBatchFiles = 16;
constexpr std::uint64_t kBatchBytes = 1 << 20;

// The comparisons of one CompareContents call in flight on the pool.
struct CompareTasks {
    const RunContext& ctx;
    CWorkPool* pool; // null: every comparison runs on the walk's thread
    std::size_t nBound = 0;
    std::atomic<std::size_t> nOutstanding{0};
    std::atomic<bool> bStopped{false};

    CompareTasks(const RunContext& context, CWorkPool* pPool)
        : ctx(context), pool(pPool && pPool->ThreadCount() > 1 ? pPool : nullptr) {
        constexpr std::size_t kPerThread = 4;
        nBound = pool ? kPerThread * static_cast<std::size_t>(pool->ThreadCount()) : 0;
    }
    bool Stopped() const { return bStopped.load(std::memory_order_relaxed) || IsAborted(ctx); }
    bool HasRoom() const { return pool && nOutstanding.load() < nBound; }

    bool CompareBatch(FsHandle source, FsHandle dest, const std::string& sourcePath,
                      const std::string& destPath, const std::vector<FileEntry*>& batch) {
        for (FileEntry* entry : batch) {
            if (Stopped() || !CompareOne(ctx, source, dest, sourcePath, destPath, *entry)) {
                bStopped = true;
                return false;
            }
        }
        return true;
    }

    void Submit(const std::shared_ptr<FolderPairHandles>& folders, std::vector<FileEntry*> batch) {
        nOutstanding.fetch_add(1);
        pool->Submit([this, folders, batch = std::move(batch)] {
            struct End {
                CompareTasks& tasks;
                ~End() { tasks.nOutstanding.fetch_sub(1); }
            } end{*this};
            try {
                CompareBatch(folders->source, folders->dest, folders->sourcePath, folders->destPath,
                             batch);
            } catch (...) {
                bStopped = true; // out of memory: the walk hands out no more, Wait() rethrows
                throw;
            }
        });
    }
};

// One walk over both trees with a stack of its own (a deep tree must not exhaust the
// machine's); the walk opens the folders, the pool compares the files.
class CCompareWalk {
public:
    CCompareWalk(const RunContext& ctx, CFolderTree& source, const CFolderTree& dest)
        : m_ctx(ctx), m_fs(ctx.FileSystem()), m_source(m_fs), m_dest(m_fs), m_tasks(ctx, ctx.pPool),
          m_sourceRoot(source), m_destRoot(dest) {}

    bool Run();

private:
    struct Frame {
        CFolderTree* tree;
        const CFolderTree* other;
        std::size_t next = 0;
        std::size_t nSourceLength = 0; // of the walk's two paths, for this folder
        std::size_t nDestLength = 0;
        std::shared_ptr<FolderPairHandles> folders; // let go of whenever the walk goes deeper
        std::vector<FileEntry*> batch;              // pairs not handed over yet
        std::uint64_t nBatchBytes = 0;
    };

    bool HandOver(Frame& frame);
    bool AddPair(Frame& frame, FileEntry& entry);
    void Enter(Frame& frame, FileEntry& entry);
    bool Walk();

    const RunContext& m_ctx;
    IFileSystem& m_fs;
    CFolderChain m_source;
    CFolderChain m_dest;
    CompareTasks m_tasks;
    CFolderTree& m_sourceRoot;
    const CFolderTree& m_destRoot;
    std::string m_sourcePath;
    std::string m_destPath;
    std::vector<Frame> m_stack;
};

bool CCompareWalk::Run() {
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
    DrainOnExit drain{m_tasks.pool};
    const bool bWalked = Walk();
    drain.bDrained = true;
    if (m_tasks.pool) {
        m_tasks.pool->Wait();
    }
    return bWalked && !m_tasks.bStopped.load();
}

// Hands the frame's batch to the pool, or compares it here when enough are in flight.
bool CCompareWalk::HandOver(Frame& frame) {
    if (frame.batch.empty()) {
        return true;
    }
    std::vector<FileEntry*> batch = std::move(frame.batch);
    frame.batch.clear();
    frame.nBatchBytes = 0;
    if (m_tasks.HasRoom()) {
        m_tasks.Submit(frame.folders, std::move(batch));
        return true;
    }
    return m_tasks.CompareBatch(frame.folders->source, frame.folders->dest, m_sourcePath,
                                m_destPath, batch);
}

// One pair of the folder on top: into the batch, or compared here when there is no pool or no
// descriptor of its own for it. False when an abort stopped it.
bool CCompareWalk::AddPair(Frame& frame, FileEntry& entry) {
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
    if (m_tasks.pool && !frame.folders) {
        auto folders = std::make_shared<FolderPairHandles>(m_fs);
        // Own descriptors of the two verified folders ("." from each cannot lead elsewhere).
        if (folders->Open(sourceFolder, destFolder)) {
            folders->sourcePath = m_sourcePath;
            folders->destPath = m_destPath;
            frame.folders = std::move(folders);
        }
    }
    if (m_tasks.pool && frame.folders) {
        frame.batch.push_back(&entry);
        frame.nBatchBytes += entry.nSize;
        if (frame.batch.size() >= kBatchFiles || frame.nBatchBytes >= kBatchBytes) {
            return HandOver(frame);
        }
        return true;
    }
    if (!CompareOne(m_ctx, sourceFolder, destFolder, m_sourcePath, m_destPath, entry)) {
        m_tasks.bStopped = true;
        return false;
    }
    return true;
}

// Goes down into a folder both sides have, each opened from its verified parent; one that is
// no longer the folder scanned fails the pairs below it.
void CCompareWalk::Enter(Frame& frame, FileEntry& entry) {
    CFolderTree& sub = *entry.pSubTree;
    const FileEntry* counterpart = frame.other->FindName(DestNameOf(m_ctx, entry));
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
    AppendName(m_sourcePath, entry.strName);
    AppendName(m_destPath, counterpart->strName);
    Frame next;
    next.tree = &sub;
    next.other = &other;
    next.nSourceLength = m_sourcePath.size();
    next.nDestLength = m_destPath.size();
    m_stack.push_back(std::move(next));
}

bool CCompareWalk::Walk() {
    m_sourcePath = m_sourceRoot.GetPath();
    m_destPath = m_destRoot.GetPath();
    Frame root;
    root.tree = &m_sourceRoot;
    root.other = &m_destRoot;
    root.nSourceLength = m_sourcePath.size();
    root.nDestLength = m_destPath.size();
    m_stack.push_back(std::move(root));
    while (!m_stack.empty()) {
        Frame& frame = m_stack.back();
        if (frame.next == frame.tree->listEntry.size()) {
            if (!HandOver(frame)) {
                return false;
            }
            m_stack.pop_back();
            m_source.Pop();
            m_dest.Pop();
            if (!m_stack.empty()) {
                m_sourcePath.resize(m_stack.back().nSourceLength);
                m_destPath.resize(m_stack.back().nDestLength);
            }
            continue;
        }
        FileEntry& entry = frame.tree->listEntry[frame.next++];
        if (m_tasks.Stopped()) {
            return false;
        }
        if (entry.IsFolder()) {
            // Descriptors stay bounded in deep trees: a folder's comparisons in flight keep it
            // open, the walk does not while it is below.
            if (!HandOver(frame)) {
                return false;
            }
            frame.folders = nullptr;
            Enter(frame, entry); // may grow the stack: frame is not used after it
        } else if (IsPair(entry) && !AddPair(frame, entry)) {
            return false;
        }
    }
    return true;
}

} // namespace

PairTotals CountPairs(const CFolderTree& source) {
    PairTotals totals;
    std::vector<const CFolderTree*> pending{&source};
    while (!pending.empty()) {
        const CFolderTree* tree = pending.back();
        pending.pop_back();
        for (const FileEntry& entry : tree->listEntry) {
            if (entry.IsFolder()) {
                pending.push_back(entry.pSubTree.get());
            } else if (IsPair(entry)) {
                ++totals.nFiles;
                totals.nBytes += static_cast<std::int64_t>(entry.nSize);
                totals.nUnits += entry.Work();
            }
        }
    }
    return totals;
}

bool CompareContents(const RunContext& ctx, CFolderTree& source, const CFolderTree& dest) {
    CCompareWalk walk(ctx, source, dest);
    return walk.Run();
}

void SettleVerifyMarks(CFolderTree& source, VerifyRepair repair) {
    struct Frame {
        CFolderTree* tree;
        std::size_t next;
    };
    std::vector<Frame> stack{{&source, 0}};
    source.nWork = 0;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        CFolderTree& tree = *frame.tree;
        if (frame.next == tree.listEntry.size()) {
            stack.pop_back();
            if (!stack.empty()) {
                stack.back().tree->nWork += tree.nWork;
            }
            continue;
        }
        FileEntry& entry = tree.listEntry[frame.next++];
        const bool bUnchecked = entry.nFlags & (FE_COPY | FE_NAME_TAKEN);
        entry.nFlags &= ~(FE_COPY | FE_NAME_TAKEN | FE_RENAME_CASE);
        if (entry.IsFolder()) {
            entry.pSubTree->nWork = 0;
            stack.push_back({entry.pSubTree.get(), 0});
            continue;
        }
        if (bUnchecked) {
            entry.nFlags |= FE_UNCHECKED;
        }
        if (repair == VerifyRepair::Yes && (entry.nFlags & FE_DIFFERS)) {
            entry.nFlags |= FE_COPY;
            tree.nWork += entry.Work();
        }
    }
}
