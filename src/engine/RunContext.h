#pragma once

#include "engine/NameEncoding.h"
#include "platform/FsProbe.h"

#include <atomic>
#include <cstdint>
#include <string>

class IFileSystem;
class CRunNotes;
class CVersionStore;
class CWorkPool;
struct RunReason;

// What a run does with the source's symbolic links (the option nSymlinkMode).
enum class SymlinkMode : unsigned char {
    Keep,   // copied as links where the destination holds them, else left out with a warning
    Follow, // copied as the files they point to inside the source; the others are left out
    Skip,   // left out
};

// The mode of a stored option value; a value outside 0 to 2 keeps the links.
SymlinkMode SymlinkModeOf(int nSymlinkMode);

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
    // Where the old versions of replaced files and removed entries go instead (the trash
    // options then do not apply); null keeps none. Set by the worker for each condition.
    CVersionStore* pVersions = nullptr;
    // A versions folder the user named inside a tree: scans leave the folder of this identity
    // out wherever they meet it (the default one is left out by its name, at a root).
    std::uint64_t nHideDevice = 0;
    std::uint64_t nHideInode = 0;
    // A source file whose size differs from its copy's is copied whatever the times say.
    int bSizeChange = 0;
    // A repair after content verification: the copy phase copies the marked files into
    // folders that exist on both sides and makes none.
    bool bRepairOnly = false;
    // The file system to work on; null means the real one.
    IFileSystem* pFileSystem = nullptr;
    // Reasons of failures and case renames; null keeps none.
    CRunNotes* pNotes = nullptr;
    // The mounts, for the drive check and the destination probe; null means the real ones.
    IVolumeInfo* pVolumes = nullptr;
    // What the current condition's destination keeps of names and times.
    DestTraits dest;
    // How the current condition's source names are spelt at its destination.
    NameMap eNames = NameMap::Same;
    SymlinkMode eSymlinks = SymlinkMode::Keep;
    // The threads that scans and copies share out their work to; null (or a pool of one)
    // works on the calling thread alone.
    CWorkPool* pPool = nullptr;

    IFileSystem& FileSystem() const;
    IVolumeInfo& Volumes() const;
    void AddError() const;
    // Counts one error and keeps its reason for item (a FileEntry or a CFolderTree); a bare
    // text says neither which side failed nor its code.
    void AddError(const void* item, std::string reason) const;
    void AddError(const void* item, RunReason reason) const;
    void AddProgress(std::int64_t units) const;
    void AddDone(std::int64_t nFiles, std::int64_t nBytes) const;
};

// True when the run event is no longer signalled. Tested before every entry by every loop.
bool IsAborted(const RunContext& ctx);
