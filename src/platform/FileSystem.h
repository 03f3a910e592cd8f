#pragma once

#include "platform/FolderHandle.h"
#include "platform/FsResult.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The one place where the engine meets the file system. Every call reports failure as a value
// (an errno code with the path concerned, FsResult); nothing throws across this boundary.
// Folders are reached through handles opened from a root without following symlinks, so a
// folder swapped for a symlink during a run can never redirect a write or a removal outside
// the root. An opened folder comes back owned (CFolderHandle) and closes itself; the calls
// that work inside one borrow it (FsHandle).

enum class FsType {
    Missing, // nothing of that name
    File,    // a regular file
    Folder,  // a real directory (a symlink to one is a Symlink)
    Symlink, // a symbolic link, never followed
    Other,   // FIFO, socket or device: left out of every tree
};

// What lstat tells about one name.
struct FsStat {
    FsType type = FsType::Missing;
    std::uint64_t nSize = 0;
    std::int64_t nMtimeSec = 0; // st_mtim, seconds since 1970
    std::int64_t nMtimeNsec = 0;
    std::uint32_t nMode = 0; // permission bits (07777)
    std::uint64_t nDevice = 0;
    std::uint64_t nInode = 0;
    std::uint32_t nUid = 0;
    std::uint32_t nGid = 0;
    std::int64_t nAtimeSec = 0;
    std::int64_t nAtimeNsec = 0;
    std::int64_t nCtimeSec = 0; // st_ctim: changes with any change of data or metadata
    std::int64_t nCtimeNsec = 0;
};

struct FsDirEntry {
    std::string strName;
    FsStat stat;
};

// What ReadFolder read: every entry with result Success, or after a failure part-way the
// entries read before it, with that failure.
struct FsListing {
    std::vector<FsDirEntry> entries;
    FsResult result;
};

// Called between blocks of a long copy with the bytes of the file copied so far, so that
// progress can move inside a large file; returns true to stop the copy.
using FsAbortTest = std::function<bool(std::int64_t nBytesDone)>;

// Whether a file system keeps owners and permission bits of its own. FAT and exFAT keep none:
// their drivers show the same made-up ones (rwxrwxrwx, the mounting user's) on every entry.
enum class FsModes {
    Kept,
    None,
};

// The file a copy reads: name inside the open folder, or the whole path when folder is
// kNoHandle. path is the whole path either way (for messages and the trash).
struct FsSource {
    FsHandle folder = kNoHandle;
    std::string name;
    std::string path;
    FsModes eModes = FsModes::Kept; // of the file system it is read from
};

// Runs once a copy's data is complete, just before it takes the destination name (the engine
// moves the old version to the trash there). A failure stops the copy: the temporary file is
// removed, the name keeps what it held and the copy fails with this result.
using FsBeforeReplace = std::function<FsResult()>;

// One file of CopyFilesTo: what CopyFileTo takes, and how its copy went.
struct FsCopy {
    FsSource source;
    std::string destName;
    FsAbortTest isAborted;
    FsBeforeReplace beforeReplace;
    FsResult result;
};

// What CompareFilesAt found of two entries.
enum class FsContent {
    Same,
    Differs,
};

class IFileSystem {
public:
    virtual ~IFileSystem();

    // Opens a folder by path. The path itself may pass through symlinks (the user chose it);
    // fails with ENOENT when it does not exist and ENOTDIR when it is not a folder.
    virtual FsResultOr<CFolderHandle> OpenFolder(const std::string& path) = 0;
    // Opens the folder name inside parent, never through a symlink (ELOOP or ENOTDIR then).
    virtual FsResultOr<CFolderHandle> OpenFolderAt(FsHandle parent, const std::string& name) = 0;

    // Every entry of the folder except "." and "..", in the system's order, with lstat data.
    // On a failure part-way, entries holds what was read before it, with the failure.
    virtual FsListing ReadFolder(FsHandle folder) = 0;

    // stat of a path (following symlinks: the user chose it) / lstat of name inside parent.
    // A missing name is success with type Missing.
    virtual FsResultOr<FsStat> StatPath(const std::string& path) = 0;
    virtual FsResultOr<FsStat> StatAt(FsHandle parent, const std::string& name) = 0;

    // mkdir of a path (its parent must exist; ENOENT otherwise) / of name inside parent, with
    // the permission bits nMode plus the owner's own rwx (so the run can fill it); nothing is
    // ever more open to others than nMode says. SetFolderAttributes gives the final bits.
    virtual FsResult MakeFolder(const std::string& path, std::uint32_t nMode) = 0;
    virtual FsResult MakeFolderAt(FsHandle parent, const std::string& name,
                                  std::uint32_t nMode) = 0;
    // Gives an open destination folder the owner (when the run may change owners), the
    // permission bits and the times of source. Set-id bits are kept only where the owner is.
    virtual FsResult SetFolderAttributes(FsHandle folder, const FsStat& source) = 0;

