#include "engine/Worker.h"

#include "engine/DestPairing.h"
#include "engine/LogTree.h"
#include "platform/FileSystem.h"
#include "platform/MessageIds.h"

#include <new>

IRunChannel::~IRunChannel() = default;

BackupCondition* CRunLists::Add(const BackupCondition& condition) {
    auto copy = std::make_unique<BackupCondition>();
    copy->CopyFrom(condition);
    BackupCondition* out = copy.get();
    listRunCondition.push_back(std::move(copy));
    listRunSource.push_back(std::make_unique<CFolderTree>());
    listRunDest.push_back(std::make_unique<CFolderTree>());
    return out;
}

void FreeRunLists(CRunLists& lists) {
    lists.listRunCondition.clear();
    lists.listRunSource.clear();
    lists.listRunDest.clear();
    lists.notes.Clear();
}

RunState::RunState() {
    context.pRunEvent = &bRunEvent;
    context.pnErrors = &nErrorCount;
    context.pnProgress = &nProgress;
    context.pNotes = &lists.notes;
    context.pnFilesDone = &nFilesDone;
    context.pnBytesDone = &nBytesDone;
}

void RunState::Start() {
    mapDestTraits.clear();
    nErrorCount.store(0);
    nProgress.store(0);
    nFilesDone.store(0);
    nBytesDone.store(0);
    bRunEvent.store(true);
}

