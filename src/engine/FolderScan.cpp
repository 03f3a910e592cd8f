#include "engine/FolderTree.h"

#include "engine/DestPairing.h"
#include "engine/FolderChain.h"
#include "engine/FolderWalk.h"
#include "engine/RunNotes.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/Utf8.h"

#include <cerrno>
#include <new>

// The scan walks depth first with a stack of its own; opening the root, reading a folder and
// going down or back up are the branches of that one loop.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
bool CFolderTree::Scan(const RunContext& ctx, const std::string& path, ScanDepth depth,
                       const CPatternList* pTargets, const CPatternList* pExcludes) {
    IFileSystem& fs = ctx.FileSystem();
    ClearScan();
    strPath = path;
    CFolderChain chain(fs);
    FsStat self;
    FsResult result = chain.OpenRoot(path, 0, 0, &self);
    if (!result) {
        // A missing root, or a file in its place, simply has nothing; anything else means
        // the folder may hold what we could not see.
        if (result.nCode != ENOENT && result.nCode != ENOTDIR) {
            bUnreadable = true;
            if (ctx.pNotes) {
                ctx.pNotes->SetReason(this, ReasonOf(result));
            }
        }
        return true;
    }
    nDevice = self.nDevice;
    nInode = self.nInode;
    try {
        // Depth first with a stack of our own: a deep tree must not exhaust the machine's.
        struct Frame {
            CFolderTree* tree;
            std::size_t next;
        };
        std::vector<Frame> stack;
        if (!ReadEntries(ctx, chain.Top(), depth, pTargets, pExcludes)) {
            return false;
        }
        stack.push_back({this, 0});
        while (!stack.empty()) {
            Frame& frame = stack.back();
            CFolderTree& tree = *frame.tree;
            if (frame.next == tree.listEntry.size()) {
                stack.pop_back();
                chain.Pop();
                if (!stack.empty()) {
                    CFolderTree& parent = *stack.back().tree;
                    parent.nFileCount += tree.nFileCount;
                    parent.nStaleCount += tree.nStaleCount;
                }
                continue;
            }
            FileEntry& entry = tree.listEntry[frame.next++];
            if (!entry.IsFolder()) {
                continue;
            }
            if (IsAborted(ctx)) {
                return false;
            }
            CFolderTree& sub = *entry.pSubTree;
            FsStat st;
            if (FsResult pushed = chain.Push(entry.strName, 0, 0, &st); !pushed) {
                sub.bUnreadable = true;
                if (ctx.pNotes) {
                    ctx.pNotes->SetReason(&sub, ReasonOf(pushed));
                }
                chain.Pop();
                continue;
            }
            sub.nDevice = st.nDevice;
            sub.nInode = st.nInode;
            if (!sub.ReadEntries(ctx, chain.Top(), depth, pTargets, pExcludes)) {
                return false;
            }
            stack.push_back({&sub, 0});
        }
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Reads one folder's entries into this tree; subfolders get empty subtrees that the scan
// fills afterwards.
bool CFolderTree::ReadEntries(const RunContext& ctx, int handle, ScanDepth depth,
                              const CPatternList* pTargets, const CPatternList* pExcludes) {
    IFileSystem& fs = ctx.FileSystem();
    std::vector<FsDirEntry> entries;
    if (FsResult result = fs.ReadFolder(handle, entries); !result) {
        bUnreadable = true;
        if (ctx.pNotes) {
            ctx.pNotes->SetReason(this, ReasonOf(result));
        }
    }
    // First what is kept and the size of its names, so that the entries and the name block
    // get exactly their size; what is left out is marked FsType::Other.
    const bool bPatterns = pTargets || pExcludes;
    std::size_t nKept = 0;
    std::size_t nNameBytes = 0;
    for (FsDirEntry& item : entries) {
        if (IsAborted(ctx)) {
            return false;
        }
        switch (item.stat.type) {
        case FsType::Folder:
            if (depth == ScanDepth::ThisFolder) {
                item.stat.type = FsType::Other;
                continue;
            }
            break;
        case FsType::File:
        case FsType::Symlink:
            if (IsTempName(item.strName)) {
                StaleTemp().push_back(std::move(item.strName));
                ++nStaleCount;
                item.stat.type = FsType::Other;
                continue;
            }
            if (bPatterns && !IsPatternTarget(Utf8::ToUpper(item.strName), pTargets, pExcludes)) {
                item.stat.type = FsType::Other;
                continue;
            }
            break;
        case FsType::Other:
        case FsType::Missing:
            continue; // a FIFO, socket or device is never backed up
        }
        ++nKept;
        nNameBytes += EntryName::Cost(item.strName.size());
    }
    if (nKept == 0) {
        return true; // an empty folder allocates nothing
    }
    listEntry.reserve(nKept);
    pNames = std::make_unique_for_overwrite<char[]>(nNameBytes);
    char* next = pNames.get();
    for (FsDirEntry& item : entries) {
        if (item.stat.type != FsType::Folder && item.stat.type != FsType::File &&
            item.stat.type != FsType::Symlink) {
            continue;
        }
        FileEntry& entry = listEntry.emplace_back();
        entry.strName = EntryName::StoreName(next, item.strName);
        next += EntryName::Cost(item.strName.size());
        entry.ftWrite = ToFileTime(item.stat.nMtimeSec, item.stat.nMtimeNsec);
        if (item.stat.type == FsType::Folder) {
            entry.pSubTree = std::make_unique<CFolderTree>();
            entry.pSubTree->pParent = this;
            entry.pSubTree->strFolderName = entry.strName;
        } else {
            entry.nSize = item.stat.nSize;
            ++nFileCount;
        }
    }
    return true;
}