    // Copies the file or symlink source into a temporary file inside destFolder (unnamed
    // where the file system allows it), gives it the source's owner (when the run may change
    // owners), permission bits (set-id bits only where the owner is kept) and exact times, and
    // renames it over destName. A source whose eModes is None hands on no owner or bits: the
    // copy takes those of the file it replaces, else stays the run's own with the defaults
    // under the umask (0666 masked); data that replaces an existing copy is flushed before that.
    // beforeReplace, when given, runs after the data is complete and before the rename; its
    // failure is the copy's. The temporary file is removed on any failure or abort
    // (ECANCELED); the destination name then keeps what it held. A source
    // that vanished is a failure (ENOENT), one that changed in any way (size, mtime, ctime)
    // while it was read too (ESTALE). Special files are refused (EINVAL).
    virtual FsResult CopyFileTo(const FsSource& source, FsHandle destFolder,
                                const std::string& destName, const FsAbortTest& isAborted,
                                const FsBeforeReplace& beforeReplace) = 0;

    // Copies each file of copies into destFolder as CopyFileTo does, each result in its FsCopy;
    // after a copy an abort stopped (ECANCELED) the others are stopped as well (ECANCELED,
    // nothing of them written). A file system whose calls are round trips (a server's) does
    // them side by side; this one does them one after the other through CopyFileTo.
    virtual void CopyFilesTo(FsHandle destFolder, std::vector<FsCopy>& copies);

    // Compares the entry a with the entry b, each named inside its open folder and never
    // through a symlink: two regular files by their bytes (of different sizes they differ at
    // once), two symlinks by their targets; any other pair (a file and a symlink, a folder, a
    // special file) differs, and only regular files are read. Each file is read once, in large
    // blocks; isAborted is called between them with the bytes of a compared so far (ECANCELED).
    // A file of more than one block that changed while it was read fails with ESTALE. A failure
    // names the path (FsSource::path) of the side that failed. Reads only: nothing is written,
    // no time is set.
    virtual FsResultOr<FsContent> CompareFilesAt(const FsSource& a, const FsSource& b,
                                                 const FsAbortTest& isAborted) = 0;

    // unlinkat of a file or symlink / of an empty folder, relative to parent.
    virtual FsResult RemoveFileAt(FsHandle parent, const std::string& name) = 0;
    virtual FsResult RemoveFolderAt(FsHandle parent, const std::string& name) = 0;

    // Renames from to to inside one folder, replacing to (a change of letter case on a
    // case-blind file system).
    virtual FsResult RenameAt(FsHandle folder, const std::string& from, const std::string& to);

    // Moves the file, symlink or folder fromName inside fromFolder to toName inside toFolder
    // (renameat, never through a symlink), never replacing what toName holds (EEXIST). Two
    // file systems give EXDEV: nothing is copied here.
    virtual FsResult MoveAt(FsHandle fromFolder, const std::string& fromName, FsHandle toFolder,
                            const std::string& toName);
    // Writes data as the file name inside folder, whole or not at all: a temporary file
    // renamed over name. Never follows a symlink there.
    virtual FsResult WriteFileAt(FsHandle folder, const std::string& name, const std::string& data);
    // Reads the whole file name inside folder, never through a symlink.
    virtual FsResultOr<std::string> ReadFileAt(FsHandle folder, const std::string& name);
    // readlinkat(2): the target of the symlink name inside parent, as it is written there.
    virtual FsResultOr<std::string> ReadLinkAt(FsHandle parent, const std::string& name);

    // Moves the file or symlink name inside parent to the freedesktop.org trash (the home
    // trash on its file system, else $topdir/.Trash/$uid or $topdir/.Trash-$uid), by a rename
    // from parent: nothing is looked up by path. fullPath is only recorded in the .trashinfo.
    // Never removes the file otherwise.
    virtual FsResult TrashFileAt(FsHandle parent, const std::string& name,
                                 const std::string& fullPath) = 0;

    // Whether the file system that holds folder keeps owners and permission bits; Kept where
    // that cannot be told. Looks only: nothing is made in folder.
    virtual FsModes ModesOf(FsHandle folder);

    // realpath(3): the path with every symlink, "." and ".." resolved; the path must exist.
    virtual FsResultOr<std::string> RealPath(const std::string& path) = 0;
    // syncfs(2) on the file system that holds folder: everything written is on the disk.
    virtual FsResult SyncFileSystem(FsHandle folder) = 0;
    // Writes back what the file system that holds folder holds so far, while the writing goes
    // on, so that the SyncFileSystem to come has less left to wait for; it may wait for that
    // writing, but it is no flush of its own (what is written after it is not covered). A
    // failure is the flush's. A file system without such a thing leaves all to the flush.
    virtual FsResult FlushEarly(FsHandle folder);
};

// Names of the engine's temporary files: a fixed prefix, a random part and a check of it,
// so that no user file carries such a name by chance. Scans leave them out, and a run
// removes the stale ones a killed run left behind; any other name is a user's file. They are
// recognised in any letter case, as case-folding drives may show them, and with the tail
// that a probe of the destination asks for ("-" and the tail, at most 16 bytes), whatever the
// drive made of the tail.
bool IsTempName(std::string_view name);
std::string MakeTempName(std::string_view tail = {});

// The real file system of this machine.
IFileSystem& GetPosixFileSystem();
