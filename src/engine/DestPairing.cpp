/*
 * Decides when a source name and a destination name mean the same entry, and carries out the
 * naming part of the copy phase. Keys are built by mapping a source name to its destination form
 * and then folding case as the destination does; times are rounded to its step before they are
 * compared. PrepareDestName relies on the flags and noted names that the marking left behind, so
 * it has to run after it.
 */
#include "engine/DestPairing.h"

#include "engine/FolderTree.h"
#include "engine/RunNotes.h"
#include "platform/Utf8.h"

std::string PairName(const DestTraits& traits, std::string_view name) {
    if (!traits.bFoldCase) {
        return std::string(name);
    }
    if (!traits.bFoldAsciiOnly) {
        return Utf8::ToUpper(name);
    }
    std::string out(name);
    for (char& c : out) {
        // Bytes of multi-byte UTF-8 characters lie outside a to z, so they pass unchanged.
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

bool PairsByKey(const RunContext& ctx) {
    return ctx.dest.bFoldCase || ctx.eNames != NameMap::Same;
}

std::string DestNameOf(const RunContext& ctx, std::string_view sourceName) {
    return MapName(ctx.eNames, sourceName);
}

std::string PairKey(const RunContext& ctx, std::string_view name, TreeSide eSide) {
    // Only source names are mapped; a destination name already has the form the drive holds.
    if (eSide == TreeSide::Source && ctx.eNames != NameMap::Same) {
        return PairName(ctx.dest, MapName(ctx.eNames, name));
    }
    return PairName(ctx.dest, name);
}

std::uint64_t StoredTime(const DestTraits& traits, std::uint64_t ftWrite) {
    if (traits.nTimeStep <= 0) {
        return ftWrite;
    }
    const auto step = static_cast<std::uint64_t>(traits.nTimeStep);
    // With a step of 20,000,000, a time of 30,000,000 gives 20,000,000, or 40,000,000 when
    // rounding up. An exact multiple stays as it is either way.
    const std::uint64_t below = ftWrite - ftWrite % step;
    return traits.bRoundUp && below != ftWrite ? below + step : below;
}

namespace {

// Both failures lie in the destination: a name it already holds, a rename it refused.
void FailEntry(const RunContext& ctx, FileEntry& entry, RunReason reason) {
    if (entry.IsFolder()) {
        // The failure marker replaces the folder's work sum, so that sum cannot be read
        // afterwards.
        entry.pSubTree->nWork = TREE_MKDIR_FAILED;
        ctx.AddError(entry.pSubTree.get(), std::move(reason));
    } else {
        entry.nFlags |= FE_COPY_FAILED;
        ctx.AddError(&entry, std::move(reason));
    }
}

} // namespace

DestNaming PrepareDestName(const RunContext& ctx, IFileSystem& fs, FsHandle folder,
                           FileEntry& entry) {
    // The noted name has two meanings: for FE_NAME_TAKEN it is the source name of the earlier
    // entry, for FE_RENAME_CASE the spelling the destination holds now.
    const std::string* destName = ctx.pNotes ? ctx.pNotes->FindDestName(&entry) : nullptr;
    if (entry.nFlags & FE_NAME_TAKEN) {
        if (!entry.IsFolder()) {
            ctx.AddProgress(entry.Work());
            ctx.AddDone(1, 0);
        }
        // Two names that the destination spells alike, not merely in another letter case.
        const bool bSpeltAlike =
            destName && DestNameOf(ctx, *destName) == DestNameOf(ctx, entry.strName);
        FailEntry(ctx, entry,
                  bSpeltAlike
                      ? OwnReason(kReasonNameCollidesPrefix + *destName, kCodeNameCollides,
                                  FailSide::Dest)
                      : OwnReason(kReasonNameTakenPrefix + (destName ? *destName : std::string()),
                                  kCodeNameTaken, FailSide::Dest));
        return DestNaming::Failed;
    }
    if (!(entry.nFlags & FE_RENAME_CASE) || !destName) {
        return DestNaming::Kept;
    }
    // Matches the WORK_FOLDER that MarkCaseRename added to the plan, and is counted even if the
    // rename fails.
    ctx.AddProgress(WORK_FOLDER);
    // Through a temporary name: renaming a name onto itself in another case is a no-op (or
    // worse) on some drivers.
    const std::string temp = MakeTempName();
    FsResult result = fs.RenameAt(folder, *destName, temp);
    if (result) {
        result = fs.RenameAt(folder, temp, DestNameOf(ctx, entry.strName));
        if (!result) {
            // Puts the old spelling back. Its result is not stored, so the reason reported below
            // is still that of the failed second rename.
            fs.RenameAt(folder, temp, *destName);
        }
    }
    if (!result) {
        FailEntry(ctx, entry, ReasonOf(result, FailSide::Dest));
        return DestNaming::Failed;
    }
    return DestNaming::Renamed;
}
