#pragma once

#include "engine/NameEncoding.h"
#include "engine/Pattern.h"
#include "engine/RunContext.h"
#include "engine/TreeWalk.h"

#include <compare>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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
    // Content verification: the destination's copy of a pair the compare rule calls equal
    // differs from the source, or could not be compared (the reason is a verify note, see
    // CRunNotes); a repair marks it FE_COPY too.
    FE_DIFFERS = 0x10000,
    // Content verification: a source file the compare rule does not call equal to a copy
    // (new, newer, or in the way of another name), so not compared; the next backup copies it.
    FE_UNCHECKED = 0x20000,
    // Content verification: compared, and the copy holds the same.
    FE_VERIFIED = 0x40000,
    // A symbolic link (set by the scan), copied as a link.
    FE_SYMLINK = 0x80000,
    // Once a symbolic link: copied as the file it points to inside the source, whose size and
    // time the entry has (see SymlinkMode::Follow and CRunNotes::FindLinkTarget).
    FE_FOLLOW = 0x100000,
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
constexpr std::int64_t kFileTimeSecond = 10000000; // one second in those units

class CFolderTree;

// A name stored in a tree's name block: the characters, NUL-terminated, with their length in
// the two bytes before them (0xFFFF: longer, the length is that of the C string). One pointer,
// so that an entry stays small; the block belongs to the tree that holds the entry.
class EntryName {
public:
    EntryName() = default;
    // text points just past the length of a name laid out by StoreName.
    explicit EntryName(const char* text) : pText(text) {}

    // The bytes a name of size n takes in a block.
    static constexpr std::size_t Cost(std::size_t n) { return n + 3; }
    // Lays out name at out (Cost(name.size()) bytes) and returns it.
    static EntryName StoreName(char* out, std::string_view name);

    const char* data() const { return pText; }
    const char* c_str() const { return pText; }
    std::size_t size() const {
        std::uint16_t n = 0;
        std::memcpy(&n, pText - sizeof n, sizeof n);
        return n != 0xFFFF ? n : std::strlen(pText);
    }
    bool empty() const { return *pText == '\0'; }
    std::string_view view() const { return {pText, size()}; }
    operator std::string_view() const { return view(); }
    operator std::string() const { return std::string(view()); }

    friend bool operator==(const EntryName& a, const EntryName& b) { return a.view() == b.view(); }
    friend bool operator==(const EntryName& a, std::string_view b) { return a.view() == b; }
    friend bool operator==(const EntryName& a, const std::string& b) { return a.view() == b; }
    friend bool operator==(const EntryName& a, const char* b) { return a.view() == b; }
    friend std::strong_ordering operator<=>(const EntryName& a, const EntryName& b) {
        return a.view() <=> b.view();
    }
    friend std::strong_ordering operator<=>(const EntryName& a, std::string_view b) {
        return a.view() <=> b;
    }
    friend std::strong_ordering operator<=>(const EntryName& a, const std::string& b) {
        return a.view() <=> std::string_view(b);
    }
    friend std::strong_ordering operator<=>(const EntryName& a, const char* b) {
        return a.view() <=> std::string_view(b);
    }
    friend std::ostream& operator<<(std::ostream& out, const EntryName& name);

private:
    // An empty name, for entries not yet named.
    static constexpr char kEmpty[3] = {0, 0, 0};
    const char* pText = kEmpty + 2;
};

// One file, symlink or subfolder of a scanned folder, held by value in its tree.
struct FileEntry {
    EntryName strName;                     // the name as enumerated, without path
    std::uint64_t ftWrite = 0;             // last write, 100-ns units since 1601 (see ToFileTime)
    std::uint64_t nSize = 0;               // size as scanned (a symlink: the length of its target)
    std::unique_ptr<CFolderTree> pSubTree; // a folder's contents; null for a file
    std::uint32_t nFlags = 0;              // FE_... bits; 0 after the scan

    bool IsFolder() const { return pSubTree != nullptr; }
    // Work units: a file FileWorkUnits(nSize), a folder WORK_FOLDER.
    std::int64_t Work() const { return IsFolder() ? WORK_FOLDER : FileWorkUnits(nSize); }
};

static_assert(sizeof(EntryName) == sizeof(void*));
static_assert(sizeof(FileEntry) <= 40, "an entry is held for every file of both trees");

// How deep CFolderTree::Scan reads: the folder's own entries, or every subfolder too.
enum class ScanDepth { ThisFolder, SubFolders };

// Which side of a condition a tree was read from.
enum class TreeSide { Source, Dest };

// What CFolderTree::Mark marks: source files to copy, or destination entries to remove.
enum class MarkMode { Copy, Remove };

// What CFolderTree::SyncDelete does with the marked entries: remove them, or record them as
// not removed (the answer "no" to the mass-removal question).
enum class RemovalMode { Remove, Skip };

