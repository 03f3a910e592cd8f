#include "engine/FileCopy.h"

#include "engine/DestPairing.h"
#include "engine/FolderChain.h"
#include "engine/PoolTasks.h"
#include "engine/RunNotes.h"
#include "engine/SymlinkPolicy.h"
#include "engine/Versions.h"
#include "platform/Paths.h"
#include "platform/Translation.h"

#include <cerrno>
#include <memory>
#include <vector>

namespace {

// Which move of the old version failed, if any.
struct OldVersion {
    bool bTrashFailed = false;
    bool bVersionFailed = false;
};

// What is done with the old version of a file before the new one takes its place: kept as a
// version, moved to the trash, or nothing (replaced). Either move happens only once the new
// version is complete, so a failed copy leaves the destination as it was, and an old version
// that cannot be moved stays, failing the update: it is never overwritten instead.
FsBeforeReplace MoveAsideFirst(const RunContext& ctx, FsHandle destFolder,
                               const std::string& destName, const std::string& destPath,
                               OldVersion& old) {
    if (ctx.pVersions) {
        // The old version is the one the drive holds, under the name it stores.
        return [&ctx, destFolder, &destName, &destPath, &old] {
            FsResult result = ctx.pVersions->Keep(destFolder, destName, destPath);
            old.bVersionFailed = !result;
            return result;
        };
    }
    if (!ctx.bTrushRenew) {
        return {};
    }
    IFileSystem& fs = ctx.FileSystem();
    return [&fs, destFolder, &destName, &destPath, &old] {
        const FsResultOr<FsStat> there = fs.StatAt(destFolder, destName);
        FsResult result = there.Result();
        if (there && (there->type == FsType::File || there->type == FsType::Symlink)) {
            result = fs.TrashFileAt(destFolder, destName, JoinPath(destPath, destName));
        }
        old.bTrashFailed = !result;
        return result;
    };
}

// Records what came of a copy (not stopped by an abort) of entry from the source at from.
void RecordCopy(const RunContext& ctx, const FileCopy& where, const FsSource& from,
                const FsResult& copied, const OldVersion& old, FileEntry& entry) {
    if (!copied && copied.eRefusal == FsRefusal::Symlink && ctx.eSymlinks == SymlinkMode::Keep &&
        ctx.pNotes) {
        // The destination turned out to hold no links (a plan guessed otherwise): left out,
        // as the mode says, with a warning and no failure.
        ctx.pNotes->AddWarning(where.pRoot, RunWarning::SymlinkUnsupported, from.path);
    } else if (copied) {
        entry.nFlags |= FE_COPIED;
        if (ctx.pVersions && !(entry.nFlags & FE_FOUND)) {
            ctx.pVersions->NoteAdded(JoinPath(where.destPath, entry.strName), false);
        }
    } else {
        entry.nFlags |= FE_COPY_FAILED;
        // The old version the trash refused stays; the failure is the destination's. Otherwise
        // a failure names the source's path when reading the source failed.
        RunReason reason =
            ReasonOf(copied, copied.strPath == from.path ? FailSide::Source : FailSide::Dest);
        if (old.bTrashFailed || old.bVersionFailed) {
            reason.eSide = FailSide::Dest;
            reason.strText =
                (old.bTrashFailed ? Tr(kReasonTrashPrefix) : Tr(kReasonVersionPrefix)) +
                reason.strText;
        }
        ctx.AddError(&entry, std::move(reason));
    }
}

} // namespace

void FailCopy(const RunContext& ctx, FileEntry& entry, RunReason reason) {
    entry.nFlags |= FE_COPY_FAILED;
    ctx.AddError(&entry, std::move(reason));
    ctx.AddProgress(entry.Work());
    ctx.AddDone(1, 0);
}

