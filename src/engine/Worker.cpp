#include "engine/Worker.h"
#include "platform/Translation.h"

#include "engine/DestFolders.h"
#include "engine/DestPairing.h"
#include "engine/DriveCheck.h"
#include "engine/FolderChain.h"
#include "engine/FolderOverlap.h"
#include "engine/FolderVerify.h"
#include "engine/LogTree.h"
#include "engine/SymlinkPolicy.h"
#include "engine/WorkPool.h"
#include "platform/DateTimeText.h"
#include "platform/FileSystem.h"
#include "platform/ForwardingFileSystem.h"
#include "platform/MessageIds.h"
#include "platform/MountInfo.h"
#include "platform/Paths.h"
#include "platform/RemoteFileSystem.h"
#include "platform/SftpSession.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <new>
#include <optional>

IRunChannel::~IRunChannel() = default;

BackupCondition* CRunLists::Add(const BackupCondition& condition) {
    auto copy = std::make_unique<BackupCondition>();
    copy->CopyFrom(condition);
    BackupCondition* out = copy.get();
    listRunCondition.push_back(std::move(copy));
    listRunSource.push_back(std::make_unique<CFolderTree>());
    listRunDest.push_back(std::make_unique<CFolderTree>());
    listRunState.push_back(ConditionState::NotReached);
    return out;
}

