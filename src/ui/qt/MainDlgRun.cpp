#include "platform/Translation.h"
#include "ui/qt/MainDlg.h"

#include "engine/LogTree.h"
#include "ui/qt/ConditionListCtrl.h"
#include "ui/qt/DialogBuilder.h"
#include "ui/qt/KeyState.h"
#include "ui/qt/LogDlg.h"
#include "ui/qt/MessageBox.h"
#include "ui/qt/OptionDlg.h"
#include "ui/qt/RestoreDlg.h"
#include "ui/qt/WindowLanguage.h"
#include "ui/rules/ControlIds.h"
#include "ui/rules/MainWindowRules.h"
#include "ui/rules/OptionDlgRules.h"
#include "ui/rules/WindowTexts.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include <new>

// Run control of the main window: execute, restore, abort, the option settings and the log.
// The run itself (run lists, options, worker, the worker's messages, tmLast) belongs to
// CRunController; the window turns its events into the status text, the progress bar and the
// running row.
//
// The worker talks to the window only through CWindowRunChannel: each message is a blocking
// call onto the window's thread, so the worker waits while a handler runs. The abort command
// never waits for the worker without handling those calls, so a worker that is waiting in one
// at that moment is answered at once and then stops at its next abort test.

namespace {

class CWindowRunChannel : public IRunChannel {
public:
    CWindowRunChannel(CMainDlg* pWindow, const RunState* pState) : window(pWindow), state(pState) {}

