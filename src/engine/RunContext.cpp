/*
 * Supplies the defaults and the counting behind a run's context: a null file system or volume
 * pointer falls back to the system's own, and a null counter or notes pointer drops just that
 * report.
 */
#include "engine/RunContext.h"

#include "engine/RunNotes.h"
#include "platform/FileSystem.h"

IFileSystem& RunContext::FileSystem() const {
    return pFileSystem ? *pFileSystem : GetPosixFileSystem();
}

IVolumeInfo& RunContext::Volumes() const {
    return pVolumes ? *pVolumes : GetSystemVolumes();
}

void RunContext::AddError() const {
    if (pnErrors) {
        pnErrors->fetch_add(1);
    }
}

void RunContext::AddError(const void* item, std::string reason) const {
    AddError();
    // The error is already counted by now, so a run without notes loses only the reason.
    if (pNotes) {
        pNotes->SetReason(item, std::move(reason));
    }
}

void RunContext::AddError(const void* item, RunReason reason) const {
    AddError();
    if (pNotes) {
        pNotes->SetReason(item, std::move(reason));
    }
}

void RunContext::AddProgress(std::int64_t units) const {
    if (pnProgress) {
        pnProgress->fetch_add(units, std::memory_order_relaxed);
    }
}

void RunContext::AddDone(std::int64_t nFiles, std::int64_t nBytes) const {
    // A zero skips the atomic write: AddDone(1, 0), as for a removed file, touches only the file
    // counter.
    if (pnFilesDone != nullptr && nFiles != 0) {
        pnFilesDone->fetch_add(nFiles, std::memory_order_relaxed);
    }
    if (pnBytesDone != nullptr && nBytes != 0) {
        pnBytesDone->fetch_add(nBytes, std::memory_order_relaxed);
    }
}

SymlinkMode SymlinkModeOf(int nSymlinkMode) {
    switch (nSymlinkMode) {
    case 1:
        return SymlinkMode::Follow;
    case 2:
        return SymlinkMode::Skip;
    default:
        return SymlinkMode::Keep;
    }
}

bool IsAborted(const RunContext& ctx) {
    // With no event set a run never counts as aborted; the relaxed read orders no other data.
    return ctx.pRunEvent && !ctx.pRunEvent->load(std::memory_order_relaxed);
}