bool CopyOneFile(const RunContext& ctx, const FileCopy& where, FileEntry& entry) {
    const std::string destName = DestNameOf(ctx, entry.strName);
    OldVersion old;
    const FsBeforeReplace beforeReplace =
        MoveAsideFirst(ctx, where.destFolder, destName, where.destPath, old);
    CFileProgress progress(ctx, entry);
    const FsAbortTest isAborted = progress.AbortTest();
    const FsSource from{where.sourceFolder,
                        where.pSourceName ? *where.pSourceName : std::string(entry.strName),
                        JoinPath(where.sourcePath, entry.strName), where.eSourceModes};
    const FsResult copied =
        ctx.FileSystem().CopyFileTo(from, where.destFolder, destName, isAborted, beforeReplace);
    if (!copied && copied.nCode == ECANCELED) {
        return false;
    }
    RecordCopy(ctx, where, from, copied, old, entry);
    progress.Finish();
    return true;
}

bool CopyFiles(const RunContext& ctx, const FileCopy& where,
               const std::vector<FileEntry*>& entries) {
    // What each copy's callbacks point at: made once, never moved while the copies run.
    struct Item {
        std::string destName;
        OldVersion old;
        std::unique_ptr<CFileProgress> progress;
    };
    std::vector<Item> items(entries.size());
    std::vector<FsCopy> copies;
    copies.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        FileEntry& entry = *entries[i];
        Item& item = items[i];
        item.destName = DestNameOf(ctx, entry.strName);
        item.progress = std::make_unique<CFileProgress>(ctx, entry);
        copies.push_back(
            FsCopy{FsSource{where.sourceFolder, std::string(entry.strName),
                            JoinPath(where.sourcePath, entry.strName), where.eSourceModes},
                   item.destName,
                   item.progress->AbortTest(),
                   MoveAsideFirst(ctx, where.destFolder, item.destName, where.destPath, item.old),
                   {}});
    }
    ctx.FileSystem().CopyFilesTo(where.destFolder, copies);
    bool bGoOn = true;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const FsResult& copied = copies[i].result;
        if (!copied && copied.nCode == ECANCELED) {
            bGoOn = false; // stopped by the abort: the entry keeps no outcome
            continue;
        }
        RecordCopy(ctx, where, copies[i].source, copied, items[i].old, *entries[i]);
        items[i].progress->Finish();
    }
    return bGoOn;
}

bool CopyFromOrigin(const RunContext& ctx, const CFolderTree& root, std::uint16_t nOrigin,
                    const std::string& destRoot, const std::string& destFolderPath,
                    FsHandle destFolder, FileEntry& entry) {
    IFileSystem& fs = ctx.FileSystem();
    const std::vector<std::string>* roots = root.FindOriginRoots();
    std::string originPath = roots && nOrigin < roots->size() ? (*roots)[nOrigin] : std::string();
    CFolderChain chain(fs);
    FsResult opened = originPath.empty() ? FsResult::Error(ENOENT, entry.strName)
                                         : chain.OpenRoot(originPath, 0, 0);
    for (const std::string& name :
         SplitNames(std::string_view(destFolderPath).substr(destRoot.size()))) {
        if (!opened) {
            break;
        }
        opened = chain.Push(name, 0, 0);
        AppendName(originPath, name);
    }
    if (!opened || chain.Top() == kNoHandle) {
        FailCopy(ctx, entry,
                 ReasonOf(opened ? FsResult::Error(EBADF, originPath) : opened, FailSide::Source));
        return true;
    }
    return CopyOneFile(ctx,
                       FileCopy{chain.Top(), destFolder, originPath, destFolderPath,
                                fs.ModesOf(chain.Top()), &root},
                       entry);
}

bool CopyFollowedLink(const RunContext& ctx, FsHandle root, FileCopy where, FileEntry& entry) {
    IFileSystem& fs = ctx.FileSystem();
    const std::string* target = ctx.pNotes ? ctx.pNotes->FindLinkTarget(&entry) : nullptr;
    std::string name;
    const FsResultOr<CFolderHandle> folder =
        root == kNoHandle || !target
            ? FsResult::Error(ESTALE, JoinPath(where.sourcePath, entry.strName))
            : OpenLinkTarget(fs, root, *target, name);
    if (!folder) {
        FsResult failure = folder.Result();
        failure.strPath = JoinPath(where.sourcePath, entry.strName);
        FailCopy(ctx, entry, ReasonOf(failure, FailSide::Source));
        return true;
    }
    where.sourceFolder = *folder;
    where.pSourceName = &name;
    return CopyOneFile(ctx, where, entry);
}
