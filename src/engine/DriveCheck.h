#pragma once

#include "platform/FsProbe.h"

#include <string>

struct BackupCondition;
struct RunContext;

// Whether a condition's destination is still on the drive it was backed up to.

// Identity of the destination's drive as kept in the settings: bound to the destination path
// it was found for, so that a destination changed since (in the dialog or by hand) is never
// held against a drive it was never on.
std::string MakeDriveKey(const std::string& identity, const std::string& strTo);
// The identity of key when it was found for strTo; empty otherwise. Reads the keys of older
// versions too, whose identity was a UUID form or a device form alone.
std::string DriveOfKey(const std::string& key, const std::string& strTo);

// Where the destination lies, against the drive it was found on the last time.
enum class DriveCheck {
    Same,    // that drive, or nothing to hold against it (first run, destination changed)
    Missing, // the drive is gone: the destination is missing and its nearest folder lies on
             // another file system (an empty mount point)
    Other,   // the destination is there, on another file system, while the remembered one is
             // mounted nowhere: another drive, or a folder left on an empty mount point
};

// Where c's destination lies now (now: the file system found there) against its remembered
// drive (BackupCondition::strToDrive).
DriveCheck CheckDriveOf(const RunContext& ctx, const BackupCondition& c, VolumeLookup& now);

// Remembers the file system that holds the destination now that a run has reached it.
void RememberDrive(const RunContext& ctx, BackupCondition& c, const std::string& destPath);
