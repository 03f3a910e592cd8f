#pragma once

#include "engine/WorkPool.h"
#include "platform/FileSystem.h"

#include <string>

// What the passes that hand a folder's files to the pool in batches (the copy, the content
// comparison) share.

// Descriptors of their own of one folder pair, opened from the walk's verified ones, with the
// two folders' paths: the tasks handed to the pool outlive the walk's stay in the folder.
struct FolderPairHandles {
    IFileSystem& fs;
    FsHandle source = kNoHandle;
    FsHandle dest = kNoHandle;
    std::string sourcePath;
    std::string destPath;

    explicit FolderPairHandles(IFileSystem& fileSystem) : fs(fileSystem) {}
    FolderPairHandles(const FolderPairHandles&) = delete;
    FolderPairHandles& operator=(const FolderPairHandles&) = delete;
    ~FolderPairHandles() {
        fs.CloseFolder(source);
        fs.CloseFolder(dest);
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