void FreeRunLists(CRunLists& lists) {
    lists.listRunCondition.clear();
    lists.listRunSource.clear();
    lists.listRunDest.clear();
    lists.listRunState.clear();
    lists.notes.Clear();
    lists.nRunMode = RUN_MODE_NORMAL;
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

// syncfs on the destination's file system. A destination that cannot be opened holds nothing
// of this run to flush.
FsResult FlushDestination(const RunContext& ctx, const std::string& destPath) {
    IFileSystem& fs = ctx.FileSystem();
    const FsResultOr<CFolderHandle> folder = fs.OpenFolder(destPath);
    if (!folder) {
        return FsResult::Success();
    }
    return fs.SyncFileSystem(*folder);
}

// Hands every call to the file system the run uses and notes whether any of them may have
// changed the destination, so that a condition that changed nothing does not wait on syncfs
// for other programs' data. A call that fails without touching anything (a removal, a rename,
// a new folder) changes nothing; a failed copy or trash move counts all the same, as it may
// have moved the old version or named the new one before it failed.
class CWriteTally final : public ForwardingFileSystem {
public:
    explicit CWriteTally(IFileSystem& wrapped) : ForwardingFileSystem(wrapped) {}
    bool Wrote() const { return m_bWrote.load(std::memory_order_relaxed); }

    FsResult MakeFolder(const std::string& path, std::uint32_t nMode) override {
        return Note(ForwardingFileSystem::MakeFolder(path, nMode));
    }
    FsResult MakeFolderAt(FsHandle parent, const std::string& name, std::uint32_t nMode) override {
        return Note(ForwardingFileSystem::MakeFolderAt(parent, name, nMode));
    }
    FsResult SetFolderAttributes(FsHandle folder, const FsStat& source) override {
        return NoteAlways(ForwardingFileSystem::SetFolderAttributes(folder, source));
    }
    FsResult CopyFileTo(const FsSource& source, FsHandle destFolder, const std::string& destName,
                        const FsAbortTest& isAborted,
                        const FsBeforeReplace& beforeReplace) override {
        return NoteAlways(ForwardingFileSystem::CopyFileTo(source, destFolder, destName, isAborted,
                                                           beforeReplace));
    }
    FsResult RemoveFileAt(FsHandle parent, const std::string& name) override {
        return Note(ForwardingFileSystem::RemoveFileAt(parent, name));
    }
    FsResult RemoveFolderAt(FsHandle parent, const std::string& name) override {
        return Note(ForwardingFileSystem::RemoveFolderAt(parent, name));
    }
    FsResult RenameAt(FsHandle folder, const std::string& from, const std::string& to) override {
        return Note(ForwardingFileSystem::RenameAt(folder, from, to));
    }
    FsResult TrashFileAt(FsHandle parent, const std::string& name,
                         const std::string& fullPath) override {
        return NoteAlways(ForwardingFileSystem::TrashFileAt(parent, name, fullPath));
    }
    FsResult MoveAt(FsHandle fromFolder, const std::string& fromName, FsHandle toFolder,
                    const std::string& toName) override {
        return Note(ForwardingFileSystem::MoveAt(fromFolder, fromName, toFolder, toName));
    }
    FsResult WriteFileAt(FsHandle folder, const std::string& name,
                         const std::string& data) override {
        return NoteAlways(ForwardingFileSystem::WriteFileAt(folder, name, data));
    }

private:
    FsResult Note(FsResult result) {
        if (result) {
            m_bWrote.store(true, std::memory_order_relaxed);
        }
        return result;
    }
    FsResult NoteAlways(FsResult result) {
        m_bWrote.store(true, std::memory_order_relaxed);
        return result;
    }

    std::atomic<bool> m_bWrote{false};
};

// How a step of a condition left it: go on with the next step, the condition is over (the
// run goes on with the next one), or the run stops (abort, cancel, memory).
enum class Outcome { GoOn, Done, Stop };

// The steps of one condition, run in order by RunCondition. Each step that may take long ends
// with its abort test; the work itself is the tree's.
class ConditionRun {
public:
    ConditionRun(RunState& state, IRunChannel& channel, BackupCondition& c, CFolderTree& source,
                 CFolderTree& dest)
        : m_state(state), m_channel(channel), m_ctx(state.context), m_c(c), m_source(source),
          m_dest(dest), m_nMode(state.nRunMode), m_tally(state.context.FileSystem()) {}
    ConditionRun(const ConditionRun&) = delete;
    ConditionRun& operator=(const ConditionRun&) = delete;
    ~ConditionRun() {
        m_state.context.pVersions = nullptr;
        m_state.context.nHideDevice = 0;
        m_state.context.nHideInode = 0;
    }

private:
    bool Scans() const { return m_nMode != RUN_MODE_PLANNED; } // a planned run reuses the plan's
    // A plan changes nothing on disk, nor does a verify run other than by its repair.
    bool Changes() const { return m_nMode != RUN_MODE_PLAN && (!Verifies() || m_state.bRunRepair); }
    bool Verifies() const { return m_nMode == RUN_MODE_VERIFY; }
    ScanDepth Depth() const {
        return m_c.bSubFolder ? ScanDepth::SubFolders : ScanDepth::ThisFolder;
    }
    Outcome GoOnUnlessAborted() const { return IsAborted(m_ctx) ? Outcome::Stop : Outcome::GoOn; }
    // The destination tree keeps the path it was scanned from; a planned run reuses it.
    const std::string& DestPath() const {
        return m_dest.strPath.empty() ? m_c.strTo : m_dest.strPath;
    }
    Outcome EndCondition() {
        m_channel.Send(WM_RUN_NOTIFY, RUN_END, 0);
        return Outcome::Done;
    }
    // Runs a step that may change the destination with its file system calls noted.
    template <class Step> Outcome Noted(Step step) {
        struct Restore {
            RunContext& context;
            IFileSystem* pBefore;
            ~Restore() { context.pFileSystem = pBefore; }
        } restore{m_state.context, m_state.context.pFileSystem};
        m_state.context.pFileSystem = &m_tally;
        return step();
    }
    void StartPhase(std::uintptr_t phase, std::int64_t nUnits) {
        m_state.nProgress.store(0);
        m_state.nFilesDone.store(0);
        m_state.nBytesDone.store(0);
        m_channel.Send(WM_RUN_PROCESS, phase, static_cast<std::intptr_t>(nUnits));
    }

public:
    Outcome Begin() {
        m_channel.Send(WM_RUN_NOTIFY, RUN_BEGIN, 0);
        return Outcome::GoOn;
    }

    // Also before a planned run: the drive may have been unplugged since the plan. Another
    // drive is taken only when the owner says that it is the destination's drive from now
    // on; it is remembered at once, so that the planned run after a plan does not ask again.
    Outcome CheckDrive() {
        if (m_source.nWork == TREE_NO_DRIVE) {
            // Refused by the plan, and so again, unasked; the error counts anew.
            const RunReason* note = m_ctx.pNotes ? m_ctx.pNotes->FindNote(&m_source) : nullptr;
            return RefuseDrive(note ? *note
                                    : OwnReason(Tr(kReasonNoDrivePrefix) + m_c.strTo, kCodeNoDrive,
                                                FailSide::Dest));
        }
        VolumeLookup now;
        const DriveCheck check = CheckDriveOf(m_ctx, m_c, now);
        if (check == DriveCheck::Same) {
            return Outcome::GoOn;
        }
        if (check == DriveCheck::Other) {
            m_state.driveAsked = now;
            const long reply = m_channel.Send(WM_RUN_NOTIFY, RUN_ASK_DRIVE, 0);
            if (reply == IDYES) {
                m_c.strToDrive = MakeDriveKey(now.strIdentity, m_c.strTo);
                return GoOnUnlessAborted();
            }
            if (IsAborted(m_ctx)) {
                return Outcome::Stop; // the question was ended by an abort
            }
        }
        const bool bOther = check == DriveCheck::Other;
        return RefuseDrive(
            OwnReason((bOther ? Tr(kReasonOtherDrivePrefix) : Tr(kReasonNoDrivePrefix)) + m_c.strTo,
                      bOther ? kCodeOtherDrive : kCodeNoDrive, FailSide::Dest));
    }

    Outcome Prepare() {
        try {
            m_targets = SplitPatterns(m_c.strTarget);
            m_excludes = SplitPatterns(m_c.strExclude);
        } catch (const std::bad_alloc&) {
            // Without the list the condition runs unrestricted, as when the text is empty.
        }
        m_channel.Send(WM_RUN_VERIFY, m_c.bSync ? RUN_PHASE_SYNC : RUN_PHASE_UPDATE, 0);
        // An abort raised as the condition starts wins over a refusal and over a missing source.
        return GoOnUnlessAborted();
    }

    // A source inside its destination would be removed by synchronisation, a destination
    // inside its source copied into itself: such a condition is refused, touching nothing,
    // and not stamped.
    Outcome CheckOverlap() {
        if (!FoldersOverlap(m_ctx.FileSystem(), m_c.strFrom, m_c.strTo) && !VersionsOverlap()) {
            HideVersions();
            return Outcome::GoOn;
        }
        if (Scans()) {
            m_source.strPath = m_c.strFrom;
        }
        m_source.nWork = TREE_OVERLAP;
        m_dest.nWork = 0;
        m_ctx.AddError(&m_source, OwnReason(kOverlapText, kCodeOverlap, FailSide::Source));
        return Outcome::Done;
    }

    // A scan of a missing or empty source tests for no abort: an abort raised meanwhile
    // must still stop the run here, not be overtaken by the condition's end.
    Outcome ScanSource() {
        if (Scans() &&
            !m_source.Scan(m_ctx, m_c.strFrom, Depth(), m_targets.get(), m_excludes.get())) {
            return Outcome::Stop;
        }
        return GoOnUnlessAborted();
    }

    // A restore as of a date reads the backup as it was then: the source tree takes the
    // versions saved after that date in place of the files they were replaced by.
    Outcome ApplyRestoreDate() {
        if (!Scans() || !m_state.bRestore || m_state.tmRestoreAsOf < 0 ||
            (m_source.listEntry.empty() && m_source.nInode == 0)) {
            return Outcome::GoOn;
        }
        std::string reason;
        if (!ApplyAsOf(m_ctx, m_source, BackupVersionsPath(), m_state.tmRestoreAsOf,
                       m_targets.get(), m_excludes.get(), reason)) {
            if (IsAborted(m_ctx)) {
                return Outcome::Stop;
            }
            m_source.nWork = TREE_NO_SOURCE;
            m_ctx.AddError(&m_source, OwnReason(reason, nullptr, FailSide::Source));
            return EndCondition();
        }
        return GoOnUnlessAborted();
    }

    // Each folder of the source that could not be read is one error; a planned run counts
    // them again, as its error count starts afresh.
    Outcome CheckSource() {
        if (m_source.listEntry.empty()) {
            m_source.nWork = TREE_NO_SOURCE;
            m_ctx.AddError(&m_source, OwnReason(kReasonNoSource, kCodeNoSource, FailSide::Source));
            return EndCondition();
        }
        CountUnreadable(m_source);
        return GoOnUnlessAborted();
    }

    // What the destination keeps of names and times, found out once per destination and run,
    // and only for a condition that is neither refused nor without a source. A plan writes
    // nothing: it goes by the type of the file system. A run tries it out inside the
    // destination, which it makes first when missing: the copy phase would make it anyway,
    // and the source's names must be paired as that drive will hold them (encoded on FAT,
    // see NameMap), and its links kept, followed or left out as it can hold them.
    Outcome LearnDest() {
        if (!Scans()) {
            // A planned run copies by the plan's marks, under the plan's names.
            m_state.context.eNames = m_source.eDestNames;
            return Outcome::GoOn;
        }
        auto it = m_state.mapDestTraits.find(DestPath());
        if (it == m_state.mapDestTraits.end()) {
            // A verify run, repair or not, pairs as its plan would: it makes nothing to probe.
            // Nothing to learn from: pair exactly, as on a Linux disk.
            const bool bProbe = Changes() && !Verifies();
            const DestTraits traits =
                bProbe ? (MakeMissingDest() ? m_ctx.Volumes().ProbeFolder(DestPath()).ValueOr({})
                                            : DestTraits{})
                       : m_ctx.Volumes().GuessFolder(DestPath()).ValueOr({});
            it = m_state.mapDestTraits.emplace(DestPath(), traits).first;
        }
        m_state.context.dest = it->second;
        // A source on a FAT or exFAT drive holds its names as a backup stored them there.
        m_source.eDestNames =
            NameMapFor(m_ctx.Volumes().HoldsFatNames(m_c.strFrom), it->second.bFatNames);
        m_state.context.eNames = m_source.eDestNames;
        // The links it cannot hold, or that the mode copies otherwise, are sorted out now
        // that the destination is known, before anything is marked.
        if (!ApplySymlinkMode(m_ctx, m_source)) {
            return Outcome::Stop;
        }
        return GoOnUnlessAborted();
    }

    // A synchronising condition reads the whole destination, as anything there may go.
    Outcome ScanDest() {
        if (!Scans()) {
            return Outcome::GoOn;
        }
        const CPatternList* pTargets = m_c.bSync ? nullptr : m_targets.get();
        const CPatternList* pExcludes = m_c.bSync ? nullptr : m_excludes.get();
        if (!m_dest.Scan(m_ctx, m_c.strTo, Depth(), pTargets, pExcludes)) {
            return Outcome::Stop;
        }
        return GoOnUnlessAborted();
    }

    Outcome MarkRemovals() {
        if (!m_c.bSync || !Scans() || Verifies()) {
            return Outcome::GoOn;
        }
        if (!m_dest.Mark(m_ctx, &m_source, MarkMode::Remove)) {
            return Outcome::Stop;
        }
        return GoOnUnlessAborted();
    }

    Outcome CleanStaleTemp() {
        if (Changes() && !Verifies()) {
            m_dest.RemoveStaleTemp(m_ctx);
        }
        return Outcome::GoOn;
    }

    // From here on, what the run replaces or removes goes to the run's versions folder.
    Outcome StartVersions() {
        if (!KeepsVersions() || !Changes()) {
            return Outcome::GoOn;
        }
        m_versions = std::make_unique<CVersionStore>(m_tally, DestPath(), DestVersionsPath(),
                                                     m_state.strVersionsFolder.empty(),
                                                     FormatRunFolderName(m_state.tmRunStart));
        m_state.context.pVersions = m_versions.get();
        return Outcome::GoOn;
    }

    // The record of what the run added, then the limits: old runs and surplus versions go.
    Outcome FinishVersions() {
        if (!m_versions) {
            return Outcome::GoOn;
        }
        m_state.context.pVersions = nullptr;
        if (FsResult written = m_versions->Finish(); !written) {
            m_ctx.AddError(&m_dest, OwnReason(Tr(kReasonVersionPrefix) + written.Message(), nullptr,
                                              FailSide::Dest));
        }
        if (FsResult pruned =
                PruneVersions(m_tally, DestVersionsPath(), Now(), m_state.versionLimits);
            !pruned) {
            m_ctx.AddError(&m_dest, ReasonOf(pruned, FailSide::Dest));
        }
        m_versions.reset();
        return GoOnUnlessAborted();
    }

    // The mass-removal question, when asked: "no" keeps every entry, cancel stops the run.
    Outcome Remove() {
        if (!m_c.bSync || !Changes() || m_dest.nWork <= 0) {
            return Outcome::GoOn;
        }
        RemovalMode mode = RemovalMode::Remove;
        if (m_state.bRunSyncWarn && m_dest.nSyncCount > m_dest.nFileCount / 2) {
            long reply = m_channel.Send(WM_RUN_NOTIFY, RUN_ASK_SYNC, 0);
            if (reply == IDCANCEL) {
                return Outcome::Stop;
            }
            mode = reply == IDYES ? RemovalMode::Remove : RemovalMode::Skip;
        }
        StartPhase(RUN_PHASE_SYNC, m_dest.nWork);
        return Noted(
            [&] { return m_dest.SyncDelete(m_ctx, mode) ? GoOnUnlessAborted() : Outcome::Stop; });
    }

    Outcome MarkCopies() {
        CountUnreadable(m_dest);
        if (Scans() && !m_source.Mark(m_ctx, &m_dest, MarkMode::Copy)) {
            return Outcome::Stop;
        }
        return GoOnUnlessAborted();
    }

    // The pairs the compare rule calls equal are read and compared; then only what differs is
    // left marked, to copy again when repairing.
    Outcome CompareFiles() {
        if (!Verifies()) {
            return Outcome::GoOn;
        }
        StartPhase(RUN_PHASE_COMPARE, CountPairs(m_source).nUnits);
        if (!CompareContents(m_ctx, m_source, m_dest)) {
            return Outcome::Stop;
        }
        SettleVerifyMarks(m_source, m_state.bRunRepair ? VerifyRepair::Yes : VerifyRepair::No);
        return GoOnUnlessAborted();
    }

    Outcome CopyFiles() {
        if (m_source.nWork <= 0 || !Changes()) {
            return Outcome::GoOn;
        }
        m_state.context.bRepairOnly = Verifies();
        m_bCopyStarted = true;
        StartPhase(RUN_PHASE_UPDATE, m_source.nWork);
        return Noted([&] {
            return m_source.Copy(m_ctx, DestPath(), &m_dest) ? GoOnUnlessAborted() : Outcome::Stop;
        });
    }

    // Copies are renamed into place without each being flushed; one flush of the whole file
    // system before the stamp, so that a stamp never claims a backup that is not on disk.
    // A condition that changed nothing there has nothing of its own to wait for.
    Outcome Flush() {
        if (!m_tally.Wrote()) {
            return Outcome::GoOn;
        }
        if (FsResult flushed = FlushDestination(m_ctx, DestPath()); !flushed) {
            m_dest.bFlushFailed = true;
            m_ctx.AddError(&m_dest, ReasonOf(flushed, FailSide::Dest));
            return Outcome::Done;
        }
        return Outcome::GoOn;
    }

    // The copies went on into the folder the run opened, wherever it was moved meanwhile: the
    // condition is backed up only when its destination path still names that folder.
    Outcome VerifyDest() {
        if (!Changes() || m_dest.nInode == 0) {
            return Outcome::GoOn; // nothing was read or written there
        }
        const FsResultOr<FsStat> st = m_ctx.FileSystem().StatPath(DestPath());
        if (st && st->type == FsType::Folder && st->nDevice == m_dest.nDevice &&
            st->nInode == m_dest.nInode) {
            return Outcome::GoOn;
        }
        m_dest.bDestMoved = true;
        m_ctx.AddError(&m_dest, OwnReason(kReasonDestMoved, kCodeDestMoved, FailSide::Dest));
        return Outcome::Done;
    }

    // A verify run backs nothing up: the drive of the last backup stays the one remembered.
    Outcome End() {
        if (!Verifies()) {
            RememberDrive(m_ctx, m_c, DestPath());
        }
        return EndCondition();
    }

    // A destination made for the probe of a condition that stopped before its copy phase
    // goes again while empty: the run reports no folder it made.
    void UnmakeUnusedDest() {
        if (!m_dest.bMadeByRun || m_bCopyStarted) {
            return;
        }
        IFileSystem& fs = m_ctx.FileSystem();
        if (const FsResultOr<CFolderHandle> parent = fs.OpenFolder(GetParentPath(DestPath()))) {
            fs.RemoveFolderAt(*parent, GetFileName(DestPath())); // only while it is empty
        }
        m_dest.bMadeByRun = false;
    }

private:
    bool KeepsVersions() const {
        return m_state.eVersions == VersionKeeping::Keep && !m_state.bRestore;
    }
    std::int64_t Now() const {
        return m_state.clockNow ? m_state.clockNow()
                                : static_cast<std::int64_t>(std::time(nullptr));
    }
    std::string DestVersionsPath() const {
        return VersionsPathFor(DestPath(), m_state.strVersionsFolder, m_c.strName);
    }
    // A restore reads from the backup, whose versions lie beside it.
    std::string BackupVersionsPath() const {
        return VersionsPathFor(m_c.strFrom, m_state.strVersionsFolder, m_c.strName);
    }
    // A versions folder the user named may lie neither inside the source nor around it:
    // the backup would copy its own versions.
    bool VersionsOverlap() const {
        return KeepsVersions() && !m_state.strVersionsFolder.empty() &&
               FoldersOverlap(m_ctx.FileSystem(), m_c.strFrom, DestVersionsPath());
    }
    // A versions folder the user named that lies inside a tree is left out of its scan.
    void HideVersions() {
        if (m_state.strVersionsFolder.empty()) {
            return;
        }
        const std::string path = m_state.bRestore ? BackupVersionsPath() : DestVersionsPath();
        const FsResultOr<FsStat> st = m_ctx.FileSystem().StatPath(path);
        if (st && st->type == FsType::Folder) {
            m_state.context.nHideDevice = st->nDevice;
            m_state.context.nHideInode = st->nInode;
        }
    }

    // Nothing may be written: the condition ends with one error.
    Outcome RefuseDrive(RunReason reason) {
        if (m_source.strPath.empty()) {
            m_source.strPath = m_c.strFrom;
        }
        m_source.nWork = TREE_NO_DRIVE;
        m_ctx.AddError(&m_source, std::move(reason));
        // Nothing was written: refused like an overlap, so not stamped as backed up.
        return Outcome::Done;
    }

    // Made as the copy phase makes it, with the source root's bits; the copy phase then takes
    // it for one it made (bMadeByRun). Whatever stands in the way is for the copy phase to
    // report. False when there is no folder to probe.
    bool MakeMissingDest() {
        IFileSystem& fs = m_ctx.FileSystem();
        const FsResultOr<FsStat> st = fs.StatPath(DestPath());
        if (!st || st->type != FsType::Missing) {
            return st && st->type == FsType::Folder;
        }
        CFolderChain source(fs);
        FsStat sourceStat;
        if (!source.OpenRoot(m_source.GetPath(), m_source.nDevice, m_source.nInode, &sourceStat)) {
            return false;
        }
        // A source drive that keeps no bits hands on none (the copy phase does the same).
        const std::uint32_t nMode =
            fs.ModesOf(source.Top()) == FsModes::None ? 0777 : sourceStat.nMode;
        if (!CreateFolderPath(m_tally, DestPath(), nMode)) {
            return false;
        }
        m_dest.bMadeByRun = true;
        return true;
    }

    void CountUnreadable(const CFolderTree& tree) const {
        for (int i = tree.CountUnreadable(); i > 0; --i) {
            m_ctx.AddError();
        }
    }

    RunState& m_state;
    IRunChannel& m_channel;
    const RunContext& m_ctx;
    BackupCondition& m_c;
    CFolderTree& m_source;
    CFolderTree& m_dest;
    const int m_nMode;
    std::unique_ptr<CPatternList> m_targets;
    std::unique_ptr<CPatternList> m_excludes;
    CWriteTally m_tally;
    bool m_bCopyStarted = false;
    std::unique_ptr<CVersionStore> m_versions;
};

// One condition; false means stop the run (abort, cancel, memory).
bool RunCondition(RunState& state, IRunChannel& channel, BackupCondition& c, CFolderTree& source,
                  CFolderTree& dest) {
    using Step = Outcome (ConditionRun::*)();
    static constexpr Step kSteps[] = {
        &ConditionRun::Begin,          &ConditionRun::CheckDrive,
        &ConditionRun::Prepare,        &ConditionRun::CheckOverlap,
        &ConditionRun::ScanSource,     &ConditionRun::ApplyRestoreDate,
        &ConditionRun::CheckSource,    &ConditionRun::LearnDest,
        &ConditionRun::ScanDest,       &ConditionRun::MarkRemovals,
        &ConditionRun::CleanStaleTemp, &ConditionRun::StartVersions,
        &ConditionRun::Remove,         &ConditionRun::MarkCopies,
        &ConditionRun::CompareFiles,   &ConditionRun::CopyFiles,
        &ConditionRun::FinishVersions, &ConditionRun::Flush,
        &ConditionRun::VerifyDest,     &ConditionRun::End,
    };
    ConditionRun run(state, channel, c, source, dest);
    for (Step step : kSteps) {
        if (Outcome outcome = (run.*step)(); outcome != Outcome::GoOn) {
            run.UnmakeUnusedDest();
            return outcome == Outcome::Done;
        }
    }
    return true;
}

// Connections to one server: each is served by a process of its own there, and a few carry
// the requests of every thread of the run with many in flight.
int RemoteLanes(int nThreads) {
    return std::clamp(nThreads / 2, 1, 8);
}

} // namespace

