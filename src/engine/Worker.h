#pragma once

#include "engine/FolderTree.h"
#include "engine/RunNotes.h"
#include "engine/Versions.h"
#include "model/BackupCondition.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Messages from the worker to its owner, each sent synchronously (the worker waits for the
// reply). Values are those of the window messages they stand for.
constexpr unsigned WM_USER = 0x0400;
constexpr unsigned WM_RUN_NOTIFY = WM_USER + 0x10;  // 1040: wParam RUN_BEGIN, RUN_END, RUN_ASK_*
constexpr unsigned WM_RUN_DONE = WM_USER + 0x11;    // 1041: once, after the last condition
constexpr unsigned WM_RUN_VERIFY = WM_USER + 0x12;  // 1042: wParam the phase; before the scans
constexpr unsigned WM_RUN_PROCESS = WM_USER + 0x13; // 1043: wParam the phase, lParam its units

// wParam values.
constexpr std::uintptr_t RUN_PHASE_UPDATE = 1; // copying (or a condition without sync)
constexpr std::uintptr_t RUN_PHASE_SYNC = 2;   // removal (or a synchronising condition)
constexpr std::uintptr_t RUN_BEGIN = 3;        // before each condition
constexpr std::uintptr_t RUN_END = 4;          // after each condition that was not stopped
constexpr std::uintptr_t RUN_ASK_SYNC = 5;     // the mass-removal question: reply IDYES, IDNO
                                               // or IDCANCEL (platform/MessageIds.h)
constexpr std::uintptr_t RUN_ASK_DRIVE = 6;    // the destination lies on another drive than last
                                               // time: IDYES makes it the destination's drive
                                               // from now on and runs; any other reply refuses.
                                               // The drive: RunState::driveAsked

// Comparing contents (a verify run).
constexpr std::uintptr_t RUN_PHASE_COMPARE = 6;

// Run modes (RunState::nRunMode).
constexpr int RUN_MODE_NORMAL = 0;  // scan, mark, ask, remove, copy
constexpr int RUN_MODE_PLAN = 1;    // scan and mark only; nothing on disk changes
constexpr int RUN_MODE_PLANNED = 2; // remove and copy by the marks of the preceding plan run
// Scan and mark (never removing), then compare the contents of every pair the compare rule
// calls equal; only with RunState::bRunRepair are the differing files copied again.
constexpr int RUN_MODE_VERIFY = 3;

// The worker's line to its owner: send one message, wait until it is handled, get the reply.
// The window implements it with a blocking call onto its own thread, the runner directly.
// Only the replies of RUN_ASK_SYNC and RUN_ASK_DRIVE are used.
class IRunChannel {
public:
    virtual ~IRunChannel();
    virtual long Send(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) = 0;
};

// How far the last run got with a condition, so that nothing is reported for work it did not
// do. A condition is cut short when the run stopped inside it (abort, cancel of the question,
// memory); its trees then hold marks of work that was never done.
enum class ConditionState : unsigned char { NotReached, CutShort, Complete };

// The three run lists: the n-th condition copy, source tree and destination tree belong
// together. Built by the owner before a run, filled by the worker, read by the log tree.
class CRunLists {
public:
    std::vector<std::unique_ptr<BackupCondition>> listRunCondition;
    std::vector<std::unique_ptr<CFolderTree>> listRunSource;
    std::vector<std::unique_ptr<CFolderTree>> listRunDest;
    // Set by the worker; every condition starts not reached, also again for a planned run.
    std::vector<ConditionState> listRunState;
    // Why things failed in these trees (and names to change case), beside them.
    CRunNotes notes;
    // The mode the worker last ran them in (set by the worker), so that the log of a verify
    // run reads as one.
    int nRunMode = RUN_MODE_NORMAL;

    // Appends a copy of condition (CopyFrom) with two empty trees; returns the copy, which
    // the caller may still adjust (a restore swaps source and destination).
    BackupCondition* Add(const BackupCondition& condition);
    std::size_t GetCount() const { return listRunCondition.size(); }
    ConditionState GetState(std::size_t i) const {
        return i < listRunState.size() ? listRunState[i] : ConditionState::NotReached;
    }
    bool IsEmpty() const { return listRunCondition.empty(); }
};

// Frees every member of the three lists.
void FreeRunLists(CRunLists& lists);

// Everything a run shares between its owner and the worker. The owner builds the lists, sets
// the mode and options and calls Start() before it starts the worker; it reads nErrorCount
// after WM_RUN_DONE (or after joining the worker), nProgress at any time.
class RunState {
public:
    CRunLists lists;
    int nRunMode = RUN_MODE_NORMAL;
    int bRunSyncWarn = 0;
    // A verify run copies the files found to differ again.
    int bRunRepair = 0;
    int nThreads = 0; // the setting: 0 one thread per core (see ResolveThreadCount), 1 serial
    std::atomic<int> nErrorCount{0};
    std::atomic<std::int64_t> nProgress{0};
    std::atomic<std::int64_t> nFilesDone{0}; // of the current phase, as nProgress
    std::atomic<std::int64_t> nBytesDone{0};
    std::atomic<bool> bRunEvent{true}; // the run may go on
    RunContext context;                // points at the members above
    // What each destination keeps of names and times, probed once per run.
    std::map<std::string, DestTraits> mapDestTraits;
    // The drive that RUN_ASK_DRIVE asks about, set by the worker before it asks.
    VolumeLookup driveAsked;
    // Versions of what a run replaces and removes, instead of removing them or the trash.
    // A restore keeps none: the versions belong to the backup.
    VersionKeeping eVersions = VersionKeeping::Off;
    std::string strVersionsFolder; // empty: the hidden folder at each destination's root
    VersionLimits versionLimits;
    bool bRestore = false; // the lists are a restore (source and destination exchanged)
    // A restore as of this time (seconds since 1970): the backup as it was then, from its
    // versions; -1 the latest backup.
    std::int64_t tmRestoreAsOf = -1;
    // The clock that names a run's versions folder and prunes; null: the system's.
    std::function<std::int64_t()> clockNow;
    // The run's start, set by the worker.
    std::int64_t tmRunStart = 0;

    RunState();
    RunState(const RunState&) = delete;
    RunState& operator=(const RunState&) = delete;

    // Before a run: error count and progress 0, run event signalled.
    void Start();
    // The abort command: the worker stops at its next abort test, also inside a large copy.
    void Abort() { bRunEvent.store(false); }
    bool IsAborted() const { return !bRunEvent.load(); }
};

// The worker. Runs the conditions of state.lists in order as state.nRunMode says, sending
// its messages through channel. Returns 0 after WM_RUN_DONE, 1 when it stopped early (abort,
// cancel of the question, memory exhausted); stopping sends no further message.
// Start it with: std::thread worker([&] { BackupThreadProc(state, channel); });
unsigned BackupThreadProc(RunState& state, IRunChannel& channel);
