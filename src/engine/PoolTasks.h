#pragma once

#include "engine/FolderTree.h"
#include "engine/WorkPool.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// What the passes that hand a folder's files to the pool in batches (the copy, the content
// comparison) share.

// Descriptors of their own of one folder pair, opened from the walk's verified ones, with the
// two folders' paths: the tasks handed to the pool outlive the walk's stay in the folder.
struct FolderPairHandles {
    IFileSystem& fs;
    CFolderHandle source;
    CFolderHandle dest;
    std::string sourcePath;
    std::string destPath;

    explicit FolderPairHandles(IFileSystem& fileSystem) : fs(fileSystem) {}

    // Opens "." of each of the walk's two verified folders (which cannot lead elsewhere);
    // false when either cannot be opened.
    bool Open(FsHandle sourceFolder, FsHandle destFolder) {
        FsResultOr<CFolderHandle> ownSource = fs.OpenFolderAt(sourceFolder, ".");
        if (!ownSource) {
            return false;
        }
        source = std::move(ownSource).Value();
        FsResultOr<CFolderHandle> ownDest = fs.OpenFolderAt(destFolder, ".");
        if (!ownDest) {
            return false;
        }
        dest = std::move(ownDest).Value();
        return true;
    }

    // Called as a batch of the folder goes to the pool and once it is done there; a pass whose
    // folder waits for its batches hides these with its own.
    void BatchStarts() {}
    void BatchEnds() {}
};

// Waits for the tasks still in flight when a walk is left by an exception: they use the walk's
// objects.
struct DrainOnExit {
    CWorkPool* pool;
    bool bDrained = false;
    ~DrainOnExit() {
        if (pool && !bDrained) {
            try {
                pool->Wait();
            } catch (...) { // NOLINT(bugprone-empty-catch): the first exception is on its way
            }
        }
    }
};

// How large one batch grows before it is handed over: a few small files, or one large one.
struct BatchLimits {
    std::size_t nFiles;
    std::uint64_t nBytes;
    // Files of nBytes or more done at once at most, 0 for no bound: large kernel copies side by
    // side contend in the kernel and cost more CPU than they save in time.
    std::size_t nLargeAtOnce = 0;
};

// The files of the folder a walk is in that wait to be handed over, and that folder's handles.
template <class Handles> struct FolderBatch {
    std::shared_ptr<Handles> handles; // let go of whenever the walk goes deeper
    std::vector<FileEntry*> files;
    std::uint64_t nBytes = 0;
};

