#pragma once

#include "platform/FileSystem.h"
#include "platform/FsKind.h"

#include <cstdint>
#include <string>

// What a destination's file system keeps of names and times. USB drives (FAT, exFAT) and
// network shares differ from a Linux disk in both, and the type of a file system does not
// tell reliably (FUSE drivers, servers, mount options), so it is found out by trying.
struct DestTraits {
    bool bFoldCase = false;      // names that differ only in letter case are the same name
    bool bFoldAsciiOnly = false; // ...but only for A to Z (FAT drivers with a code page)
    std::int64_t nTimeStep = 0;  // stored times are multiples of this (100-ns units); 0: exact
    bool bRoundUp = false;       // times are rounded up to the step rather than down
    bool bNoSymlinks = false;    // symbolic links cannot be made there
    // Refuses the names FAT does (: " * ? < > | \, control characters, a last dot or space):
    // names are stored there encoded (see engine/NameEncoding.h).
    bool bFatNames = false;
};

// Where a path lies.
struct VolumeLookup {
    std::string strIdentity; // the file system holding it (see MountIdentity, IsSameVolume)
    std::string strLabel;    // that file system's label, where it has one that can be read
    bool bExists = false;    // the path itself is there; otherwise its nearest existing
                             // folder above it was looked at
};

// The machine's mounted file systems, behind an interface so that the engine's tests can
// unplug a drive without a real one.
class IVolumeInfo {
public:
    virtual ~IVolumeInfo();

    // Creates, measures and removes temporary files inside the folder path and leaves its
    // times as they were. Their names are temporary names (IsTempName) in every spelling a
    // drive may give them, so that what a killed run left is cleaned by the next one. A path
    // that is not an existing folder is an error, and nothing is written anywhere.
    virtual FsResultOr<DestTraits> ProbeFolder(const std::string& path) = 0;
    // What the type of the file system that holds path (or its nearest existing folder above
    // it) tells, writing nothing: for a plan. Exact names and times where the type does not
    // tell (see TraitsOfKind).
    virtual FsResultOr<DestTraits> GuessFolder(const std::string& path) = 0;
    // Whether the file system that holds path (or its nearest existing folder above it) is one
    // whose names runs store encoded (FAT, exFAT: bFatNames), from its type alone, writing
    // nothing: a source on such a drive holds its names encoded.
    virtual bool HoldsFatNames(const std::string& path) = 0;
    // The file system that holds path, or its nearest existing folder when it is missing.
    virtual FsResultOr<VolumeLookup> FindVolume(const std::string& path) = 0;
    // Whether a file system of that identity (IsSameVolume) is mounted anywhere now.
    virtual bool IsVolumeMounted(const std::string& identity) = 0;
};

// The real mounts of this machine.
IVolumeInfo& GetSystemVolumes();

// The traits of a kind of file system: FAT folds A to Z and keeps times in 2-second steps
// (Linux rounds down), exFAT folds every letter and keeps 10 ms; both refuse FAT's names and
// hold no symbolic links. Unknown pairs exactly and holds everything.
DestTraits TraitsOfKind(FsKind kind);

// The step and rounding that turned the time set (seconds, nanoseconds) into the time read
// back; a step of 0 when they agree to 100 ns.
DestTraits TimeStepFrom(std::int64_t nSetSec, std::int64_t nSetNsec, std::int64_t nGotSec,
                        std::int64_t nGotNsec);

// The C library's text for an errno value, in the language of the user's locale.
std::string SystemErrorText(int code);

// Whether setting the times of a symlink in this folder may reach the file it points to
// instead: FUSE passes the call to drivers that work on paths (sshfs sets them over SFTP,
// which follows links). The link's own times are then left as they are.
bool SymlinkTimesMayFollow(FsHandle folder);

// Errors with which a file system says that it does not keep owners, permission bits or times
// at all (FAT, exFAT, SMB, sshfs): the data is kept, the metadata simply is not.
bool IsRefusedMetadata(int code);
