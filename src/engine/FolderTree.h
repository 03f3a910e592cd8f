#pragma once

#include "engine/Pattern.h"
#include "platform/FsProbe.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class IFileSystem;
class CRunNotes;
class CWorkPool;

// State bits of FileEntry::nFlags (0x0100 is not used).
enum : std::uint32_t {
    FE_FOUND = 0x0001,       // an entry of the same name exists at the same level of the other tree
    FE_OLDER = 0x0002,       // written at least one second before that entry
    FE_SAME = 0x0004,        // written less than one second apart from that entry
    FE_NEWER = 0x0008,       // written at least one second after that entry
    FE_COPY = 0x0010,        // source file to be copied
    FE_DELETE = 0x0020,      // destination file or folder to be removed
    FE_COPIED = 0x0040,      // copied
    FE_NOT_COPIED = 0x0080,  // reached by the copy phase and not marked to copy
    FE_DELETED = 0x0200,     // file removed
    FE_REMOVED = 0x0400,     // folder removed
    FE_COPY_FAILED = 0x0800, // copying failed
    FE_REMOVE_FAILED = 0x1000, // folder not removed: removal failed or was skipped
    FE_DELETE_FAILED = 0x2000, // file not removed: removal failed or was skipped
    // On a case-blind destination: an earlier source entry of this level takes the name, so
    // this one cannot be stored (set by Mark, failed by Copy).
    FE_NAME_TAKEN = 0x4000,
    // The destination holds this entry's name in another letter case (see CRunNotes).
    FE_RENAME_CASE = 0x8000,
};

// Status codes held in CFolderTree::nWork instead of work units.
enum : std::int64_t {
    TREE_NO_SOURCE = -1,    // the source root has no entries at all (set by the worker)
    TREE_MKDIR_FAILED = -2, // the destination folder was missing and creating it failed
    TREE_NOT_FOLDER = -3,   // the destination path exists and is not a folder
    TREE_OVERLAP = -4,      // source and destination lie inside one another (set by the worker)
    TREE_NO_DRIVE = -5,     // the destination's drive is not there (set by the worker)
    TREE_CREATED = 256,     // the destination folder was created by the copy phase
};

// Work units: a file counts its size in whole KiB plus 8, a folder 8. 64-bit throughout, so
// trees beyond 2 TiB do not overflow.
constexpr std::int64_t WORK_FOLDER = 8;
constexpr std::int64_t FileWorkUnits(std::uint64_t nSize) {
    return static_cast<std::int64_t>(nSize >> 10) + 8;
}

// FILETIME-like last-write time: 100-ns units since 1601-01-01 UTC, from st_mtim. Times
// before 1601 give 0 and times past the unsigned range (year 60056) its maximum.
std::uint64_t ToFileTime(std::int64_t nSec, std::int64_t nNsec);

// The run-wide values every engine operation reads. The owner (see RunState in Worker.h)
// points the counters at its own objects; tests may build one of their own.
struct RunContext {
    // Signalled (true) while the run may go on; cleared to abort.
    std::atomic<bool>* pRunEvent = nullptr;
    // The run's error counter; the engine adds 1 per error.
    std::atomic<int>* pnErrors = nullptr;
    // Work units done in the current copy or removal phase.
    std::atomic<std::int64_t>* pnProgress = nullptr;
    // Files finished (copied, removed or failed) and bytes copied in the current phase, for
    // front ends that show counts rather than a bar; may be null.
    std::atomic<std::int64_t>* pnFilesDone = nullptr;
    std::atomic<std::int64_t>* pnBytesDone = nullptr;
    int bTrushSync = 0;  // removed files go to the trash instead of being deleted
    int bTrushRenew = 0; // an overwritten destination file's old version goes to the trash
    // The file system to work on; null means the real one.
    IFileSystem* pFileSystem = nullptr;
    // Reasons of failures and case renames; null keeps none.
    CRunNotes* pNotes = nullptr;
    // The mounts, for the drive check and the destination probe; null means the real ones.
    IVolumeInfo* pVolumes = nullptr;
    // What the current condition's destination keeps of names and times.
    DestTraits dest;
    // The threads that scans and copies share out their work to; null (or a pool of one)
    // works on the calling thread alone.
    CWorkPool* pPool = nullptr;

    IFileSystem& FileSystem() const;
    IVolumeInfo& Volumes() const;
    void AddError() const;
    // Counts one error and keeps its reason for item (a FileEntry or a CFolderTree).
    void AddError(const void* item, std::string reason) const;
    void AddProgress(std::int64_t units) const;
    void AddDone(std::int64_t nFiles, std::int64_t nBytes) const;
};

// True when the run event is no longer signalled. Tested before every entry by every loop.
bool IsAborted(const RunContext& ctx);

class CFolderTree;

// One file, symlink or subfolder of a scanned folder.
struct FileEntry {
    std::string strName;                   // the name as enumerated, without path
    std::uint64_t ftWrite = 0;             // last write, 100-ns units since 1601 (see ToFileTime)
    std::int64_t nWork = 0;                // a file: FileWorkUnits(size); a folder: 8
    std::uint32_t nFlags = 0;              // FE_... bits; 0 after the scan
    std::unique_ptr<CFolderTree> pSubTree; // a folder's contents; null for a file
    std::uint64_t nSize = 0;               // size as scanned (a symlink: the length of its target)

    bool IsFolder() const { return pSubTree != nullptr; }
};

// How deep CFolderTree::Scan reads: the folder's own entries, or every subfolder too.
enum class ScanDepth { ThisFolder, SubFolders };

