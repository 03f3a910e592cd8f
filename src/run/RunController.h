#pragma once

#include "engine/LogTree.h"
#include "engine/Worker.h"
#include "model/Settings.h"
#include "run/RestoreOptions.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// What a front end hears of a run, one call per message of the worker. Every call comes on
// the thread that delivers the worker's messages (the window's own thread, or the runner's
// only thread) while the worker waits for it to return. nIndex is the condition's position in
// the run lists.
class IRunObserver {
public:
    virtual ~IRunObserver();
    // Before each condition.
    virtual void OnBegin(int nIndex);
    // Before the scans: bSyncPhase for a synchronising condition.
    virtual void OnVerify(bool bSyncPhase);
    // Before a removal (bSyncPhase) or copy phase of nUnits work units; the phase's counters
    // (work units, files, bytes) have just been set to 0.
    virtual void OnProcess(bool bSyncPhase, std::int64_t nUnits);
    // Before a verify run compares the contents of its pairs, nUnits work units in all; the
    // phase's counters have just been set to 0.
    virtual void OnCompare(std::int64_t nUnits);
    // The mass-removal question: IDYES removes, IDNO goes on without removing, IDCANCEL stops
    // the run (the worker then ends without OnDone).
    virtual int OnAskSync(int nIndex) = 0;
    // The destination lies on another drive than the one it was on last time (found: that
    // drive): IDYES makes it the destination's drive from now on and runs the condition, any
    // other answer refuses it. The default refuses.
    virtual int OnAskDrive(int nIndex, const VolumeLookup& found);
    // After a condition that was not stopped; its tmLast (and the drive of its destination)
    // is already stamped.
    virtual void OnEnd(int nIndex);
    // Once, after the last condition, only when the run was not stopped.
    virtual void OnDone(int nErrorCount);
};

// The front end of a run that needs no window, shared by the main window and quillfen-run:
// it builds the run lists from the chosen records, copies the options into the run state,
// starts and stops the worker, turns the worker's messages into calls on its observer, stamps
// tmLast of the records that reached their end and hands out the log tree.
//
// The worker's messages stay the wire format between the worker and its channel: a front end
// that carries them to another thread hands each one to OnRunMessage there.
class CRunController {
public:
    explicit CRunController(IRunObserver* observer = nullptr);
    // Aborts a worker that still runs and waits for it.
    ~CRunController();
    CRunController(const CRunController&) = delete;
    CRunController& operator=(const CRunController&) = delete;

    void SetObserver(IRunObserver* observer) { pObserver = observer; }

    // The state shared with the worker: run lists, mode, counters, abort flag, options.
    RunState& GetRunState() { return state; }
    const RunState& GetRunState() const { return state; }
    const CRunLists& GetRunLists() const { return state.lists; }

    // Seconds since 1970 for tmLast; the C library's time unless a clock is set (tests).
    void SetClock(std::function<std::int64_t()> clock);
    std::int64_t GetCurrentTime() const;

    // Frees the previous run's lists and copies records (in run order) into new ones; a
    // restore then adjusts each copy. The records themselves are only ever stamped. false
    // when memory ran out: what was appended stays until the next build.
    bool BuildRunList(const std::vector<BackupCondition*>& records,
                      const RestoreOptions* pRestore = nullptr);
    void FreeRunLists();
    // The last run list was built for a restore: its conditions are not stamped.
    bool IsRestore() const { return bRestore; }

    int GetRunMode() const { return state.nRunMode; }
    void SetRunMode(int nRunMode) { state.nRunMode = nRunMode; }

    // Copies the options into the run state and opens it for a run: no errors, no progress,
    // run event signalled, no condition reached yet.
    void Prepare(const CSettings& settings);

    // Runs the worker on this thread; its messages reach the observer directly. Returns the
    // worker's result: 0 after OnDone, 1 when it stopped early.
    unsigned RunWorker();
    // Starts the worker on a thread of its own, sending through channel (which must hand
    // each message to OnRunMessage on the front end's thread). onEnded is called on the
    // worker's thread once it has returned. Returns the worker's serial number (never 0),
    // or 0 while a worker still runs.
    std::uint64_t StartWorker(IRunChannel& channel, std::function<void(std::uint64_t)> onEnded);
    // A worker started and not yet returned.
    bool IsWorkerRunning() const;
    // Waits at most nTimeoutMs for the worker to return; true when none runs any more.
    bool WaitForWorker(int nTimeoutMs);
    // The worker's end is no longer reported (its front end is going away).
    void IgnoreWorkerEnd();

    // The abort command: the worker stops at its next abort test and sends nothing more.
    void Abort() { state.Abort(); }
    bool IsAborted() const { return state.IsAborted(); }

    // Decodes one message of the worker into a call on the observer; returns the reply.
    long OnRunMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam);

    // The condition being processed (-1 before the first), and what the run reported.
    int GetRunIndex() const { return nRunIndex; }
    bool IsDone() const { return bDone; }
    bool IsCancelled() const { return bCancelled; } // the question was answered IDCANCEL
    // The time each condition of the run list reached its end; 0 where it did not.
    const std::vector<std::int64_t>& GetEndTimes() const { return listEnded; }

    // The log (nMode other than LOG_MODE_PLAN) or plan view of the run lists.
    std::vector<LogNode> GetLogTree(int nMode, bool bAborted) const;

private:
    // One worker thread and whether it has returned, shared with the thread itself.
    struct WorkerEnd {
        std::mutex mutex;
        std::condition_variable ended;
        bool bEnded = true;
        bool bReport = true;
    };

    long OnNotify(std::uintptr_t wParam);
    bool HasIndex() const;
    void JoinEndedWorker();

    IRunObserver* pObserver;
    RunState state;
    std::vector<BackupCondition*> listOrigin; // the record each run copy was made from
    std::vector<std::int64_t> listEnded;
    std::function<std::int64_t()> clockNow;
    bool bRestore = false;
    int nRunIndex = -1;
    bool bDone = false;
    bool bCancelled = false;

    std::thread worker;
    std::shared_ptr<WorkerEnd> pWorkerEnd = std::make_shared<WorkerEnd>();
    std::uint64_t nWorkerSerial = 0;
};
