#include "engine/FolderTree.h"

#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/Utf8.h"

#include <algorithm>
#include <cerrno>
#include <new>

namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kEpochDelta = 11644473600LL;
constexpr std::int64_t kOneSecond = 10000000; // in 100-ns units

// Closes a folder handle on every way out.
class FolderHandle {
public:
    explicit FolderHandle(IFileSystem& fsOf) : fs(fsOf) {}
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;
    ~FolderHandle() { fs.CloseFolder(handle); }
    FsHandle handle = kNoHandle;

private:
    IFileSystem& fs;
};

bool AnyStale(const CFolderTree& tree) {
    if (!tree.listStaleTemp.empty()) {
        return true;
    }
    for (const auto& entry : tree.listEntry) {
        if (entry->IsFolder() && AnyStale(*entry->pSubTree)) {
            return true;
        }
    }
    return false;
}

} // namespace

std::uint64_t ToFileTime(std::int64_t nSec, std::int64_t nNsec) {
    return static_cast<std::uint64_t>((nSec + kEpochDelta) * kOneSecond + nNsec / 100);
}

IFileSystem& RunContext::FileSystem() const {
    return pFileSystem ? *pFileSystem : GetPosixFileSystem();
}

void RunContext::AddError() const {
    if (pnErrors) {
        pnErrors->fetch_add(1);
    }
}

void RunContext::AddProgress(std::int64_t units) const {
    if (pnProgress) {
        pnProgress->fetch_add(units, std::memory_order_relaxed);
    }
}

void RunContext::AddDone(std::int64_t nFiles, std::int64_t nBytes) const {
    if (pnFilesDone != nullptr && nFiles != 0) {
        pnFilesDone->fetch_add(nFiles, std::memory_order_relaxed);
    }
    if (pnBytesDone != nullptr && nBytes != 0) {
        pnBytesDone->fetch_add(nBytes, std::memory_order_relaxed);
    }
}

bool IsAborted(const RunContext& ctx) {
    return ctx.pRunEvent && !ctx.pRunEvent->load(std::memory_order_relaxed);
}

CFolderTree::~CFolderTree() = default;

