/*
 * Keeps a stack of folder levels for a walk that goes down by CheckAndPush and back up by Pop.
 * Each folder is checked through the handle just opened on it, so the identity compared belongs to
 * the folder that will be used. The device and inode found on the way down are kept in the level,
 * and Pop compares a reopened parent with them. A lost folder keeps its level with a closed
 * handle, so the depth still matches the walk.
 */
#include "engine/FolderChain.h"

#include <cerrno>
#include <utility>

namespace {

// The failure at name, with the file system's own reason kept (a server's, for instance).
FsResult Renamed(FsResult result, const std::string& name) {
    // Check looks at the folder as ".", which would tell the reader of a message nothing.
    result.strPath = name;
    return result;
}

} // namespace

FsResult CFolderChain::Check(FsHandle handle, std::uint64_t nDevice, std::uint64_t nInode,
                             FsStat& st) {
    FsResultOr<FsStat> looked = fs.StatAt(handle, ".");
    if (!looked) {
        return looked.Result();
    }
    st = *looked;
    // Both numbers count, since an inode number is unique only within one device.
    if (nInode != 0 && (st.nDevice != nDevice || st.nInode != nInode)) {
        return FsResult::Error(ESTALE, ".");
    }
    return FsResult::Success();
}

// A failed level is pushed too (closed), so that every Push is matched by one Pop.
FsResult CFolderChain::CheckAndPush(FsResultOr<CFolderHandle> opened, std::uint64_t nDevice,
                                    std::uint64_t nInode, const std::string& name, FsStat* pOut) {
    FsStat st;
    FsResult result = opened.Result();
    if (result) {
        result = Check(*opened, nDevice, nInode, st);
    }
    // On failure pOut is left as it was.
    if (!result) {
        levels.push_back(Level{});
        return Renamed(std::move(result), name);
    }
    if (pOut) {
        *pOut = st;
    }
    levels.push_back(Level{std::move(opened).Value(), st.nDevice, st.nInode});
    return result;
}

FsResult CFolderChain::OpenRoot(const std::string& path, std::uint64_t nDevice,
                                std::uint64_t nInode, FsStat* pOut) {
    return CheckAndPush(fs.OpenFolder(path), nDevice, nInode, path, pOut);
}

FsResult CFolderChain::Push(const std::string& name, std::uint64_t nDevice, std::uint64_t nInode,
                            FsStat* pOut) {
    const FsHandle parent = Top();
    FsResult result = CheckAndPush(parent == kNoHandle ? FsResult::Error(EBADF, name)
                                                       : fs.OpenFolderAt(parent, name),
                                   nDevice, nInode, name, pOut);
    // With a limit of 32, the 33rd level closes level 0 and nFirstOpen becomes 1; the root is
    // reopened when Pop leaves only that level.
    if (result && levels.size() - nFirstOpen > kOpenLimit) {
        levels[nFirstOpen].handle.Close();
        ++nFirstOpen;
    }
    return result;
}

FsResultOr<CFolderHandle> CFolderChain::OpenChild(const std::string& name, FsStat& st) {
    const FsHandle parent = Top();
    FsResultOr<CFolderHandle> opened =
        parent == kNoHandle ? FsResult::Error(EBADF, name) : fs.OpenFolderAt(parent, name);
    FsResult result = opened.Result();
    if (result) {
        result = Check(*opened, 0, 0, st);
    }
    if (!result) {
        return Renamed(std::move(result), name);
    }
    return opened;
}

void CFolderChain::AdoptRoot(CFolderHandle handle, const FsStat& st) {
    levels.push_back(Level{std::move(handle), st.nDevice, st.nInode});
}

bool CFolderChain::Pop() {
    if (levels.empty()) {
        return true;
    }
    // Moved out before pop_back, because the child's handle must stay open to reach "..".
    Level child = std::move(levels.back());
    levels.pop_back();
    bool bOk = true;
    if (!levels.empty() && levels.size() - 1 < nFirstOpen) {
        // The parent was closed to save descriptors: reach it again through its child.
        Level& parent = levels.back();
        // Lowered even if reopening fails, so a later Pop back to this level does not try again.
        nFirstOpen = levels.size() - 1;
        FsStat st;
        // A child that was itself lost offers no way up, so its closed parent is lost too.
        FsResultOr<CFolderHandle> reopened =
            child.handle.IsOpen() ? fs.OpenFolderAt(child.handle, "..")
                                  : FsResultOr<CFolderHandle>(FsResult::Error(EBADF, ".."));
        if (reopened && Check(*reopened, parent.nDevice, parent.nInode, st)) {
            parent.handle = std::move(reopened).Value();
        } else {
            parent.handle.Close();
            bOk = false;
        }
    }
    return bOk;
}