// The batches of one pass in flight on the pool: a folder's files are gathered while the walk
// is in it and go to the pool together, or are done on the walk's thread when enough batches
// wait already (which keeps descriptors and memory bounded whatever the size of the tree), or
// when there is no pool. What is done to each file is the pass's (Work):
//   bool DoFile(const Handles& folders, FileEntry& entry)   false when an abort stopped it
// and, where a batch is better done at once, DoFiles with the batch's entries (the same).
template <class Handles, class Work> class CBatchTasks {
public:
    CBatchTasks(const RunContext& ctx, CWorkPool* pPool, Work& work, BatchLimits limits)
        : m_ctx(ctx), m_pool(pPool && pPool->ThreadCount() > 1 ? pPool : nullptr), m_work(work),
          m_limits(limits) {
        // A few batches queued per thread keep every thread busy.
        constexpr std::size_t kPerThread = 4;
        m_nBound = m_pool ? kPerThread * static_cast<std::size_t>(m_pool->ThreadCount()) : 0;
    }
    CBatchTasks(const CBatchTasks&) = delete;
    CBatchTasks& operator=(const CBatchTasks&) = delete;

    // Null: every file is done on the walk's thread.
    CWorkPool* Pool() const { return m_pool; }
    // Whether the pass is to stop: an abort, or a file that an abort stopped.
    bool Stopped() const { return m_bStopped.load(std::memory_order_relaxed) || IsAborted(m_ctx); }
    bool WasStopped() const { return m_bStopped.load(); }
    void Stop() { m_bStopped = true; }

    // At the folder's first file, with a pool: descriptors of its own of the two verified
    // folders ("." from each cannot lead anywhere else) and their paths. False without a pool,
    // or without them: the walk's thread then does the file itself.
    bool OpenHandles(FolderBatch<Handles>& batch, IFileSystem& fs, FsHandle source, FsHandle dest,
                     const std::string& sourcePath, const std::string& destPath) {
        if (!m_pool) {
            return false;
        }
        if (!batch.handles) {
            auto handles = std::make_shared<Handles>(fs);
            if (handles->Open(source, dest)) {
                handles->sourcePath = sourcePath;
                handles->destPath = destPath;
                batch.handles = std::move(handles);
            }
        }
        return batch.handles != nullptr;
    }

    // Adds entry to the folder's batch (its handles open) and hands the batch over once it is
    // full. False when an abort stopped the pass.
    bool Add(FolderBatch<Handles>& batch, FileEntry& entry) {
        if (m_pool && m_limits.nLargeAtOnce > 0 && entry.nSize >= m_limits.nBytes) {
            return AddLarge(batch.handles, entry);
        }
        batch.files.push_back(&entry);
        batch.nBytes += entry.nSize;
        if (batch.files.size() >= m_limits.nFiles || batch.nBytes >= m_limits.nBytes) {
            return HandOver(batch);
        }
        return true;
    }

    // Hands the folder's batch to the pool, or does it here when enough are in flight. False
    // when an abort stopped the pass.
    bool HandOver(FolderBatch<Handles>& batch) {
        if (batch.files.empty()) {
            return true;
        }
        std::vector<FileEntry*> files = std::move(batch.files);
        batch.files.clear();
        batch.nBytes = 0;
        if (m_pool && m_nOutstanding.load() < m_nBound) {
            Submit(batch.handles, std::move(files));
            return true;
        }
        return RunBatch(*batch.handles, files);
    }

private:
    // A large file waiting for its turn, with its folders.
    struct LargeFile {
        std::shared_ptr<Handles> handles;
        FileEntry* entry = nullptr;
    };

    // Queues a large file for the lanes that do them one after the other, and starts a lane
    // while fewer than nLargeAtOnce run. Queued files hold their folders open, so the walk
    // waits while as many wait as batches may be in flight. False when an abort stopped it.
    bool AddLarge(const std::shared_ptr<Handles>& handles, FileEntry& entry) {
        std::unique_lock<std::mutex> lock(m_largeMutex);
        while (m_large.size() >= m_nBound) {
            if (Stopped()) {
                return false;
            }
            m_largeRoom.wait_for(lock, std::chrono::milliseconds(20));
        }
        handles->BatchStarts();
        m_large.push_back(LargeFile{handles, &entry});
        if (m_nLanes >= m_limits.nLargeAtOnce) {
            return true;
        }
        ++m_nLanes;
        lock.unlock();
        m_pool->Submit([this] { RunLane(); });
        return true;
    }

    // One lane: the queued large files in turn until none waits. After an abort the rest only
    // let their folders go.
    void RunLane() {
        for (;;) {
            LargeFile next;
            {
                std::lock_guard<std::mutex> lock(m_largeMutex);
                if (m_large.empty()) {
                    --m_nLanes;
                    return;
                }
                next = std::move(m_large.front());
                m_large.pop_front();
            }
            m_largeRoom.notify_one();
            struct End {
                Handles& folders;
                ~End() { folders.BatchEnds(); }
            } end{*next.handles};
            try {
                RunBatch(*next.handles, {next.entry});
            } catch (...) {
                m_bStopped = true; // as in a batch: Wait() rethrows
                throw;
            }
        }
    }

    // Does the files one after the other until an abort; false after one.
    bool RunBatch(const Handles& handles, const std::vector<FileEntry*>& files) {
        if constexpr (requires { m_work.DoFiles(handles, files); }) {
            // A pass that does a batch at once (the copy).
            if (Stopped() || !m_work.DoFiles(handles, files)) {
                m_bStopped = true;
                return false;
            }
            return true;
        }
        for (FileEntry* entry : files) {
            if (Stopped() || !m_work.DoFile(handles, *entry)) {
                m_bStopped = true;
                return false;
            }
        }
        return true;
    }

    void Submit(const std::shared_ptr<Handles>& handles, std::vector<FileEntry*> files) {
        handles->BatchStarts();
        m_nOutstanding.fetch_add(1);
        m_pool->Submit([this, handles, files = std::move(files)] {
            struct End {
                CBatchTasks& tasks;
                Handles& folders;
                ~End() {
                    folders.BatchEnds();
                    tasks.m_nOutstanding.fetch_sub(1);
                }
            } end{*this, *handles};
            try {
                RunBatch(*handles, files);
            } catch (...) {
                m_bStopped = true; // out of memory: the walk hands out no more, Wait() rethrows
                throw;
            }
        });
    }

    const RunContext& m_ctx;
    CWorkPool* const m_pool;
    Work& m_work;
    const BatchLimits m_limits;
    std::size_t m_nBound = 0;
    std::atomic<std::size_t> m_nOutstanding{0};
    std::atomic<bool> m_bStopped{false};
    std::mutex m_largeMutex;
    std::condition_variable m_largeRoom; // a queued large file was taken
    std::deque<LargeFile> m_large;
    std::size_t m_nLanes = 0;
};