// One scanned folder. The tree owns its entries, which keep the system's enumeration order,
// and one block with their names. Only a root keeps its path; a subtree knows its parent and
// its name, and GetPath builds the path from them.
class CFolderTree {
public:
    std::vector<FileEntry> listEntry;
    // Work units of what marking found to do here and below, or a TREE_... status code.
    std::int64_t nWork = 0;
    int nFileCount = 0;  // files (not folders) here and below, set by Scan
    int nSyncCount = 0;  // files marked for removal here and below, set by Mark
    int nStaleCount = 0; // stale temporary files met by the scan here and below
    // Reading this folder failed (opening it, or part-way through its entries): the tree is
    // incomplete, so marking against it marks nothing and synchronisation removes nothing
    // below the counterpart.
    bool bUnreadable = false;
    // On a destination root: flushing the run's writes to the disk failed (the condition is
    // then not stamped as backed up).
    bool bFlushFailed = false;
    // On a destination root: the run made the folder before scanning it, to find out what its
    // file system keeps; the copy phase takes it for one it made (TREE_CREATED).
    bool bMadeByRun = false;
    // On a destination root: when the run ended, its path no longer named the folder the run
    // wrote into (it was moved away, and maybe another took its place); not stamped either.
    bool bDestMoved = false;
    // On a source root: how its names are spelt at the destination, found with the
    // destination's traits (a planned run takes it from its plan).
    NameMap eDestNames = NameMap::Same;
    // Identity of the folder the scan read (device and inode; 0 when none was read), so that
    // copies and removals never act on another folder that has taken the path since. Where
    // the scan read none, Copy puts there the folder it wrote into.
    std::uint64_t nDevice = 0;
    std::uint64_t nInode = 0;
    // A folder of a restore as of a date that the backup no longer holds: it lies only among
    // the versions (see ApplyAsOf), so Copy reads its files from there alone.
    bool bNoSource = false;
    // A root: the folder scanned into this tree; empty before the scan. Empty in a subtree.
    std::string strPath;
    // A subtree: the tree that holds it and its name there (null and empty in a root).
    CFolderTree* pParent = nullptr;
    EntryName strFolderName;

    CFolderTree();
    CFolderTree(const CFolderTree&) = delete;
    CFolderTree& operator=(const CFolderTree&) = delete;
    // Frees the subtrees one after another, so that a deep tree does not recurse.
    ~CFolderTree();

    // The folder's path: the root's strPath and the names down to here, joined as JoinPath does.
    std::string GetPath() const;

    // Appends an entry named name (a subfolder with an empty subtree when bFolder) and returns
    // it; for trees built by hand, which cannot know their names in advance as the scan does.
    // References to entries of this level are invalid afterwards.
    FileEntry& AddEntry(std::string_view name, bool bFolder = false);

    // Names of the stale temporary files the scan met here (left out of listEntry).
    std::vector<std::string>& StaleTemp();
    const std::vector<std::string>* FindStaleTemp() const;

    // Reads the folder path into this fresh tree. Subfolders are entered with
    // ScanDepth::SubFolders; symlinks are file entries, never entered; FIFOs, sockets, devices and
    // the engine's temporary files are left out. The patterns apply to files only. A root that is
    // missing or not a folder gives an empty tree; any other failure to read a folder sets its
    // bUnreadable (the worker counts them as errors, see CountUnreadable). Returns false when the
    // run was aborted or memory ran out (the tree then holds what was read). FolderScan.cpp.
    // pNamesFrom, the other side's tree of the same run when given, lends its names: an entry
    // named exactly as one of the same level there keeps no copy of its own (a no-change rerun
    // holds each name once); its blocks then live as long as this tree's.
    bool Scan(const RunContext& ctx, const std::string& path, ScanDepth depth,
              const CPatternList* pTargets, const CPatternList* pExcludes,
              const CFolderTree* pNamesFrom = nullptr);

    // Number of folders here and below whose reading failed (bUnreadable).
    int CountUnreadable() const;
    // Those folders in the order the log lists them: each before its subfolders, and of
    // these the last one first.
    std::vector<const CFolderTree*> UnreadableFolders() const;

    // The first entry of this level (no descent) whose name equals the probe's, or null: as
    // the destination compares names (PairKey), this tree being the side eSide of the
    // condition and the probe of the other side; exactly on a destination that takes every
    // name as it is. When found, sets FE_FOUND and one of FE_OLDER / FE_SAME / FE_NEWER on the
    // probe. Uses an index of this level built at the first call. CompareRule.cpp.
    FileEntry* Find(const RunContext& ctx, FileEntry* pProbe, TreeSide eSide = TreeSide::Dest);

    // Marks this tree against pOther (the other tree of the same level, or null): Copy marks
    // source files to copy, Remove marks destination entries to remove. Sums work units into
    // nWork and counts files to remove into nSyncCount. Returns false when aborted. The compare
    // rule, in CompareRule.cpp.
    bool Mark(const RunContext& ctx, CFolderTree* pOther, MarkMode mode);