namespace {

// The drive that held the destination the last time is gone: the destination is missing and
// its nearest folder lies on another file system, or it is there on another one while the
// remembered one is mounted nowhere (an empty mount point). Nothing may be written then.
bool IsDriveMissing(const RunContext& ctx, const BackupCondition& c) {
    const std::string remembered = DriveOfKey(c.strToDrive, c.strTo);
    if (remembered.empty()) {
        return false; // a first run, or a destination changed since
    }
    VolumeLookup now;
    if (!ctx.Volumes().FindVolume(c.strTo, now) || now.strIdentity == remembered) {
        return false;
    }
    return !now.bExists || !ctx.Volumes().IsVolumeMounted(remembered);
}

// Remembers the file system that holds the destination now that a run has reached it.
void RememberDrive(const RunContext& ctx, BackupCondition& c, const std::string& destPath) {
    VolumeLookup now;
    if (ctx.Volumes().FindVolume(destPath, now) && now.bExists) {
        c.strToDrive = MakeDriveKey(now.strIdentity, c.strTo);
    }
}

// What the destination keeps of names and times, found out once per destination and run.
void ProbeDestination(RunState& state, const std::string& destPath) {
    auto it = state.mapDestTraits.find(destPath);
    if (it == state.mapDestTraits.end()) {
        DestTraits traits;
        if (!state.context.Volumes().ProbeFolder(destPath, traits)) {
            traits = DestTraits{}; // nothing to learn from: pair exactly, as on a Linux disk
        }
        it = state.mapDestTraits.emplace(destPath, traits).first;
    }
    state.context.dest = it->second;
}

// syncfs on the destination's file system. A destination that cannot be opened holds nothing
// of this run to flush.
FsResult FlushDestination(const RunContext& ctx, const std::string& destPath) {
    IFileSystem& fs = ctx.FileSystem();
    FsHandle folder = kNoHandle;
    if (!fs.OpenFolder(destPath, folder)) {
        return FsResult::Success();
    }
    FsResult result = fs.SyncFileSystem(folder);
    fs.CloseFolder(folder);
    return result;
}

// One condition; false means stop the run (abort, cancel, memory).
// The steps of one condition in the order the run protocol sends them, each followed by its
// abort test; the steps themselves are the tree's.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
bool RunCondition(RunState& state, IRunChannel& channel, BackupCondition& c, CFolderTree& source,
                  CFolderTree& dest) {
    const RunContext& ctx = state.context;
    const int nMode = state.nRunMode;
    channel.Send(WM_RUN_NOTIFY, RUN_BEGIN, 0);

    // Also before a planned run: the drive may have been unplugged since the plan.
    if (source.nWork == TREE_NO_DRIVE || IsDriveMissing(ctx, c)) {
        if (source.strPath.empty()) {
            source.strPath = c.strFrom;
        }
        source.nWork = TREE_NO_DRIVE;
        ctx.AddError(&source, kReasonNoDrivePrefix + c.strTo);
        channel.Send(WM_RUN_NOTIFY, RUN_END, 0);
        return true;
    }
    ProbeDestination(state, dest.strPath.empty() ? c.strTo : dest.strPath);

    std::unique_ptr<CPatternList> targets;
    std::unique_ptr<CPatternList> excludes;
    try {
        targets = SplitPatterns(c.strTarget);
        excludes = SplitPatterns(c.strExclude);
    } catch (const std::bad_alloc&) {
        // Without the list the condition runs unrestricted, as when the text is empty.
    }
    channel.Send(WM_RUN_VERIFY, c.bSync ? RUN_PHASE_SYNC : RUN_PHASE_UPDATE, 0);
    // An abort raised as the condition starts wins over a refusal and over a missing source.
    if (IsAborted(ctx)) {
        return false;
    }

    // A source inside its destination would be removed by synchronisation, a destination
    // inside its source copied into itself: such a condition is refused, touching nothing,
    // and not stamped.
    if (FoldersOverlap(ctx.FileSystem(), c.strFrom, c.strTo)) {
        if (nMode != RUN_MODE_PLANNED) {
            source.strPath = c.strFrom;
        }
        source.nWork = TREE_OVERLAP;
        dest.nWork = 0;
        ctx.AddError(&source, kOverlapText);
        return true;
    }

    if (nMode != RUN_MODE_PLANNED &&
        !source.Scan(ctx, c.strFrom, c.bSubFolder, targets.get(), excludes.get())) {
        return false;
    }
    // A scan of a missing or empty source tests for no abort: an abort raised meanwhile
    // must still stop the run here, not be overtaken by the condition's end.
    if (IsAborted(ctx)) {
        return false;
    }
    if (source.listEntry.empty()) {
        source.nWork = TREE_NO_SOURCE;
        ctx.AddError(&source, kReasonNoSource);
        channel.Send(WM_RUN_NOTIFY, RUN_END, 0);
        return true;
    }
    // Each folder of the source that could not be read is one error; a planned run counts
    // them again, as its error count starts afresh.
    for (int i = source.CountUnreadable(); i > 0; --i) {
        ctx.AddError();
    }
    if (IsAborted(ctx)) {
        return false;
    }

    if (c.bSync) {
        if (nMode != RUN_MODE_PLANNED) {
            if (!dest.Scan(ctx, c.strTo, c.bSubFolder, nullptr, nullptr)) {
                return false;
            }
            if (IsAborted(ctx)) {
                return false;
            }
            if (!dest.Mark(ctx, &source, 2)) {
                return false;
            }
            if (IsAborted(ctx)) {
                return false;
            }
        }
        if (nMode != RUN_MODE_PLAN) {
            dest.RemoveStaleTemp(ctx);
        }
        if (dest.nWork > 0 && nMode != RUN_MODE_PLAN) {
            int bSkip = 0;
            if (state.bRunSyncWarn && dest.nSyncCount > dest.nFileCount / 2) {
                long reply = channel.Send(WM_RUN_NOTIFY, RUN_ASK_SYNC, 0);
                if (reply == IDCANCEL) {
                    return false;
                }
                bSkip = reply == IDYES ? 0 : 1;
            }
            state.nProgress.store(0);
            state.nFilesDone.store(0);
            state.nBytesDone.store(0);
            channel.Send(WM_RUN_PROCESS, RUN_PHASE_SYNC, static_cast<std::intptr_t>(dest.nWork));
            if (!dest.SyncDelete(ctx, bSkip)) {
                return false;
            }
            if (IsAborted(ctx)) {
                return false;
            }
        }
    } else if (nMode != RUN_MODE_PLANNED) {
        if (!dest.Scan(ctx, c.strTo, c.bSubFolder, targets.get(), excludes.get())) {
            return false;
        }
        if (IsAborted(ctx)) {
            return false;
        }
        if (nMode != RUN_MODE_PLAN) {
            dest.RemoveStaleTemp(ctx);
        }
    } else {
        dest.RemoveStaleTemp(ctx);
    }

    for (int i = dest.CountUnreadable(); i > 0; --i) {
        ctx.AddError();
    }
    if (nMode != RUN_MODE_PLANNED) {
        if (!source.Mark(ctx, &dest, 1)) {
            return false;
        }
    }
    if (IsAborted(ctx)) {
        return false;
    }
    // The destination tree keeps the path it was scanned from; a planned run reuses it.
    const std::string& destPath = dest.strPath.empty() ? c.strTo : dest.strPath;
    const bool bRemoved = c.bSync && dest.nWork > 0 && nMode != RUN_MODE_PLAN;
    const bool bCopies = source.nWork > 0 && nMode != RUN_MODE_PLAN;
    if (bCopies) {
        state.nProgress.store(0);
        state.nFilesDone.store(0);
        state.nBytesDone.store(0);
        channel.Send(WM_RUN_PROCESS, RUN_PHASE_UPDATE, static_cast<std::intptr_t>(source.nWork));
        if (!source.Copy(ctx, destPath, &dest)) {
            return false;
        }
        if (IsAborted(ctx)) {
            return false;
        }
    }
    // Copies are renamed into place without each being flushed; one flush of the whole file
    // system before the stamp, so that a stamp never claims a backup that is not on disk.
    if (bRemoved || bCopies) {
        if (FsResult flushed = FlushDestination(ctx, destPath); !flushed) {
            dest.bFlushFailed = true;
            ctx.AddError(&dest, ReasonOf(flushed));
            return true;
        }
    }
    RememberDrive(ctx, c, destPath);
    channel.Send(WM_RUN_NOTIFY, RUN_END, 0);
    return true;
}

} // namespace

unsigned BackupThreadProc(RunState& state, IRunChannel& channel) {
    CRunLists& lists = state.lists;
    const std::size_t count = lists.GetCount();
    for (std::size_t i = 0; i < count; ++i) {
        bool bGoOn = false;
        try {
            state.context.dest = DestTraits{};
            bGoOn = RunCondition(state, channel, *lists.listRunCondition[i],
                                 *lists.listRunSource[i], *lists.listRunDest[i]);
        } catch (const std::bad_alloc&) {
            bGoOn = false;
        }
        // A condition that ended without an abort test of its own (refused, or its flush
        // failed) still lets an abort raised meanwhile stop the run here.
        if (!bGoOn || state.IsAborted()) {
            return 1;
        }
    }
    channel.Send(WM_RUN_DONE, 0, 0);
    return 0;
}
