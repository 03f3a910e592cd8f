#pragma once

#include "platform/FileSystem.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The open folders from a root down to the folder a walk is in. Each level is opened from its
// parent's handle without following links and must be the folder expected (device and inode),
// so nothing outside the root is reached, whatever is swapped meanwhile. Only the deepest
// kOpenLimit levels stay open, which keeps descriptors bounded in trees of any depth; a level
// closed that way is reopened through ".." of its child when the walk climbs back, and checked
// again.
class CFolderChain {
public:
    static constexpr std::size_t kOpenLimit = 32;

    explicit CFolderChain(IFileSystem& fileSystem) : fs(fileSystem) {}
    CFolderChain(const CFolderChain&) = delete;
    CFolderChain& operator=(const CFolderChain&) = delete;

    // Opens the root by path; it must be the folder nDevice/nInode unless both are 0 (then
    // the identity is taken from what was opened). out gets what the root is now.
    FsResult OpenRoot(const std::string& path, std::uint64_t nDevice, std::uint64_t nInode,
                      FsStat* pOut = nullptr);
    // Opens name inside the current folder, never through a symlink; with nInode 0 any folder
    // is accepted, otherwise it must be nDevice/nInode (ESTALE). out gets its stat.
    FsResult Push(const std::string& name, std::uint64_t nDevice, std::uint64_t nInode,
                  FsStat* pOut = nullptr);
    // Opens name inside the current folder as Push does (never through a symlink; with
    // nInode 0 any folder, its identity taken from what was opened, otherwise it must be
    // nDevice/nInode) but hands the handle to the caller instead of going down: another chain
    // adopts it as its root.
    FsResultOr<CFolderHandle> OpenChild(const std::string& name, FsStat& st,
                                        std::uint64_t nDevice = 0, std::uint64_t nInode = 0);
    // Makes a folder opened elsewhere (OpenChild of another chain) the root of this empty
    // chain; st is what it was when opened. The chain owns it from then on.
    void AdoptRoot(CFolderHandle handle, const FsStat& st);
    // A level with no folder behind it (Top() is kNoHandle), for a folder that only lies
    // elsewhere; matched by one Pop like any other.
    void PushNone() { levels.push_back(Level{}); }
    // Back to the parent. False when the parent had to be reopened and is no longer the
    // folder it was; Top() is then kNoHandle for the rest of that level.
    bool Pop();

    FsHandle Top() const { return levels.empty() ? kNoHandle : FsHandle(levels.back().handle); }
    std::size_t Depth() const { return levels.size(); }

private:
    struct Level {
        CFolderHandle handle; // closed for a level with no folder, or one closed to save
        std::uint64_t nDevice = 0;
        std::uint64_t nInode = 0;
    };
    FsResult Check(FsHandle handle, std::uint64_t nDevice, std::uint64_t nInode, FsStat& st);
    // Checks the folder just opened (how its opening went) and pushes it; name goes into the
    // error of a failure.
    FsResult CheckAndPush(FsResultOr<CFolderHandle> opened, std::uint64_t nDevice,
                          std::uint64_t nInode, const std::string& name, FsStat* pOut);

    IFileSystem& fs;
    std::vector<Level> levels;
    std::size_t nFirstOpen = 0; // levels below this index are closed
};
