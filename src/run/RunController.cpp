/*
 * Carries a run between the worker and an observer. BuildRunList copies the records, Prepare loads
 * the options and resets the marks, then RunWorker or StartWorker runs BackupThreadProc on the
 * shared state. Its messages come back through OnRunMessage, which moves nRunIndex on, stamps the
 * original records and calls the observer. The run lists, listOrigin and listEnded are parallel,
 * all indexed by nRunIndex. The end of a worker thread is noted in a WorkerEnd that the thread
 * shares, under that object's own mutex.
 */
#include "run/RunController.h"

#include "platform/MessageIds.h"

#include <chrono>
#include <ctime>
#include <new>
#include <utility>

IRunObserver::~IRunObserver() = default;
void IRunObserver::OnBegin(int) {}
void IRunObserver::OnVerify(bool) {}
void IRunObserver::OnProcess(bool, std::int64_t) {}
int IRunObserver::OnAskDrive(int, const VolumeLookup&) {
    return IDNO;
}
void IRunObserver::OnCompare(std::int64_t) {}
void IRunObserver::OnEnd(int) {}
void IRunObserver::OnDone(int) {}

namespace {

// The worker's line when it runs on the front end's own thread: straight to the decoder.
class CDirectChannel : public IRunChannel {
public:
    explicit CDirectChannel(CRunController& owner) : controller(owner) {}
    // A plain nested call: the worker goes on only when the observer has returned, and the return
    // value is the reply.
    long Send(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override {
        return controller.OnRunMessage(msg, wParam, lParam);
    }

private:
    CRunController& controller;
};

} // namespace

CRunController::CRunController(IRunObserver* observer) : pObserver(observer) {}

CRunController::~CRunController() {
    // Destroying a joinable std::thread would terminate the program, and the worker uses state, so
    // it must be gone before the members are.
    if (worker.joinable()) {
        Abort();
        worker.join();
    }
}

void CRunController::SetClock(std::function<std::int64_t()> clock) {
    // An empty function brings back the C library's time.
    clockNow = std::move(clock);
}

std::int64_t CRunController::GetCurrentTime() const {
    return clockNow ? clockNow() : static_cast<std::int64_t>(std::time(nullptr));
}

bool CRunController::BuildRunList(const std::vector<BackupCondition*>& records,
                                  const RestoreOptions* pRestore) {
    FreeRunLists();
    bRestore = pRestore != nullptr;
    state.tmRestoreAsOf = pRestore ? pRestore->tmAsOf : -1;
    try {
        // Reserved up front, so that push_back cannot run out of memory after Add has already
        // appended the copy.
        listOrigin.reserve(records.size());
        for (BackupCondition* record : records) {
            BackupCondition* copy = state.lists.Add(*record);
            listOrigin.push_back(record);
            if (pRestore) {
                AdjustRestoreCopy(*copy, *pRestore);
            }
        }
    } catch (const std::bad_alloc&) {
        // The lists stay aligned: a copy without its origin is never stamped.
        listOrigin.resize(state.lists.GetCount(), nullptr);
        return false;
    }
    return true;
}

void CRunController::FreeRunLists() {
    ::FreeRunLists(state.lists);
    listOrigin.clear();
    listEnded.clear();
}

// Call after BuildRunList and before the worker starts: bRestore comes from the build, and
// listEnded gets one 0 for each condition then in the lists.
void CRunController::Prepare(const CSettings& settings) {
    state.context.bTrushSync = settings.bTrushSync;
    state.context.bTrushRenew = settings.bTrushRenew;
    state.eVersions = settings.nKeepVersions ? VersionKeeping::Keep : VersionKeeping::Off;
    state.strVersionsFolder = settings.strVersionsFolder;
    state.versionLimits = VersionLimits{settings.nVersionDays, settings.nVersionCount};
    state.bRestore = bRestore;
    state.context.bSizeChange = settings.bSizeChange;
    state.bRunSyncWarn = settings.bSyncWarn;
    state.nThreads = settings.nThreads;
    state.context.eSymlinks = SymlinkModeOf(settings.nSymlinkMode);
    state.Start();
    // RUN_BEGIN increments before it reports, so the first condition gets index 0.
    nRunIndex = -1;
    bDone = false;
    bCancelled = false;
    listEnded.assign(state.lists.GetCount(), 0);
}

unsigned CRunController::RunWorker() {
    CDirectChannel channel(*this);
    return BackupThreadProc(state, channel);
}

std::uint64_t CRunController::StartWorker(IRunChannel& channel,
                                          std::function<void(std::uint64_t)> onEnded) {
    if (IsWorkerRunning()) {
        return 0;
    }
    // Assigning to a std::thread that is still joinable terminates the program, so the previous
    // worker is joined first, although it has already ended.
    JoinEndedWorker();
    // A fresh object for each worker: reporting is on again after an earlier IgnoreWorkerEnd, and
    // the thread's own reference keeps the mutex alive for its last steps.
    auto end = std::make_shared<WorkerEnd>();
    end->bEnded = false;
    pWorkerEnd = end;
    // Incremented before use, so the first serial is 1 and 0 stays free to mean "not started".
    const std::uint64_t nSerial = ++nWorkerSerial;
    RunState* pState = &state;
    // The channel is captured by reference and must outlive the worker; the run state is reached
    // through a pointer into this controller.
    worker = std::thread([pState, &channel, end, nSerial, onEnded = std::move(onEnded)] {
        BackupThreadProc(*pState, channel);
        std::lock_guard lock(end->mutex);
        end->bEnded = true;
        end->ended.notify_all();
        // Under the lock, so that IgnoreWorkerEnd never returns while a report is under way.
        if (end->bReport && onEnded) {
            // The mutex is held here and is not recursive: onEnded must not call IsWorkerRunning,
            // WaitForWorker, IgnoreWorkerEnd or StartWorker on this thread, but should hand the
            // news over to another one.
            onEnded(nSerial);
        }
    });
    return nSerial;
}

bool CRunController::IsWorkerRunning() const {
    std::lock_guard lock(pWorkerEnd->mutex);
    return !pWorkerEnd->bEnded;
}

bool CRunController::WaitForWorker(int nTimeoutMs) {
    {
        std::unique_lock lock(pWorkerEnd->mutex);
        // The predicate is tested before waiting, so an end that came earlier is not missed, and
        // it is true at once when no worker was ever started.
        if (!pWorkerEnd->ended.wait_for(lock, std::chrono::milliseconds(nTimeoutMs),
                                        [this] { return pWorkerEnd->bEnded; })) {
            return false;
        }
    }
    // Outside the block above, because JoinEndedWorker locks the same mutex again through
    // IsWorkerRunning.
    JoinEndedWorker();
    return true;
}

void CRunController::IgnoreWorkerEnd() {
    std::lock_guard lock(pWorkerEnd->mutex);
    pWorkerEnd->bReport = false;
}

void CRunController::JoinEndedWorker() {
    // Called only once the worker has said it ended: the join waits for nothing but the
    // thread's last instructions.
    if (worker.joinable() && !IsWorkerRunning() && worker.get_id() != std::this_thread::get_id()) {
        worker.join();
    }
}

bool CRunController::HasIndex() const {
    return nRunIndex >= 0 && static_cast<std::size_t>(nRunIndex) < state.lists.GetCount();
}

long CRunController::OnRunMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
    switch (msg) {
    case WM_RUN_NOTIFY:
        return OnNotify(wParam);
    case WM_RUN_DONE:
        // Set before the observer is called, so that IsDone already holds inside OnDone.
        bDone = true;
        if (pObserver) {
            pObserver->OnDone(state.nErrorCount.load());
        }
        return 0;
    case WM_RUN_VERIFY:
        if (pObserver) {
            pObserver->OnVerify(wParam == RUN_PHASE_SYNC);
        }
        return 0;
    case WM_RUN_PROCESS:
        // The worker waits in this call, so resetting the counters here is safe.
        state.nProgress.store(0);
        state.nFilesDone.store(0);
        state.nBytesDone.store(0);
        if (pObserver && wParam == RUN_PHASE_COMPARE) {
            pObserver->OnCompare(static_cast<std::int64_t>(lParam));
        } else if (pObserver) {
            pObserver->OnProcess(wParam == RUN_PHASE_SYNC, static_cast<std::int64_t>(lParam));
        }
        return 0;
    default:
        return 0;
    }
}