unsigned BackupThreadProc(RunState& state, IRunChannel& channel) {
    CRunLists& lists = state.lists;
    const std::size_t count = lists.GetCount();
    // A planned run starts afresh on the plan's trees: only what it reaches counts.
    lists.listRunState.assign(count, ConditionState::NotReached);
    state.tmRunStart =
        state.clockNow ? state.clockNow() : static_cast<std::int64_t>(std::time(nullptr));
    lists.nRunMode = state.nRunMode;
    // One set of threads for the whole run; the context points at it only while it lives.
    std::unique_ptr<CWorkPool> pool;
    try {
        pool = std::make_unique<CWorkPool>(ResolveThreadCount(state.nThreads));
    } catch (const std::exception&) {
        return 1; // no memory or no thread for it: nothing was touched
    }
    state.context.pPool = pool.get();
    struct Unset {
        RunContext& context;
        IFileSystem* pFileSystem;
        IVolumeInfo* pVolumes;
        ~Unset() {
            context.pPool = nullptr;
            context.pFileSystem = pFileSystem;
            context.pVolumes = pVolumes;
        }
    } unset{state.context, state.context.pFileSystem, state.context.pVolumes};
    // Folders on servers are reached over SSH, for the run's length; this machine's as ever.
    std::optional<CRemoteFileSystem> remote;
    std::optional<CRemoteVolumes> remoteVolumes;
    if (std::any_of(
            lists.listRunCondition.begin(), lists.listRunCondition.end(),
            [](const auto& c) { return IsRemotePath(c->strFrom) || IsRemotePath(c->strTo); })) {
        remote.emplace(state.context.FileSystem(), RemoteLanes(pool->ThreadCount()));
        remoteVolumes.emplace(state.context.Volumes(), *remote);
        state.context.pFileSystem = &*remote;
        state.context.pVolumes = &*remoteVolumes;
    }
    for (std::size_t i = 0; i < count; ++i) {
        bool bGoOn = false;
        lists.listRunState[i] = ConditionState::CutShort; // until it reaches its end
        try {
            state.context.dest = DestTraits{};
            state.context.eNames = NameMap::Same;
            bGoOn = RunCondition(state, channel, *lists.listRunCondition[i],
                                 *lists.listRunSource[i], *lists.listRunDest[i]);
        } catch (const std::bad_alloc&) {
            bGoOn = false;
        }
        if (bGoOn) {
            lists.listRunState[i] = ConditionState::Complete;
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