    long Send(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override {
        // After an abort nothing more reaches the window: the worker is stopping, and the
        // window may already be handling another run or be gone.
        if (state->IsAborted()) {
            return IDCANCEL;
        }
        long nReply = IDCANCEL;
        QMetaObject::invokeMethod(
            window, [&] { nReply = window->OnRunMessage(msg, wParam, lParam); },
            Qt::BlockingQueuedConnection);
        return nReply;
    }

private:
    CMainDlg* window;
    const RunState* state;
};

constexpr int kProgressTimerMs = 100;

} // namespace

bool CMainDlg::IsRunInProgress() const {
    return bRunning;
}

void CMainDlg::InitRunControl() {
    pController = std::make_unique<CRunController>(static_cast<IRunObserver*>(this));
    pChannel = std::make_unique<CWindowRunChannel>(this, &pController->GetRunState());
    timerProgress = new QTimer(this);
    timerProgress->setInterval(kProgressTimerMs);
    connect(timerProgress, &QTimer::timeout, this, &CMainDlg::OnTimer);
}

void CMainDlg::ShutdownRunControl() {
    if (!pController) {
        return;
    }
    timerProgress->stop();
    // Only a worker that outlived an abort can still be here; give it the abort's time again.
    pController->Abort();
    if (!pController->WaitForWorker(nAbortTimeoutMs)) {
        // It still uses the run lists and the channel: leave them to it rather than free
        // them under it. The process is ending anyway.
        pController->IgnoreWorkerEnd();
        (void)pController.release();
        (void)pChannel.release();
        return;
    }
    pController->FreeRunLists();
}

void CMainDlg::SetStatusText(const std::string& text) {
    if (auto* status = FindControl<QLabel>(this, IDC_STATUS)) {
        status->setText(QString::fromStdString(text));
    }
}

bool CMainDlg::BuildRunList(const RestoreOptions* pRestore) {
    std::vector<BackupCondition*> records;
    bool bBuilt = false;
    try {
        const std::vector<int> selected = viewCondition->GetSelectedItems();
        std::vector<int> items;
        items.reserve(selected.size());
        records.reserve(selected.size());
        for (const int nItem : selected) {
            if (BackupCondition* pCondition = viewCondition->GetItemData(nItem)) {
                records.push_back(pCondition);
                items.push_back(nItem);
            }
        }
        state.SetRunItems(std::move(items));
        bBuilt = pController->BuildRunList(records, pRestore);
    } catch (const std::bad_alloc&) {
        bBuilt = false;
    }
    if (!bBuilt) {
        AfxMessageBox(this, QString::fromUtf8(Tr(kNoMemory)), MB_ICONERROR);
    }
    return bBuilt;
}

void CMainDlg::BeginRun() {
    UpdateControls(MODE_RUNNING);
    progressRun->setValue(0);
    state.StartRun();
    pController->Prepare(state.GetSettings());
    runClock.start();
    bRunning = true;

    hWorkerThread = pController->StartWorker(*pChannel, [this](std::uint64_t nWorker) {
        QMetaObject::invokeMethod(
            this, [this, nWorker] { OnWorkerFinished(nWorker); }, Qt::QueuedConnection);
    });
}

void CMainDlg::OnExecute() {
    if (hStaleWorker != 0) {
        return;
    }
    // The plan view's 実行 comes back here while the plan's run is still open.
    const bool bPlanned = bRunning && pController->GetRunMode() == RUN_MODE_PLANNED;
    if (bRunning && !bPlanned) {
        return;
    }
    if (!bPlanned) {
        if (viewCondition->GetSelectedCount() <= 0 || !LockSettingsForRun(false)) {
            return;
        }
        if (!BuildRunList(nullptr)) {
            UnlockSettingsAfterRun();
            return;
        }
        pController->SetRunMode(CurrentModifiers().testFlag(Qt::ShiftModifier) ? RUN_MODE_PLAN
                                                                               : RUN_MODE_NORMAL);
        state.SetRestoreRun(false);
    }
    // A planned run keeps the run lists, the run items and the kind of its plan.
    BeginRun();
}

void CMainDlg::OnRestore() {
    if (hStaleWorker != 0 || bRunning || viewCondition->GetSelectedCount() <= 0 ||
        !LockSettingsForRun(true)) {
        return;
    }
    CRestoreDlg dlg(this);
    std::vector<const BackupCondition*> conditions;
    for (const int nItem : viewCondition->GetSelectedItems()) {
        if (const BackupCondition* pCondition = viewCondition->GetItemData(nItem)) {
            conditions.push_back(pCondition);
        }
    }
    dlg.SetConditions(state.GetSettings().strVersionsFolder, conditions);
    if (dlg.DoModal() != IDOK) {
        UnlockSettingsAfterRun();
        return;
    }
    const RestoreOptions options{dlg.bUseTarget, dlg.bUseExclude, dlg.bUseSync, dlg.tmAsOf};
    if (!BuildRunList(&options)) {
        UnlockSettingsAfterRun();
        return;
    }
    pController->SetRunMode(dlg.bConfirm ? RUN_MODE_PLAN : RUN_MODE_NORMAL);
    state.SetRestoreRun(true);
    BeginRun();
}

void CMainDlg::OnVerifyContents() {
    if (hStaleWorker != 0 || bRunning || viewCondition->GetSelectedCount() <= 0) {
        return;
    }
    if (!BuildRunList(nullptr)) {
        return;
    }
    pController->SetRunMode(RUN_MODE_VERIFY);
    state.SetRestoreRun(false);
    BeginRun();
}

void CMainDlg::EndRun() {
    state.EndRun();
    bRunning = false;
    UpdateControls(MODE_FROM_SELECTION);
    progressRun->setValue(0);
    viewCondition->SetRunningItem(-1);
    pController->SetRunMode(0);
    UnlockSettingsAfterRun();
}

void CMainDlg::OnAbort() {
    if (!bRunning || bAborting) {
        return;
    }
    bAborting = true;
    pController->Abort();
    timerProgress->stop();

    // Wait for the worker, handling its pending call meanwhile (OnRunMessage answers it at
    // once during an abort); user input waits until the window is idle again.
    QElapsedTimer elapsed;
    elapsed.start();
    while (pController->IsWorkerRunning() && elapsed.elapsed() < nAbortTimeoutMs) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        pController->WaitForWorker(10);
    }
    if (pController->IsWorkerRunning()) {
        AfxMessageBox(this, WindowText(kWorkerNotEnded), MB_ICONERROR);
        if (pController->IsWorkerRunning()) {
            // It may still use the run lists: they go only once it has ended.
            hStaleWorker = hWorkerThread;
            bFreeRunListsAtEnd = pController->GetRunMode() == RUN_MODE_PLAN;
        }
    }
    hWorkerThread = 0;
    state.SetAborted();
    bAborting = false;
    const int nRunMode = pController->GetRunMode();
    EndRun();
    SetStatusText(Tr(kTextAborted));
    if (nRunMode != RUN_MODE_PLAN && hStaleWorker == 0) {
        WriteRunLog(); // what was done before the abort; not while a worker may still write
    }
    if (nRunMode == RUN_MODE_PLAN && !bFreeRunListsAtEnd) {
        pController->FreeRunLists();
    }
}

void CMainDlg::OnWorkerFinished(std::uint64_t nWorker) {
    if (nWorker == hStaleWorker) {
        hStaleWorker = 0;
        if (bFreeRunListsAtEnd) {
            bFreeRunListsAtEnd = false;
            pController->FreeRunLists();
        }
        UnlockSettingsAfterRun();
        return;
    }
    // An abort that is waiting for this worker finishes the run itself.
    if (nWorker != hWorkerThread || bAborting) {
        return;
    }
    hWorkerThread = 0;
    // A worker that stopped without WM_RUN_DONE (memory ran out, or the question was
    // cancelled) leaves the window running until the abort command.
    if (pController->IsDone()) {
        OnRunDone();
    }
}

