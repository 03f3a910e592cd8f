#pragma once

#include "engine/FolderTree.h"

#include <cstdint>
#include <string>

// Counts over the trees of one condition, read by the runner's front ends while the worker
// waits for them (at a phase's start, at the condition's end), so no lock is needed.

// The files (not folders) whose nFlags has any of the bits of nFlag, and their bytes.
struct PhaseTotals {
    std::int64_t nFiles = 0;
    std::int64_t nBytes = 0;
};
PhaseTotals CountMarked(const CFolderTree& tree, std::uint32_t nFlag);

// What one condition did, or in a plan what it would do.
struct ConditionCounts {
    std::int64_t nCopied = 0;       // files copied
    std::int64_t nBytesCopied = 0;  // their bytes
    std::int64_t nCopyFailed = 0;   // files whose copy failed
    std::int64_t nToCopy = 0;       // files marked to copy
    std::int64_t nDeleted = 0;      // files removed (or moved to the trash)
    std::int64_t nDeleteFailed = 0; // files not removed
    std::int64_t nToDelete = 0;     // files marked to remove
    std::int64_t nFoldersRemoved = 0;
    std::int64_t nFoldersRemoveFailed = 0;
    std::int64_t nUnreadable = 0; // folders that could not be read, in either tree
    // A verify run: files whose copy holds the same, whose copy differs (or could not be
    // compared), of those copied again, and files not compared (their backup is due).
    std::int64_t nVerified = 0;
    std::int64_t nDiffering = 0;
    std::int64_t nRepaired = 0;
    std::int64_t nUnchecked = 0;
};
ConditionCounts CountCondition(const CFolderTree& source, const CFolderTree& dest);
