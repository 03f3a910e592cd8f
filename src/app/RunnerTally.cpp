/*
 * Walks the folder trees of a condition and sums up the flags found on their entries. Copy and
 * verify results are read from the source tree, removals from the destination tree, and unreadable
 * folders from both.
 */
#include "app/RunnerTally.h"

#include "engine/TreeWalk.h"

PhaseTotals CountMarked(const CFolderTree& tree, std::uint32_t nFlag) {
    PhaseTotals totals;
    ForEachEntry(tree, [&](const CFolderTree&, const FileEntry& entry) {
        if (!entry.IsFolder() && (entry.nFlags & nFlag) != 0) {
            ++totals.nFiles;
            totals.nBytes += static_cast<std::int64_t>(entry.nSize);
        }
    });
    return totals;
}

ConditionCounts CountCondition(const CFolderTree& source, const CFolderTree& dest) {
    ConditionCounts counts;
    counts.nUnreadable = source.CountUnreadable() + dest.CountUnreadable();
    ForEachEntry(source, [&](const CFolderTree&, const FileEntry& entry) {
        if (entry.IsFolder()) {
            return;
        }
        // The flags are tested independently, so one file can raise several counts. A 100-byte
        // file with both FE_DIFFERS and FE_COPIED adds 1 to nCopied, 100 to nBytesCopied, and 1
        // each to nDiffering and nRepaired.
        if (entry.nFlags & FE_COPY) {
            ++counts.nToCopy;
        }
        if (entry.nFlags & FE_COPIED) {
            ++counts.nCopied;
            counts.nBytesCopied += static_cast<std::int64_t>(entry.nSize);
        }
        if (entry.nFlags & FE_COPY_FAILED) {
            ++counts.nCopyFailed;
        }
        counts.nVerified += (entry.nFlags & FE_VERIFIED) != 0;
        counts.nDiffering += (entry.nFlags & FE_DIFFERS) != 0;
        counts.nRepaired += (entry.nFlags & FE_DIFFERS) && (entry.nFlags & FE_COPIED);
        counts.nUnchecked += (entry.nFlags & FE_UNCHECKED) != 0;
    });
    ForEachEntry(dest, [&](const CFolderTree&, const FileEntry& entry) {
        // Folders return before the file counts, so a folder marked FE_DELETE does not add to
        // nToDelete.
        if (entry.IsFolder()) {
            counts.nFoldersRemoved += (entry.nFlags & FE_REMOVED) != 0;
            counts.nFoldersRemoveFailed += (entry.nFlags & FE_REMOVE_FAILED) != 0;
            return;
        }
        counts.nToDelete += (entry.nFlags & FE_DELETE) != 0;
        counts.nDeleted += (entry.nFlags & FE_DELETED) != 0;
        counts.nDeleteFailed += (entry.nFlags & FE_DELETE_FAILED) != 0;
    });
    return counts;
}
