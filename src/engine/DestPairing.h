#pragma once

#include "platform/FsProbe.h"

#include <cstdint>
#include <string>
#include <string_view>

// How entries of a source and a destination are paired and compared for one destination.
// On a case-blind destination (FAT, exFAT, most SMB shares) two names that differ only in
// letter case are one name there, and times are kept at the destination's own step.

// The name as the destination compares it: the Unicode simple upper-case mapping of each
// character where case is folded (of A to Z alone where only those fold), the name itself
// otherwise.
std::string PairName(const DestTraits& traits, std::string_view name);

// A FILETIME-like time (100-ns units since 1601) as the destination would store it. The
// epoch's distance to 1970 is a whole number of every step, so steps line up either way.
std::uint64_t StoredTime(const DestTraits& traits, std::uint64_t ftWrite);

struct RunContext;
struct FileEntry;
enum class TreeSide;

// Whether names are paired by their keys (PairKey) rather than exactly: the destination folds
// case or spells some names otherwise.
bool PairsByKey(const RunContext& ctx);

// The name an entry of the source has at the destination (see NameMap).
std::string DestNameOf(const RunContext& ctx, std::string_view sourceName);

// What pairs an entry's name of side eSide with the other side's: the destination's name for
// it, as the destination compares names (PairName).
std::string PairKey(const RunContext& ctx, std::string_view name, TreeSide eSide);

// What PrepareDestName did with an entry.
enum class DestNaming {
    Failed,  // the entry is done with (it failed)
    Kept,    // the destination's name needs no change
    Renamed, // the destination's entry now has the source's spelling
};

// In the copy phase, before entry is handled in the destination folder: an entry whose name
// an earlier one takes fails with its reason; an entry that the destination spells in another
// letter case is renamed to the source's spelling (DestNameOf) first.
DestNaming PrepareDestName(const RunContext& ctx, IFileSystem& fs, FsHandle folder,
                           FileEntry& entry);
