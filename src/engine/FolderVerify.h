#pragma once

#include "engine/FolderTree.h"

#include <cstdint>

// Content verification of one condition, once the source tree is marked against the
// destination (MarkMode::Copy): the pairs the compare rule calls equal are those source files
// that have a counterpart (FE_FOUND) and are not marked to copy; their two files are read and
// compared, so that a copy that rotted on its drive, or a source changed without a newer time,
// is found.

// Whether the files found to differ are copied again (through the usual copy phase).
enum class VerifyRepair { No, Yes };

// The pairs to compare below source: files, their bytes (of the source) and work units.
struct PairTotals {
    std::int64_t nFiles = 0;
    std::int64_t nBytes = 0;
    std::int64_t nUnits = 0;
};
PairTotals CountPairs(const CFolderTree& source);

// Compares every pair of source (marked against dest) with the pool's threads, each file read
// once: FE_VERIFIED where both hold the same, FE_DIFFERS where they differ or could not be
// compared, with its reason as a verify note and one error. Every folder of both sides is
// opened from its parent without following links and must be the one the scans read; a file
// is opened without following links and only regular files are read (symlinks compare their
// targets). Nothing is written. Adds progress as it reads. Returns false only when aborted.
bool CompareContents(const RunContext& ctx, CFolderTree& source, const CFolderTree& dest);

// After CompareContents, so that the copy phase does nothing but a repair: what the compare
// rule marked to copy (and the entries in the way of another name) becomes FE_UNCHECKED, no
// name changes letter case, and with VerifyRepair::Yes the differing files are marked FE_COPY.
// Every tree's nWork becomes the work units of what is marked in it and below.
void SettleVerifyMarks(CFolderTree& source, VerifyRepair repair);