long CRunController::OnNotify(std::uintptr_t wParam) {
    switch (wParam) {
    case RUN_BEGIN:
        ++nRunIndex;
        if (pObserver) {
            pObserver->OnBegin(nRunIndex);
        }
        return 0;
    case RUN_END:
        // An end without a valid index, such as one before any RUN_BEGIN, stamps nothing but is
        // still passed to the observer.
        if (HasIndex()) {
            const auto i = static_cast<std::size_t>(nRunIndex);
            const std::int64_t tmNow = GetCurrentTime();
            // Makes index i valid even if the lists have grown since Prepare; HasIndex has only
            // checked it against the lists.
            listEnded.resize(state.lists.GetCount(), 0);
            // Noted for restores and verify runs too; only the stamp on the record below is
            // withheld from them.
            listEnded[i] = tmNow;
            // The record the copy was made from, in every run mode, also after errors; a
            // restore leaves it alone, and so does a verify run, which backs nothing up. With
            // the stamp goes the drive the run found the destination on, for the next run's
            // check.
            if (!bRestore && state.nRunMode != RUN_MODE_VERIFY && i < listOrigin.size() &&
                listOrigin[i] != nullptr) {
                listOrigin[i]->tmLast = tmNow;
                listOrigin[i]->strToDrive = state.lists.listRunCondition[i]->strToDrive;
            }
        }
        if (pObserver) {
            pObserver->OnEnd(nRunIndex);
        }
        return 0;
    case RUN_ASK_DRIVE:
        // The worker waits in this call: what it set is stable until the reply.
        return pObserver ? pObserver->OnAskDrive(nRunIndex, state.driveAsked) : IDNO;
    case RUN_ASK_SYNC: {
        // With no observer to ask, the answer is to stop, so nothing is removed unasked.
        const int nAnswer = pObserver ? pObserver->OnAskSync(nRunIndex) : IDCANCEL;
        if (nAnswer == IDCANCEL) {
            bCancelled = true;
        }
        return nAnswer;
    }
    default:
        return 0;
    }
}

std::vector<LogNode> CRunController::GetLogTree(int nMode, bool bAborted) const {
    return BuildLogTree(state.lists, nMode, bAborted);
}
