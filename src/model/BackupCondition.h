#pragma once

#include <cstdint>
#include <optional>
#include <string>

// What a condition is known by in the settings file, where its position changes as conditions
// are added, moved and removed: its name, source and destination, and how many conditions
// with the same three come before it there.
struct ConditionIdentity {
    std::string strName;
    std::string strFrom;
    std::string strTo;
    int nRepeat = 0;

    bool operator==(const ConditionIdentity&) const = default;
};

// One named unit of backup work. Texts are UTF-8 and keep their whole length.
struct BackupCondition {
    std::string strName;
    std::int64_t tmLast = 0; // seconds since 1970 (UTC); 0 means never run
    std::string strFrom;
    std::string strTo;
    std::string strTarget;
    std::string strExclude;
    int bSync = 0;
    int bSubFolder = 0;
    int nGroup = 0; // 0: no group; k: the k-th entry of the groups list
    // The file system that held strTo when a run last reached it, bound to that path (see
    // MakeDriveKey); empty until then. A run refuses to write when that drive is gone.
    std::string strToDrive;
    // Its identity in the settings file as last read from it; never stored itself, and empty
    // for a condition the file does not hold yet. A stamp that another process wrote into the
    // file meanwhile finds the condition by it, whatever was edited here since.
    std::optional<ConditionIdentity> idInFile;

    // Copies every field; the texts are copies of their own and share nothing with source.
    void CopyFrom(const BackupCondition& source);
};