    // On a source tree: creates missing destination folders and copies what is marked
    // FE_COPY into destPath, recording outcomes. Returns false only when aborted. Every folder
    // of both sides is opened from its parent without following links and must be the one
    // the scans read (pDest, the scanned destination tree, when given); a folder that is not
    // fails, and its files count as failed copies. Folders get the source's owner (as root),
    // permission bits and times once their contents are done. A destination root the scan did
    // not read (one Copy creates) gets its identity into pDest. FolderCopy.cpp, the copy of one
    // file in FileCopy.cpp.
    bool Copy(const RunContext& ctx, const std::string& destPath, CFolderTree* pDest = nullptr);

    // On a destination tree: removes what is marked FE_DELETE (Remove), or records every
    // marked entry as not removed and counts it as an error (Skip). Returns false only when
    // aborted. Removals.cpp.
    bool SyncDelete(const RunContext& ctx, RemovalMode mode);

    // On a destination tree: removes the stale temporary files its scan met. Removal errors
    // are ignored (the next run tries again). Removals.cpp.
    void RemoveStaleTemp(const RunContext& ctx);

    // The entry of this level named name (the first of that name), without side effects.
    const FileEntry* FindName(std::string_view name) const;

    // Where an entry of a restore as of a date is read from: 0 this tree's own folder, n the
    // same relative folder inside the root's OriginRoots()[n] (a run's versions folder).
    std::uint16_t OriginOf(std::size_t index) const;
    void SetOrigin(std::size_t index, std::uint16_t nOrigin);
    std::vector<std::string>& OriginRoots();
    const std::vector<std::string>* FindOriginRoots() const;
    // Keeps the entries whose keep[i] is true, in their order (origins go with them).
    void KeepEntries(const std::vector<bool>& keep);

private:
    friend class CTreeScan; // the scan's walk, in FolderScan.cpp
    friend class CMarkPass; // the compare rule's walk, in CompareRule.cpp
    // What few trees need: stale temporary names, the folded index of a case-blind
    // destination, the names of entries added by hand.
    struct Extra;

    bool IsVersionsFolder(const RunContext& ctx, const struct FsDirEntry& item) const;
    bool ReadEntries(const RunContext& ctx, FsHandle handle, ScanDepth depth,
                     const CPatternList* pTargets, const CPatternList* pExcludes,
                     const CFolderTree* pNamesFrom);
    bool KeepsItem(const RunContext& ctx, struct FsDirEntry& item, ScanDepth depth,
                   const CPatternList* pTargets, const CPatternList* pExcludes);
    void StoreEntries(const std::vector<struct FsDirEntry>& items, std::size_t nKept,
                      std::size_t nNameBytes, const CFolderTree* pNamesFrom);
    // The name of pNamesFrom's level equal to name (at nAt, where an unchanged folder lists
    // it, else anywhere), or null.
    static const char* LentName(const CFolderTree& from, std::size_t nAt, std::string_view name);
    // For the kept items (nKept) of a listing: the name pNamesFrom's level lends each, or
    // null; what is lent comes off nNameBytes, and this tree keeps the lender's block.
    std::vector<const char*> BorrowNames(const std::vector<struct FsDirEntry>& items,
                                         std::size_t nKept, std::size_t& nNameBytes,
                                         const CFolderTree* pNamesFrom);
    // Whether every name of this level lies in its own block, which can then be lent.
    bool LendsNames() const;
    // Forgets what an earlier scan read, as the names go with their block.
    void ClearScan();
    void BuildIndex() const;
    // The position in listEntry of the first entry named name, or listEntry.size().
    std::size_t Position(std::string_view name) const;
    Extra& Extras();
    // The first entry of this level (of side eSide) whose key is that of name of side
    // eNameSide.
    FileEntry* FindPaired(const RunContext& ctx, std::string_view name, TreeSide eSide,
                          TreeSide eNameSide);
    void MarkCaseRename(const RunContext& ctx, FileEntry& q, const FileEntry& p);

    // The names of listEntry, in one block of exactly their size; a destination's names that
    // equal the source's are those of the source's block, which pLentNames keeps.
    std::shared_ptr<char[]> pNames;
    std::shared_ptr<const char[]> pLentNames;
    // Positions in listEntry ordered by name (equal names in entry order), built at the first
    // lookup; the entries do not change after the scan.
    mutable std::unique_ptr<std::uint32_t[]> pIndex;
    std::unique_ptr<Extra> pExtra;
};

// The walk's view of a tree (see TreeWalk.h): a folder's entries, and a folder entry's subtree.
template <> struct TreeShape<CFolderTree> {
    using Entry = FileEntry;
    static std::vector<FileEntry>& Entries(CFolderTree& tree) { return tree.listEntry; }
    static CFolderTree* SubTree(FileEntry& entry) { return entry.pSubTree.get(); }
    static std::string_view Name(const FileEntry& entry) { return entry.strName; }
};
template <> struct TreeShape<const CFolderTree> {
    using Entry = const FileEntry;
    static const std::vector<FileEntry>& Entries(const CFolderTree& tree) { return tree.listEntry; }
    static const CFolderTree* SubTree(const FileEntry& entry) { return entry.pSubTree.get(); }
    static std::string_view Name(const FileEntry& entry) { return entry.strName; }
};