// Runs the walk of a pass that hands files to tasks, then waits for the tasks still in flight
// (also when the walk is left by an exception: they use its objects). False when the walk or
// a task was stopped.
template <class Walk, class Pass, class Tasks>
bool WalkAndWait(Walk& walk, Pass& pass, Tasks& tasks) {
    DrainOnExit drain{tasks.Pool()};
    const bool bWalked = walk.Run(pass);
    drain.bDrained = true;
    if (tasks.Pool()) {
        tasks.Pool()->Wait();
    }
    return bWalked && !tasks.WasStopped();
}

// Progress inside one file, a KiB at a time, so that a large file does not leave the bar
// standing; Finish adds the rest of the file's units and counts it done.
class CFileProgress {
public:
    CFileProgress(const RunContext& ctx, const FileEntry& entry)
        : m_ctx(ctx), m_nUnits(entry.Work()), m_nSize(static_cast<std::int64_t>(entry.nSize)) {}
    CFileProgress(const CFileProgress&) = delete;
    CFileProgress& operator=(const CFileProgress&) = delete;

    // The abort test handed to the file system, which reports the bytes done so far.
    FsAbortTest AbortTest() {
        return [this](std::int64_t nBytesDone) { return Note(nBytesDone); };
    }
    void Finish() const {
        m_ctx.AddProgress(m_nUnits - m_nDone);
        m_ctx.AddDone(1, std::max<std::int64_t>(m_nSize - m_nBytes, 0));
    }

private:
    bool Note(std::int64_t nBytesDone) {
        const std::int64_t nUnits = std::min(nBytesDone / 1024, m_nUnits);
        if (nUnits > m_nDone) {
            m_ctx.AddProgress(nUnits - m_nDone);
            m_nDone = nUnits;
        }
        if (nBytesDone > m_nBytes) {
            m_ctx.AddDone(0, nBytesDone - m_nBytes);
            m_nBytes = nBytesDone;
        }
        return IsAborted(m_ctx);
    }

    const RunContext& m_ctx;
    const std::int64_t m_nUnits;
    const std::int64_t m_nSize;
    std::int64_t m_nDone = 0;
    std::int64_t m_nBytes = 0;
};
