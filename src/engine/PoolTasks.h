#pragma once

#include "engine/FolderTree.h"
#include "engine/WorkPool.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <cstdint>
#include <string>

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
