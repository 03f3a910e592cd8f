#include "engine/FolderChain.h"

#include <cerrno>
#include <utility>

CFolderChain::~CFolderChain() {
    for (Level& level : levels) {
        fs.CloseFolder(level.handle);
    }
}

FsResult CFolderChain::Check(FsHandle handle, std::uint64_t nDevice, std::uint64_t nInode,
                             FsStat& st) {
    FsResult result = fs.StatAt(handle, ".", st);
    if (!result) {
        return result;
    }
    if (nInode != 0 && (st.nDevice != nDevice || st.nInode != nInode)) {
        return FsResult::Error(ESTALE, ".");
    }
    return FsResult::Success();
}

// A failed level is pushed too (closed), so that every Push is matched by one Pop.
FsResult CFolderChain::CheckAndPush(FsResult result, FsHandle handle, std::uint64_t nDevice,
                                    std::uint64_t nInode, const std::string& name, FsStat* pOut) {
    FsStat st;
    if (result) {
        result = Check(handle, nDevice, nInode, st);
    }
    if (!result) {
        fs.CloseFolder(handle);
        levels.push_back(Level{});
        return FsResult::Error(result.nCode, name);
    }
    if (pOut) {
        *pOut = st;
    }
    levels.push_back(Level{handle, st.nDevice, st.nInode});
    return result;
}

FsResult CFolderChain::OpenRoot(const std::string& path, std::uint64_t nDevice,
                                std::uint64_t nInode, FsStat* pOut) {
    FsHandle handle = kNoHandle;
    FsResult opened = fs.OpenFolder(path, handle);
    return CheckAndPush(std::move(opened), handle, nDevice, nInode, path, pOut);
}

FsResult CFolderChain::Push(const std::string& name, std::uint64_t nDevice, std::uint64_t nInode,
                            FsStat* pOut) {
    const FsHandle parent = Top();
    FsHandle handle = kNoHandle;
    FsResult opened =
        parent == kNoHandle ? FsResult::Error(EBADF, name) : fs.OpenFolderAt(parent, name, handle);
    FsResult result = CheckAndPush(std::move(opened), handle, nDevice, nInode, name, pOut);
    if (result && levels.size() - nFirstOpen > kOpenLimit) {
        fs.CloseFolder(levels[nFirstOpen].handle);
        levels[nFirstOpen].handle = kNoHandle;
        ++nFirstOpen;
    }
    return result;
}

FsResult CFolderChain::OpenChild(const std::string& name, FsHandle& out, FsStat& st) {
    out = kNoHandle;
    const FsHandle parent = Top();
    FsHandle handle = kNoHandle;
    FsResult result =
        parent == kNoHandle ? FsResult::Error(EBADF, name) : fs.OpenFolderAt(parent, name, handle);
    if (result) {
        result = Check(handle, 0, 0, st);
    }
    if (!result) {
        fs.CloseFolder(handle);
        return FsResult::Error(result.nCode, name);
    }
    out = handle;
    return result;
}

void CFolderChain::AdoptRoot(FsHandle handle, const FsStat& st) {
    levels.push_back(Level{handle, st.nDevice, st.nInode});
}

bool CFolderChain::Pop() {
    if (levels.empty()) {
        return true;
    }
    Level child = levels.back();
    levels.pop_back();
    bool bOk = true;
    if (!levels.empty() && levels.size() - 1 < nFirstOpen) {
        // The parent was closed to save descriptors: reach it again through its child.
        Level& parent = levels.back();
        nFirstOpen = levels.size() - 1;
        FsHandle handle = kNoHandle;
        FsStat st;
        if (child.handle != kNoHandle && fs.OpenFolderAt(child.handle, "..", handle) &&
            Check(handle, parent.nDevice, parent.nInode, st)) {
            parent.handle = handle;
        } else {
            fs.CloseFolder(handle);
            parent.handle = kNoHandle;
            bOk = false;
        }
    }
    fs.CloseFolder(child.handle);
    return bOk;
}
