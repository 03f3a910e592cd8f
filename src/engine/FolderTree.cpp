#include "engine/FolderTree.h"
#include "platform/Translation.h"

#include "engine/DestPairing.h"
#include "engine/FolderChain.h"
#include "engine/FolderWalk.h"
#include "engine/RunNotes.h"
#include "engine/Versions.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/Utf8.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <ostream>
#include <unordered_map>

namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kEpochDelta = 11644473600LL;
constexpr std::int64_t kOneSecond = 10000000; // in 100-ns units

} // namespace

std::uint64_t ToFileTime(std::int64_t nSec, std::int64_t nNsec) {
    // Computed unsigned and clamped: a time far in the future must not overflow.
    if (nSec < -kEpochDelta) {
        return 0;
    }
    // nSec >= -kEpochDelta, so the unsigned sum is the exact count of seconds since 1601.
    const std::uint64_t nSince1601 =
        static_cast<std::uint64_t>(nSec) + static_cast<std::uint64_t>(kEpochDelta);
    constexpr std::uint64_t kMax = UINT64_MAX;
    constexpr std::uint64_t kUnit = static_cast<std::uint64_t>(kOneSecond);
    const std::uint64_t nFraction = nNsec > 0 ? static_cast<std::uint64_t>(nNsec / 100) : 0;
    if (nSince1601 > (kMax - nFraction) / kUnit) {
        return kMax;
    }
    return nSince1601 * kUnit + nFraction;
}

IFileSystem& RunContext::FileSystem() const {
    return pFileSystem ? *pFileSystem : GetPosixFileSystem();
}

IVolumeInfo& RunContext::Volumes() const {
    return pVolumes ? *pVolumes : GetSystemVolumes();
}

void RunContext::AddError() const {
    if (pnErrors) {
        pnErrors->fetch_add(1);
    }
}

void RunContext::AddError(const void* item, std::string reason) const {
    AddError();
    if (pNotes) {
        pNotes->SetReason(item, std::move(reason));
    }
}