// What CFolderTree::Mark marks: source files to copy, or destination entries to remove.
enum class MarkMode { Copy, Remove };

// What CFolderTree::SyncDelete does with the marked entries: remove them, or record them as
// not removed (the answer "no" to the mass-removal question).
enum class RemovalMode { Remove, Skip };

// One scanned folder. The tree owns its entries, which keep the system's enumeration order.
class CFolderTree {
public:
    std::vector<std::unique_ptr<FileEntry>> listEntry;
    // Work units of what marking found to do here and below, or a TREE_... status code.
    std::int64_t nWork = 0;
    int nFileCount = 0;  // files (not folders) here and below, set by Scan
    int nSyncCount = 0;  // files marked for removal here and below, set by Mark
    std::string strPath; // the folder scanned into this tree; empty before the scan
    // Reading this folder failed (opening it, or part-way through its entries): the tree is
    // incomplete, so marking against it marks nothing and synchronisation removes nothing
    // below the counterpart.
    bool bUnreadable = false;
    // Identity of the folder the scan read (device and inode; 0 when none was read), so that
    // copies and removals never act on another folder that has taken the path since.
    std::uint64_t nDevice = 0;
    std::uint64_t nInode = 0;
    // Names of stale temporary files met by the scan here (left out of listEntry), and their
    // number here and below.
    std::vector<std::string> listStaleTemp;
    int nStaleCount = 0;
    // On a destination root: flushing the run's writes to the disk failed (the condition is
    // then not stamped as backed up).
    bool bFlushFailed = false;

    CFolderTree() = default;
    CFolderTree(const CFolderTree&) = delete;
    CFolderTree& operator=(const CFolderTree&) = delete;
    // Frees the subtrees one after another, so that a deep tree does not recurse.
    ~CFolderTree();

    // Reads the folder path into this fresh tree. Subfolders are entered with
    // ScanDepth::SubFolders; symlinks are file entries, never entered; FIFOs, sockets, devices and
    // the engine's temporary files are left out. The patterns apply to files only. A root that is
    // missing or not a folder gives an empty tree; any other failure to read a folder sets its
    // bUnreadable (the worker counts them as errors, see CountUnreadable). Returns false when the
    // run was aborted or memory ran out (the tree then holds what was read).
    bool Scan(const RunContext& ctx, const std::string& path, ScanDepth depth,
              const CPatternList* pTargets, const CPatternList* pExcludes);

    // Number of folders here and below whose reading failed (bUnreadable).
    int CountUnreadable() const;

    // The first entry of this level (no descent) whose name equals the probe's exactly, or
    // null. When found, sets FE_FOUND and one of FE_OLDER / FE_SAME / FE_NEWER on the probe.
    // Uses an index of this level built at the first call.
    FileEntry* Find(const RunContext& ctx, FileEntry* pProbe);

    // Marks this tree against pOther (the other tree of the same level, or null): Copy marks
    // source files to copy, Remove marks destination entries to remove. Sums work units into
    // nWork and counts files to remove into nSyncCount. Returns false when aborted.
    bool Mark(const RunContext& ctx, CFolderTree* pOther, MarkMode mode);

    // On a source tree: creates missing destination folders and copies what is marked
    // FE_COPY into destPath, recording outcomes. Returns false only when aborted. Every folder
    // of both sides is opened from its parent without following links and must be the one
    // the scans read (pDest, the scanned destination tree, when given); a folder that is not
    // fails, and its files count as failed copies. Folders get the source's owner (as root),
    // permission bits and times once their contents are done.
    bool Copy(const RunContext& ctx, const std::string& destPath,
              const CFolderTree* pDest = nullptr);

    // On a destination tree: removes what is marked FE_DELETE (Remove), or records every
    // marked entry as not removed and counts it as an error (Skip). Returns false only when
    // aborted.
    bool SyncDelete(const RunContext& ctx, RemovalMode mode);

    // On a destination tree: removes the stale temporary files its scan met. Removal errors
    // are ignored (the next run tries again).
    void RemoveStaleTemp(const RunContext& ctx);

    // The entry of this level named name (the first of that name), without side effects.
    const FileEntry* FindName(const std::string& name) const;

private:
    friend class CTreeScan; // the scan's walk, in FolderScan.cpp
    bool ReadEntries(const RunContext& ctx, int handle, ScanDepth depth,
                     const CPatternList* pTargets, const CPatternList* pExcludes);
    void BuildIndex() const;
    FileEntry* FindPaired(const RunContext& ctx, const std::string& name);
    void MarkCaseRename(const RunContext& ctx, FileEntry& q, const FileEntry& p);

    // Built at the first lookup; the entries do not change after the scan.
    mutable std::unordered_map<std::string_view, FileEntry*> indexName;
    mutable bool bIndexed = false;
    // On a case-blind destination: the folded names of this level.
    std::unordered_map<std::string, FileEntry*> indexFolded;
    bool bFoldIndexed = false;
};

// Creates the folder path (with the permission bits nMode) and every missing folder above it.
// False when path already exists or cannot be made; failure then says why, when given.
bool CreateFolderPath(IFileSystem& fs, const std::string& path, std::uint32_t nMode = 0777,
                      FsResult* failure = nullptr);

// Whether the folders a and b lie inside one another (or are the same), compared as resolved
// paths: each is the real path of its deepest existing folder plus the rest, so that symlinks
// and ".." hide nothing.
bool FoldersOverlap(IFileSystem& fs, const std::string& a, const std::string& b);
