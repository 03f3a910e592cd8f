#pragma once

#include "platform/ForwardingFileSystem.h"

#include <atomic>
#include <cerrno>
#include <functional>
#include <set>
#include <string>

// A file system that fails chosen calls by name, safe to use from the threads of a parallel
// copy: the sets are filled before the run and only read during it.
class FailingFileSystem : public ForwardingFileSystem {
public:
    using ForwardingFileSystem::ForwardingFileSystem;

    std::set<std::string> failCopy;   // destination names whose copy fails (EIO)
    std::set<std::string> failOpenAt; // folder names that cannot be opened (EACCES)
    // Runs at every block of every copy, before the caller's abort test; may wait.
    std::function<void(const FsSource& source, std::int64_t nBytesDone)> onBlock;
    std::atomic<int> nCopies{0}; // calls of CopyFileTo running now

    FsResultOr<CFolderHandle> OpenFolderAt(FsHandle parent, const std::string& name) override {
        if (failOpenAt.count(name)) {
            return FsResult::Error(EACCES, name);
        }
        return ForwardingFileSystem::OpenFolderAt(parent, name);
    }
    FsResult CopyFileTo(const FsSource& source, FsHandle destFolder, const std::string& destName,
                        const FsAbortTest& isAborted,
                        const FsBeforeReplace& beforeReplace) override {
        if (failCopy.count(destName)) {
            return FsResult::Error(EIO, destName);
        }
        struct Running {
            std::atomic<int>& n;
            explicit Running(std::atomic<int>& count) : n(count) { ++n; }
            ~Running() { --n; }
        } running(nCopies);
        FsAbortTest test = [&](std::int64_t nBytesDone) {
            if (onBlock) {
                onBlock(source, nBytesDone);
            }
            return isAborted && isAborted(nBytesDone);
        };
        return ForwardingFileSystem::CopyFileTo(source, destFolder, destName, test, beforeReplace);
    }
};