bool CFolderTree::Scan(const RunContext& ctx, const std::string& path, int bSubFolder,
                       const CPatternList* pTargets, const CPatternList* pExcludes) {
    IFileSystem& fs = ctx.FileSystem();
    strPath = path;
    FolderHandle folder(fs);
    FsResult result = fs.OpenFolder(path, folder.handle);
    if (!result) {
        // A missing root, or a file in its place, simply has nothing; anything else means
        // the folder may hold what we could not see.
        if (result.nCode != ENOENT && result.nCode != ENOTDIR) {
            bUnreadable = true;
        }
        return true;
    }
    FsStat self;
    if (fs.StatAt(folder.handle, ".", self)) {
        nDevice = self.nDevice;
        nInode = self.nInode;
    }
    try {
        return ScanFolder(ctx, folder.handle, bSubFolder, pTargets, pExcludes);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool CFolderTree::ScanFolder(const RunContext& ctx, int handle, int bSubFolder,
                             const CPatternList* pTargets, const CPatternList* pExcludes) {
    IFileSystem& fs = ctx.FileSystem();
    std::vector<FsDirEntry> entries;
    if (!fs.ReadFolder(handle, entries)) {
        bUnreadable = true;
    }
    const bool bPatterns = pTargets || pExcludes;
    for (FsDirEntry& item : entries) {
        if (IsAborted(ctx)) {
            return false;
        }
        switch (item.stat.type) {
        case FsType::Folder: {
            if (!bSubFolder) {
                break;
            }
            auto entry = std::make_unique<FileEntry>();
            entry->strName = std::move(item.strName);
            entry->ftWrite = ToFileTime(item.stat.nMtimeSec, item.stat.nMtimeNsec);
            entry->nWork = WORK_FOLDER;
            entry->pSubTree = std::make_unique<CFolderTree>();
            CFolderTree& sub = *entry->pSubTree;
            sub.strPath = JoinPath(strPath, entry->strName);
            FolderHandle child(fs);
            if (!fs.OpenFolderAt(handle, entry->strName, child.handle)) {
                sub.bUnreadable = true;
            } else if (!sub.ScanFolder(ctx, child.handle, bSubFolder, pTargets, pExcludes)) {
                return false;
            }
            nFileCount += sub.nFileCount;
            listEntry.push_back(std::move(entry));
            break;
        }
        case FsType::File:
        case FsType::Symlink: {
            if (IsTempName(item.strName)) {
                listStaleTemp.push_back(std::move(item.strName));
                break;
            }
            if (bPatterns && !IsPatternTarget(Utf8::ToUpper(item.strName), pTargets, pExcludes)) {
                break;
            }
            auto entry = std::make_unique<FileEntry>();
            entry->strName = std::move(item.strName);
            entry->ftWrite = ToFileTime(item.stat.nMtimeSec, item.stat.nMtimeNsec);
            entry->nWork = FileWorkUnits(item.stat.nSize);
            entry->nSize = item.stat.nSize;
            listEntry.push_back(std::move(entry));
            ++nFileCount;
            break;
        }
        case FsType::Other:
        case FsType::Missing:
            break; // a FIFO, socket or device is never backed up
        }
    }
    return true;
}

int CFolderTree::CountUnreadable() const {
    int count = bUnreadable ? 1 : 0;
    for (const auto& entry : listEntry) {
        if (entry->IsFolder()) {
            count += entry->pSubTree->CountUnreadable();
        }
    }
    return count;
}

FileEntry* CFolderTree::Find(const RunContext& ctx, FileEntry* pProbe) {
    if (IsAborted(ctx)) {
        return nullptr;
    }
    if (!bIndexed) {
        indexName.reserve(listEntry.size());
        for (const auto& entry : listEntry) {
            indexName.try_emplace(entry->strName, entry.get()); // the first of a name wins
        }
        bIndexed = true;
    }
    auto it = indexName.find(pProbe->strName);
    if (it == indexName.end()) {
        return nullptr;
    }
    const std::int64_t d = static_cast<std::int64_t>(pProbe->ftWrite - it->second->ftWrite);
    pProbe->nFlags |= FE_FOUND;
    if (d >= kOneSecond) {
        pProbe->nFlags |= FE_NEWER;
    } else if (d <= -kOneSecond) {
        pProbe->nFlags |= FE_OLDER;
    } else {
        pProbe->nFlags |= FE_SAME;
    }
    return it->second;
}

// One pass over a folder and its counterpart: the branches are the entry kinds and the modes,
// and every one of them must see the same pairing.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
bool CFolderTree::Mark(const RunContext& ctx, CFolderTree* pOther, int nMode) {
    // What a folder that could not be read may hold is unknown: nothing is copied over it,
    // and nothing is removed for want of a counterpart in it.
    if (pOther && pOther->bUnreadable) {
        return true;
    }
    for (const auto& q : listEntry) {
        if (IsAborted(ctx)) {
            return false;
        }
        FileEntry* p = pOther ? pOther->Find(ctx, q.get()) : nullptr;
        if (q->IsFolder()) {
            CFolderTree& sub = *q->pSubTree;
            if (p) {
                if (!sub.Mark(ctx, p->pSubTree.get(), nMode)) {
                    return false;
                }
            } else {
                sub.Mark(ctx, nullptr, nMode);
                nWork += q->nWork;
                if (nMode == 2) {
                    q->nFlags |= FE_DELETE;
                }
            }
            nWork += sub.nWork;
            nSyncCount += sub.nSyncCount;
        } else if (nMode == 2) {
            if (!(q->nFlags & FE_FOUND)) {
                q->nFlags |= FE_DELETE;
                nWork += WORK_FOLDER;
                ++nSyncCount;
            }
        } else {
            if (!(q->nFlags & FE_FOUND) || (q->nFlags & FE_NEWER)) {
                q->nFlags |= FE_COPY;
                nWork += q->nWork;
            }
        }
    }
    return true;
}

bool CreateFolderPath(IFileSystem& fs, const std::string& path) {
    FsResult result = fs.MakeFolder(path);
    if (result) {
        return true;
    }
    if (result.nCode != ENOENT) {
        return false;
    }
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') {
        trimmed.pop_back();
    }
    // "/" never occurs inside a UTF-8 sequence, so the last one is a real separator.
    std::size_t slash = trimmed.find_last_of('/');
    if (slash == std::string::npos || slash == 0) {
        return false;
    }
    if (!CreateFolderPath(fs, trimmed.substr(0, slash))) {
        return false;
    }
    return fs.MakeFolder(trimmed).Ok();
}

bool CFolderTree::Copy(const RunContext& ctx, const std::string& destPath) {
    IFileSystem& fs = ctx.FileSystem();
    FsStat st;
    FsResult result = fs.StatPath(destPath, st);
    if (!result || st.type == FsType::Missing) {
        if (!CreateFolderPath(fs, destPath)) {
            nWork = TREE_MKDIR_FAILED;
            ctx.AddError();
            return true;
        }
        nWork = TREE_CREATED;
        ctx.AddProgress(WORK_FOLDER);
    } else if (st.type != FsType::Folder) {
        nWork = TREE_NOT_FOLDER;
        ctx.AddError();
        return true;
    } else if (nWork == 0) {
        return true;
    }
    FolderHandle folder(fs);
    if (!fs.OpenFolder(destPath, folder.handle)) {
        nWork = TREE_MKDIR_FAILED;
        ctx.AddError();
        return true;
    }
    return CopyEntries(ctx, folder.handle, destPath);
}

bool CFolderTree::CopyInto(const RunContext& ctx, int parent, const std::string& name,
                           const std::string& destPath) {
    IFileSystem& fs = ctx.FileSystem();
    FsStat st;
    FsResult result = fs.StatAt(parent, name, st);
    if (result && st.type == FsType::Missing) {
        if (!fs.MakeFolderAt(parent, name)) {
            nWork = TREE_MKDIR_FAILED;
            ctx.AddError();
            return true;
        }
        nWork = TREE_CREATED;
        ctx.AddProgress(WORK_FOLDER);
    } else if (!result) {
        nWork = TREE_MKDIR_FAILED;
        ctx.AddError();
        return true;
    } else if (st.type != FsType::Folder) {
        // A file or a symlink stands where the folder belongs; never write through it.
        nWork = TREE_NOT_FOLDER;
        ctx.AddError();
        return true;
    } else if (nWork == 0) {
        return true;
    }
    FolderHandle folder(fs);
    if (!fs.OpenFolderAt(parent, name, folder.handle)) {
        nWork = TREE_NOT_FOLDER; // swapped for something else since
        ctx.AddError();
        return true;
    }
    return CopyEntries(ctx, folder.handle, destPath);
}

// Files and links, then folders, each with its failure counted where it happens.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
bool CFolderTree::CopyEntries(const RunContext& ctx, int handle, const std::string& destPath) {
    IFileSystem& fs = ctx.FileSystem();
    // Progress moves inside a file too, a KiB at a time, so that a large file does not leave
    // the bar standing; the rest of the file's units are added once it is done.
    std::int64_t nFileUnits = 0;
    std::int64_t nFileDone = 0;
    std::int64_t nFileBytes = 0;
    const FsAbortTest isAborted = [&ctx, &nFileUnits, &nFileDone,
                                   &nFileBytes](std::int64_t nBytesDone) {
        const std::int64_t nUnits = std::min(nBytesDone / 1024, nFileUnits);
        if (nUnits > nFileDone) {
            ctx.AddProgress(nUnits - nFileDone);
            nFileDone = nUnits;
        }
        if (nBytesDone > nFileBytes) {
            ctx.AddDone(0, nBytesDone - nFileBytes);
            nFileBytes = nBytesDone;
        }
        return IsAborted(ctx);
    };
    // Files are opened relative to their folder; should that fail, by their whole path.
    FolderHandle sourceFolder(fs);
    fs.OpenFolder(strPath, sourceFolder.handle);
    for (const auto& entry : listEntry) {
        if (IsAborted(ctx)) {
            return false;
        }
        if (entry->IsFolder()) {
            if (!entry->pSubTree->CopyInto(ctx, handle, entry->strName,
                                           JoinPath(destPath, entry->strName))) {
                return false;
            }
            continue;
        }
        if (!(entry->nFlags & FE_COPY)) {
            entry->nFlags |= FE_NOT_COPIED;
            continue;
        }
        const std::string destFile = JoinPath(destPath, entry->strName);
        std::function<void()> beforeReplace;
        if (ctx.bTrushRenew) {
            // The old version goes to the trash only once the new one is complete, so a
            // failed copy leaves the destination as it was.
            beforeReplace = [&] {
                FsStat old;
                if (fs.StatAt(handle, entry->strName, old) &&
                    (old.type == FsType::File || old.type == FsType::Symlink)) {
                    fs.TrashFileAt(handle, entry->strName, destFile);
                }
            };
        }
        nFileUnits = entry->nWork;
        nFileDone = 0;
        nFileBytes = 0;
        const FsSource source{sourceFolder.handle, entry->strName,
                              JoinPath(strPath, entry->strName)};
        FsResult result = fs.CopyFileTo(source, handle, entry->strName, isAborted, beforeReplace);
        if (!result && result.nCode == ECANCELED) {
            return false;
        }
        if (result) {
            entry->nFlags |= FE_COPIED;
        } else {
            entry->nFlags |= FE_COPY_FAILED;
            ctx.AddError();
        }
        ctx.AddProgress(entry->nWork - nFileDone);
        ctx.AddDone(
            1, std::max<std::int64_t>(static_cast<std::int64_t>(entry->nSize) - nFileBytes, 0));
    }
    return true;
}

bool CFolderTree::SyncDelete(const RunContext& ctx, int bSkip) {
    if (nWork == 0) {
        return true;
    }
    if (bSkip) {
        return SyncDeleteIn(ctx, kNoHandle, 1);
    }
    IFileSystem& fs = ctx.FileSystem();
    FolderHandle folder(fs);
    if (!fs.OpenFolder(strPath, folder.handle)) {
        return FailMarked(ctx);
    }
    // The path may lead to another folder than the one scanned (a planned run, a folder
    // replaced by a symlink): then nothing there is removed.
    FsStat self;
    if (!fs.StatAt(folder.handle, ".", self) || self.nDevice != nDevice || self.nInode != nInode) {
        return FailMarked(ctx);
    }
    return SyncDeleteIn(ctx, folder.handle, 0);
}

// With bSkip set (the answer "no", or a folder that can no longer be reached safely) every
// marked entry is recorded as not removed and counted; the handle is then not used.
// Every safety check of a removal (kind, device and inode, the root) stands next to the removal
// it guards, so that none can be skipped by a later change.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
bool CFolderTree::SyncDeleteIn(const RunContext& ctx, int handle, int bSkip) {
    if (nWork == 0) {
        return true;
    }
    IFileSystem& fs = ctx.FileSystem();
    for (const auto& entry : listEntry) {
        if (IsAborted(ctx)) {
            return false;
        }
        if (entry->IsFolder()) {
            CFolderTree& sub = *entry->pSubTree;
            if (bSkip) {
                if (!sub.SyncDeleteIn(ctx, kNoHandle, 1)) {
                    return false;
                }
            } else if (sub.nWork != 0) {
                FolderHandle child(fs);
                const bool bOpened = fs.OpenFolderAt(handle, entry->strName, child.handle).Ok();
                if (!sub.SyncDeleteIn(ctx, child.handle, bOpened ? 0 : 1)) {
                    return false;
                }
            }
        }
        if (!(entry->nFlags & FE_DELETE)) {
            continue;
        }
        if (bSkip) {
            entry->nFlags |= entry->IsFolder() ? FE_REMOVE_FAILED : FE_DELETE_FAILED;
            ctx.AddError();
        } else if (entry->IsFolder()) {
            if (fs.RemoveFolderAt(handle, entry->strName)) {
                entry->nFlags |= FE_REMOVED;
            } else {
                entry->nFlags |= FE_REMOVE_FAILED;
                ctx.AddError();
            }
        } else {
            FsResult result = ctx.bTrushSync ? fs.TrashFileAt(handle, entry->strName,
                                                              JoinPath(strPath, entry->strName))
                                             : fs.RemoveFileAt(handle, entry->strName);
            if (result) {
                entry->nFlags |= FE_DELETED;
            } else {
                entry->nFlags |= FE_DELETE_FAILED;
                ctx.AddError();
            }
            ctx.AddDone(1, 0);
        }
        ctx.AddProgress(WORK_FOLDER);
    }
    return true;
}

bool CFolderTree::FailMarked(const RunContext& ctx) {
    return SyncDeleteIn(ctx, kNoHandle, 1);
}

void CFolderTree::RemoveStaleTemp(const RunContext& ctx) {
    if (!AnyStale(*this)) {
        return;
    }
    IFileSystem& fs = ctx.FileSystem();
    FolderHandle folder(fs);
    if (fs.OpenFolder(strPath, folder.handle)) {
        RemoveStaleIn(ctx, folder.handle);
    }
}

void CFolderTree::RemoveStaleIn(const RunContext& ctx, int handle) {
    IFileSystem& fs = ctx.FileSystem();
    for (const std::string& name : listStaleTemp) {
        fs.RemoveFileAt(handle, name);
    }
    listStaleTemp.clear();
    for (const auto& entry : listEntry) {
        if (entry->IsFolder() && AnyStale(*entry->pSubTree)) {
            FolderHandle child(fs);
            if (fs.OpenFolderAt(handle, entry->strName, child.handle)) {
                entry->pSubTree->RemoveStaleIn(ctx, child.handle);
            }
        }
    }
}