void RunContext::AddError(const void* item, RunReason reason) const {
    AddError();
    if (pNotes) {
        pNotes->SetReason(item, std::move(reason));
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

SymlinkMode SymlinkModeOf(int nSymlinkMode) {
    switch (nSymlinkMode) {
    case 1:
        return SymlinkMode::Follow;
    case 2:
        return SymlinkMode::Skip;
    default:
        return SymlinkMode::Keep;
    }
}

bool IsAborted(const RunContext& ctx) {
    return ctx.pRunEvent && !ctx.pRunEvent->load(std::memory_order_relaxed);
}

EntryName EntryName::StoreName(char* out, std::string_view name) {
    const std::uint16_t n =
        name.size() < 0xFFFF ? static_cast<std::uint16_t>(name.size()) : std::uint16_t{0xFFFF};
    std::memcpy(out, &n, sizeof n);
    char* text = out + sizeof n;
    std::memcpy(text, name.data(), name.size());
    text[name.size()] = '\0';
    return EntryName(text);
}

std::ostream& operator<<(std::ostream& out, const EntryName& name) {
    return out << name.view();
}

// Adds name to the folder path path as JoinPath does.
void AppendName(std::string& path, std::string_view name) {
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    path += name;
}

struct CFolderTree::Extra {
    std::vector<std::string> listStaleTemp;
    // Where names pair by key (PairsByKey): the keys of this level, built at the first lookup.
    std::unordered_map<std::string, FileEntry*> indexFolded;
    bool bFoldIndexed = false;
    // Names of entries added one at a time (AddEntry).
    std::vector<std::unique_ptr<char[]>> listAddedNames;
    // A restore as of a date: where each entry is read from, and (in the root) from where.
    std::vector<std::uint16_t> listOrigin;
    std::vector<std::string> listOriginRoot;
};

CFolderTree::CFolderTree() = default;

CFolderTree::~CFolderTree() {
    std::vector<std::unique_ptr<CFolderTree>> pending;
    auto take = [&pending](CFolderTree& tree) {
        for (auto& entry : tree.listEntry) {
            if (entry.pSubTree) {
                pending.push_back(std::move(entry.pSubTree));
            }
        }
    };
    take(*this);
    while (!pending.empty()) {
        std::unique_ptr<CFolderTree> tree = std::move(pending.back());
        pending.pop_back();
        take(*tree);
    } // each tree is freed here with no subtree left in it
}

std::string CFolderTree::GetPath() const {
    const CFolderTree* root = this;
    std::size_t nLength = 0;
    while (root->pParent) {
        nLength += root->strFolderName.size() + 1;
        root = root->pParent;
    }
    if (root == this) {
        return strPath;
    }
    std::vector<std::string_view> names;
    for (const CFolderTree* tree = this; tree != root; tree = tree->pParent) {
        names.push_back(tree->strFolderName);
    }
    std::string path;
    path.reserve(root->strPath.size() + nLength);
    path = root->strPath;
    for (std::size_t i = names.size(); i-- > 0;) {
        AppendName(path, names[i]);
    }
    return path;
}

void CFolderTree::ClearScan() {
    CFolderTree old;
    old.listEntry.swap(listEntry); // freed without recursing
    pIndex.reset();
    pExtra.reset();
    pNames.reset();
    nFileCount = 0;
    nStaleCount = 0;
    bUnreadable = false;
    nDevice = 0;
    nInode = 0;
}

CFolderTree::Extra& CFolderTree::Extras() {
    if (!pExtra) {
        pExtra = std::make_unique<Extra>();
    }
    return *pExtra;
}

FileEntry& CFolderTree::AddEntry(std::string_view name, bool bFolder) {
    auto block = std::make_unique<char[]>(EntryName::Cost(name.size()));
    FileEntry& entry = listEntry.emplace_back();
    entry.strName = EntryName::StoreName(block.get(), name);
    Extras().listAddedNames.push_back(std::move(block));
    pIndex.reset();
    if (bFolder) {
        entry.pSubTree = std::make_unique<CFolderTree>();
        entry.pSubTree->pParent = this;
        entry.pSubTree->strFolderName = entry.strName;
    }
    return entry;
}

std::uint16_t CFolderTree::OriginOf(std::size_t index) const {
    if (!pExtra || index >= pExtra->listOrigin.size()) {
        return 0;
    }
    return pExtra->listOrigin[index];
}

void CFolderTree::SetOrigin(std::size_t index, std::uint16_t nOrigin) {
    std::vector<std::uint16_t>& list = Extras().listOrigin;
    if (list.size() <= index) {
        list.resize(listEntry.size() > index ? listEntry.size() : index + 1, 0);
    }
    list[index] = nOrigin;
}

std::vector<std::string>& CFolderTree::OriginRoots() {
    return Extras().listOriginRoot;
}

const std::vector<std::string>* CFolderTree::FindOriginRoots() const {
    return pExtra ? &pExtra->listOriginRoot : nullptr;
}

void CFolderTree::KeepEntries(const std::vector<bool>& keep) {
    std::size_t nOut = 0;
    for (std::size_t i = 0; i < listEntry.size(); ++i) {
        if (i < keep.size() && !keep[i]) {
            continue;
        }
        if (nOut != i) {
            listEntry[nOut] = std::move(listEntry[i]);
            if (pExtra && nOut < pExtra->listOrigin.size()) {
                pExtra->listOrigin[nOut] =
                    i < pExtra->listOrigin.size() ? pExtra->listOrigin[i] : std::uint16_t{0};
            }
        }
        ++nOut;
    }
    listEntry.resize(nOut);
    if (pExtra && pExtra->listOrigin.size() > nOut) {
        pExtra->listOrigin.resize(nOut);
    }
    pIndex.reset();
    if (pExtra) {
        pExtra->indexFolded.clear();
        pExtra->bFoldIndexed = false;
    }
}

std::vector<std::string>& CFolderTree::StaleTemp() {
    return Extras().listStaleTemp;
}

const std::vector<std::string>* CFolderTree::FindStaleTemp() const {
    return pExtra ? &pExtra->listStaleTemp : nullptr;
}

int CFolderTree::CountUnreadable() const {
    int count = 0;
    std::vector<const CFolderTree*> pending{this};
    while (!pending.empty()) {
        const CFolderTree* tree = pending.back();
        pending.pop_back();
        count += tree->bUnreadable ? 1 : 0;
        for (const auto& entry : tree->listEntry) {
            if (entry.IsFolder()) {
                pending.push_back(entry.pSubTree.get());
            }
        }
    }
    return count;
}

void CFolderTree::BuildIndex() const {
    if (pIndex || listEntry.empty()) {
        return;
    }
    auto index = std::make_unique<std::uint32_t[]>(listEntry.size());
    for (std::size_t i = 0; i < listEntry.size(); ++i) {
        index[i] = static_cast<std::uint32_t>(i);
    }
    // Stable, so that of equal names the first entry comes first and wins.
    std::stable_sort(index.get(), index.get() + listEntry.size(),
                     [this](std::uint32_t a, std::uint32_t b) {
                         return listEntry[a].strName.view() < listEntry[b].strName.view();
                     });
    pIndex = std::move(index);
}

std::size_t CFolderTree::Position(std::string_view name) const {
    BuildIndex();
    if (!pIndex) {
        return listEntry.size();
    }
    const std::uint32_t* begin = pIndex.get();
    const std::uint32_t* end = begin + listEntry.size();
    const std::uint32_t* it =
        std::lower_bound(begin, end, name, [this](std::uint32_t pos, std::string_view key) {
            return listEntry[pos].strName.view() < key;
        });
    return it != end && listEntry[*it].strName.view() == name ? *it : listEntry.size();
}

const FileEntry* CFolderTree::FindName(std::string_view name) const {
    const std::size_t pos = Position(name);
    return pos < listEntry.size() ? &listEntry[pos] : nullptr;
}

FileEntry* CFolderTree::Find(const RunContext& ctx, FileEntry* pProbe, TreeSide eSide) {
    if (IsAborted(ctx)) {
        return nullptr;
    }
    FileEntry* found = nullptr;
    if (PairsByKey(ctx)) {
        const TreeSide eProbeSide = eSide == TreeSide::Dest ? TreeSide::Source : TreeSide::Dest;
        found = FindPaired(ctx, pProbe->strName, eSide, eProbeSide);
    } else {
        if (const std::size_t pos = Position(pProbe->strName); pos < listEntry.size()) {
            found = &listEntry[pos];
        }
    }
    if (!found) {
        return nullptr;
    }
    // The exact difference of the two unsigned values, read as signed (defined wrap-around),
    // of both times as the destination keeps them: a FAT copy of an odd-second file is the same.
    const std::int64_t d = static_cast<std::int64_t>(StoredTime(ctx.dest, pProbe->ftWrite) -
                                                     StoredTime(ctx.dest, found->ftWrite));
    pProbe->nFlags |= FE_FOUND;
    if (d >= kOneSecond) {
        pProbe->nFlags |= FE_NEWER;
    } else if (d <= -kOneSecond) {
        pProbe->nFlags |= FE_OLDER;
    } else {
        pProbe->nFlags |= FE_SAME;
    }
    return found;
}

FileEntry* CFolderTree::FindPaired(const RunContext& ctx, std::string_view name, TreeSide eSide,
                                   TreeSide eNameSide) {
    Extra& extra = Extras();
    if (!extra.bFoldIndexed) {
        extra.indexFolded.reserve(listEntry.size());
        for (auto& entry : listEntry) {
            extra.indexFolded.try_emplace(PairKey(ctx, entry.strName, eSide), &entry);
        }
        extra.bFoldIndexed = true;
    }
    auto it = extra.indexFolded.find(PairKey(ctx, name, eNameSide));
    return it == extra.indexFolded.end() ? nullptr : it->second;
}

// The source's spelling wins: the copy phase renames the destination's entry to it.
void CFolderTree::MarkCaseRename(const RunContext& ctx, FileEntry& q, const FileEntry& p) {
    if (!ctx.pNotes || p.strName == DestNameOf(ctx, q.strName)) {
        return;
    }
    q.nFlags |= FE_RENAME_CASE;
    ctx.pNotes->SetDestName(&q, std::string(p.strName));
    nWork += WORK_FOLDER;
}

// The walk keeps a stack of its own, so a deep tree does not recurse; the pairing cases of
// every entry kind and mode are the branches of its one loop.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
bool CFolderTree::Mark(const RunContext& ctx, CFolderTree* pOther, MarkMode mode) {
    const bool bCopy = mode == MarkMode::Copy;
    struct Frame {
        CFolderTree* tree;
        CFolderTree* other;
        std::size_t next;
    };
    std::vector<Frame> stack{{this, pOther, 0}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        CFolderTree& tree = *frame.tree;
        // What a folder that could not be read may hold is unknown: nothing is copied over
        // it, and nothing is removed for want of a counterpart in it.
        const bool bDone = frame.other && frame.other->bUnreadable;
        if (bDone || frame.next == tree.listEntry.size()) {
            stack.pop_back();
            if (!stack.empty()) {
                CFolderTree& parent = *stack.back().tree;
                parent.nWork += tree.nWork;
                parent.nSyncCount += tree.nSyncCount;
            }
            continue;
        }
        FileEntry* q = &tree.listEntry[frame.next++];
        if (IsAborted(ctx)) {
            return false;
        }
        FileEntry* p = nullptr;
        FileEntry* first =
            bCopy && PairsByKey(ctx)
                ? tree.FindPaired(ctx, q->strName, TreeSide::Source, TreeSide::Source)
                : q;
        if (first != q) {
            // An earlier entry here takes this name at the destination: never pair or
            // overwrite through this one.
            q->nFlags |= FE_NAME_TAKEN;
            if (ctx.pNotes) {
                ctx.pNotes->SetDestName(q, std::string(first->strName));
            }
        } else if (frame.other) {
            p = frame.other->Find(ctx, q, bCopy ? TreeSide::Dest : TreeSide::Source);
            if (p && bCopy && ctx.dest.bFoldCase) {
                tree.MarkCaseRename(ctx, *q, *p);
            }
        }
        if (q->IsFolder()) {
            if (!p) {
                tree.nWork += q->Work();
                if (!bCopy) {
                    q->nFlags |= FE_DELETE;
                }
            }
            CFolderTree* sub = q->pSubTree.get();
            stack.push_back({sub, p ? p->pSubTree.get() : nullptr, 0});
        } else if (!bCopy) {
            if (!(q->nFlags & FE_FOUND)) {
                q->nFlags |= FE_DELETE;
                tree.nWork += WORK_FOLDER;
                ++tree.nSyncCount;
            }
        } else {
            // With the size option, a file whose copy has another size has changed, whatever
            // the times say (a folder in its place is decided by the times alone).
            const bool bSizeChanged =
                ctx.bSizeChange && p && !p->IsFolder() && p->nSize != q->nSize;
            // A link where the destination holds a file, or the other way round (the mode
            // changed, or the source did), is copied whatever the times.
            const bool bKindDiffers =
                p && !p->IsFolder() && ((q->nFlags ^ p->nFlags) & FE_SYMLINK) != 0;
            if (!(q->nFlags & FE_FOUND) || (q->nFlags & FE_NEWER) || bSizeChanged || bKindDiffers) {
                q->nFlags |= FE_COPY;
                tree.nWork += q->Work();
            }
        }
    }
    return true;
}

bool CreateFolderPath(IFileSystem& fs, const std::string& path, std::uint32_t nMode,
                      FsResult* failure) {
    FsResult result = fs.MakeFolder(path, nMode);
    if (result) {
        return true;
    }
    if (failure) {
        *failure = result;
    }
    if (result.nCode != ENOENT) {
        return false;
    }
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') {
        trimmed.pop_back();
    }
    // Walk up to the deepest folder that exists, then make the missing ones downwards; a loop,
    // so that a long path does not recurse.
    std::vector<std::string> missing{trimmed};
    for (;;) {
        std::string parent = GetParentPath(missing.back());
        if (parent == "." || parent == "/") {
            return false;
        }
        FsResult made = fs.MakeFolder(parent, 0777);
        if (made) {
            break;
        }
        if (failure) {
            *failure = made;
        }
        if (made.nCode != ENOENT) {
            return false;
        }
        missing.push_back(std::move(parent));
    }
    for (std::size_t i = missing.size(); i-- > 0;) {
        if (FsResult made = fs.MakeFolder(missing[i], i == 0 ? nMode : 0777); !made) {
            if (failure) {
                *failure = made;
            }
            return false;
        }
    }
    return true;
}

bool OpenUpFolder(IFileSystem& fs, FsHandle folder, const FsStat& now) {
    if (folder == kNoHandle || (now.nMode & 0700) == 0700) {
        return false;
    }
    FsStat wider = now;
    wider.nMode |= 0700;
    fs.SetFolderAttributes(folder, wider);
    return true;
}

// The removals as one walk with a stack of its own; every safety check (kind, device and
// inode, the root) stands next to the removal it guards, so none can be skipped later.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
bool CFolderTree::SyncDelete(const RunContext& ctx, RemovalMode mode) {
    bool bSkip = mode == RemovalMode::Skip;
    if (nWork == 0) {
        return true;
    }
    // Contents go before their folder. With Skip (the answer "no"), and below any folder
    // that can no longer be reached as the one scanned (a planned run, a folder replaced by a
    // symlink), every marked entry is recorded as not removed and counted.
    IFileSystem& fs = ctx.FileSystem();
    // Why a removal is not made: the user's answer, or a folder that is no longer the one scanned.
    const RunReason skipReason =
        bSkip ? OwnReason(kReasonSyncDeclined, kCodeSyncDeclined, FailSide::Dest)
              : OwnReason(kReasonFolderChanged, kCodeFolderChanged, FailSide::Dest);
    CFolderChain chain(fs);
    FsStat rootStat;
    if (!bSkip && !chain.OpenRoot(GetPath(), nDevice, nInode, &rootStat)) {
        bSkip = true;
    }
    struct Frame {
        CFolderTree* tree;
        std::size_t next;
        bool bSkip;
        bool bPushed;   // a level of the chain belongs to this frame
        bool bReturned; // the subtree of listEntry[next] is done; its own removal is next
        bool bRestore;  // the folder was opened to its owner: give back the bits of before
        FsStat before;
        std::size_t nPathBefore; // the length of path before this folder's name was added
    };
    // The path of the folder at the top of the stack, for the trash's records.
    std::string path = GetPath();
    std::vector<Frame> stack;
    stack.push_back({this, 0, bSkip, !bSkip, false,
                     !bSkip && OpenUpFolder(fs, chain.Top(), rootStat), rootStat, path.size()});
    while (!stack.empty()) {
        Frame& frame = stack.back();
        CFolderTree& tree = *frame.tree;
        if (frame.next == tree.listEntry.size() || tree.nWork == 0) {
            if (frame.bRestore && chain.Top() != kNoHandle) {
                fs.SetFolderAttributes(chain.Top(), frame.before);
            }
            const bool bPushed = frame.bPushed;
            path.resize(frame.nPathBefore);
            stack.pop_back();
            if (bPushed) {
                chain.Pop();
            }
            if (!stack.empty()) {
                stack.back().bReturned = true;
            }
            continue;
        }
        FileEntry& entry = tree.listEntry[frame.next];
        if (!frame.bReturned) {
            if (IsAborted(ctx)) {
                return false;
            }
            if (entry.IsFolder() && entry.pSubTree->nWork != 0) {
                CFolderTree& sub = *entry.pSubTree;
                bool bSubSkip = frame.bSkip;
                bool bPushed = false;
                bool bRestore = false;
                FsStat st;
                if (!bSubSkip) {
                    bPushed = true;
                    if (!chain.Push(entry.strName, sub.nDevice, sub.nInode, &st)) {
                        bSubSkip = true;
                    } else {
                        bRestore = OpenUpFolder(fs, chain.Top(), st);
                    }
                }
                const std::size_t nPathBefore = path.size();
                AppendName(path, entry.strName);
                stack.push_back({&sub, 0, bSubSkip, bPushed, false, bRestore, st, nPathBefore});
                continue;
            }
        }
        frame.bReturned = false;
        ++frame.next;
        if (!(entry.nFlags & FE_DELETE)) {
            continue;
        }
        const FsHandle handle = chain.Top();
        if (frame.bSkip || handle == kNoHandle) {
            entry.nFlags |= entry.IsFolder() ? FE_REMOVE_FAILED : FE_DELETE_FAILED;
            ctx.AddError(&entry, skipReason);
        } else if (entry.IsFolder()) {
            // A removed folder keeps its place among the versions, also when it was empty.
            FsResult removed = ctx.pVersions
                                   ? ctx.pVersions->KeepFolder(JoinPath(path, entry.strName))
                                   : FsResult::Success();
            if (removed) {
                removed = fs.RemoveFolderAt(handle, entry.strName);
            }
            if (removed) {
                entry.nFlags |= FE_REMOVED;
            } else {
                entry.nFlags |= FE_REMOVE_FAILED;
                ctx.AddError(&entry, ReasonOf(removed, FailSide::Dest));
            }
        } else {
            FsResult result = ctx.pVersions    ? ctx.pVersions->Keep(handle, entry.strName, path)
                              : ctx.bTrushSync ? fs.TrashFileAt(handle, entry.strName,
                                                                JoinPath(path, entry.strName))
                                               : fs.RemoveFileAt(handle, entry.strName);
            if (result) {
                entry.nFlags |= FE_DELETED;
            } else {
                entry.nFlags |= FE_DELETE_FAILED;
                RunReason reason = ReasonOf(result, FailSide::Dest);
                if (ctx.pVersions) {
                    reason.strText.insert(0, Tr(kReasonVersionPrefix));
                } else if (ctx.bTrushSync) {
                    reason.strText.insert(0, Tr(kReasonTrashPrefix));
                }
                ctx.AddError(&entry, std::move(reason));
            }
            ctx.AddDone(1, 0);
        }
        ctx.AddProgress(WORK_FOLDER);
    }
    return true;
}

void CFolderTree::RemoveStaleTemp(const RunContext& ctx) {
    if (nStaleCount == 0) {
        return;
    }
    IFileSystem& fs = ctx.FileSystem();
    CFolderChain chain(fs);
    if (!chain.OpenRoot(GetPath(), nDevice, nInode)) {
        return;
    }
    struct Frame {
        CFolderTree* tree;
        std::size_t next;
    };
    std::vector<Frame> stack{{this, 0}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        CFolderTree& tree = *frame.tree;
        if (frame.next == 0 && tree.pExtra) {
            for (const std::string& name : tree.pExtra->listStaleTemp) {
                if (chain.Top() != kNoHandle) {
                    fs.RemoveFileAt(chain.Top(), name); // errors: the next run tries again
                }
            }
            tree.pExtra->listStaleTemp.clear();
        }
        if (frame.next == tree.listEntry.size()) {
            tree.nStaleCount = 0;
            stack.pop_back();
            chain.Pop();
            continue;
        }
        FileEntry& entry = tree.listEntry[frame.next++];
        if (entry.IsFolder() && entry.pSubTree->nStaleCount > 0) {
            CFolderTree& sub = *entry.pSubTree;
            chain.Push(entry.strName, sub.nDevice, sub.nInode);
            stack.push_back({&sub, 0});
        }
    }
}
