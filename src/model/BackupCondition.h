#pragma once

#include <cstdint>
#include <string>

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

    // Copies every field; the texts are copies of their own and share nothing with source.
    void CopyFrom(const BackupCondition& source);
};