long CMainDlg::OnRunMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
    // A run being aborted takes no more messages; IDCANCEL stops a waiting question.
    if (!bRunning || bAborting) {
        return IDCANCEL;
    }
    return pController->OnRunMessage(msg, wParam, lParam);
}

void CMainDlg::OnBegin(int nIndex) {
    const int nItem = state.BeginRunItem(nIndex);
    if (nItem >= 0) {
        viewCondition->SetRunningItem(nItem);
    }
}

void CMainDlg::OnVerify(bool bSyncPhase) {
    SetStatusText(VerifyStatusText(bSyncPhase));
    progressRun->setValue(0);
}

void CMainDlg::OnProcess(bool bSyncPhase, std::int64_t nUnits) {
    SetStatusText(ProcessStatusText(bSyncPhase));
    scaleProgress = ScaleProgressRange(nUnits);
    progressRun->setRange(0, scaleProgress.nMax);
    timerProgress->start(kProgressTimerMs);
}

void CMainDlg::OnCompare(std::int64_t nUnits) {
    OnProcess(false, nUnits);
    SetStatusText(Tr(kStatusComparing));
}

int CMainDlg::OnAskSync(int) {
    const int nAnswer = AfxMessageBox(this, QString::fromUtf8(Tr(kSyncQuestion)), MB_YESNOCANCEL);
    if (nAnswer == IDCANCEL) {
        // The worker stops without WM_RUN_DONE; the abort then ends the run.
        QMetaObject::invokeMethod(this, &CMainDlg::OnAbort, Qt::QueuedConnection);
    }
    return nAnswer;
}

int CMainDlg::OnAskDrive(int nIndex, const VolumeLookup& found) {
    const CRunLists& lists = pController->GetRunLists();
    if (nIndex < 0 || static_cast<std::size_t>(nIndex) >= lists.GetCount()) {
        return IDNO;
    }
    const BackupCondition& c = *lists.listRunCondition[static_cast<std::size_t>(nIndex)];
    return AfxMessageBox(this, QString::fromStdString(DriveQuestionText(c.strTo, found.strLabel)),
                         MB_YESNO);
}

void CMainDlg::OnEnd(int nIndex) {
    // The controller has stamped the record in the list; show it.
    if (state.ShowsStampAtEnd(nIndex)) {
        viewCondition->viewport()->repaint();
    }
}

void CMainDlg::OnDone(int) {
    // The rest waits until the worker has ended: the plan view then shows trees that no
    // thread touches, and its 実行 starts the next worker after this one.
    timerProgress->stop();
}

void CMainDlg::OnRunDone() {
    RunState& run = pController->GetRunState();
    timerProgress->stop();
    if (run.nRunMode == RUN_MODE_PLAN) {
        CLogDlg dlg(this);
        dlg.pRunLists = &run.lists;
        dlg.bAborted = state.WasAborted() ? 1 : 0;
        dlg.nMode = LOG_MODE_PLAN;
        if (dlg.DoModal() == IDOK) {
            run.nRunMode = RUN_MODE_PLANNED;
            OnExecute();
            return;
        }
        SetStatusText(Tr(kTextAborted));
        pController->FreeRunLists();
    } else if (run.nRunMode == RUN_MODE_VERIFY) {
        // What was found is the point of the run: the log shows it at once.
        SetStatusText(VerifyDoneStatusText(run.nErrorCount.load()));
        NotifyRunEnd();
        EndRun();
        OnLog();
        return;
    } else {
        SetStatusText(DoneStatusText(run.nErrorCount.load(), state.IsRestoreRun()));
        WriteRunLog();
        NotifyRunEnd();
    }
    EndRun();
}

void CMainDlg::OnTimer() {
    progressRun->setValue(
        ScaleProgressValue(scaleProgress, pController->GetRunState().nProgress.load()));
}

void CMainDlg::OnOption() {
    if (bRunning) {
        return;
    }
    COptionDlg dlg(state.GetOptionValues(), this);
    if (dlg.DoModal() != IDOK) {
        return;
    }
    state.SetOptionValues(dlg.GetValues());
    const CSettings& settings = state.GetSettings();
    viewCondition->SetDisplayModes(settings.nOptionMode, settings.nDateMode);
}

void CMainDlg::OnLog() {
    // A worker that outlived its abort may still write into the trees.
    if (bRunning || hStaleWorker != 0) {
        return;
    }
    CLogDlg dlg(this);
    dlg.pRunLists = &pController->GetRunLists();
    dlg.bAborted = state.WasAborted() ? 1 : 0;
    dlg.nMode = pController->GetRunMode();
    if (!bRunLogged) {
        // Nothing ran here yet: what the last run did, the runner's at night perhaps.
        dlg.strLatestLogPath = FindLatestRunLog(strLogFolder);
    }
    dlg.DoModal();
}
