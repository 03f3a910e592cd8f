#include "ui/qt/MainDlg.h"

#include "engine/LogTree.h"
#include "ui/qt/ConditionListCtrl.h"
#include "ui/qt/DialogBuilder.h"
#include "ui/qt/KeyState.h"
#include "ui/qt/LogDlg.h"
#include "ui/qt/MessageBox.h"
#include "ui/qt/OptionDlg.h"
#include "ui/qt/RestoreDlg.h"
#include "ui/rules/MainWindowRules.h"
#include "ui/rules/OptionDlgRules.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QThread>
#include <QTimer>

#include <new>

// Run control of the main window: execute, restore, abort, the option settings and the log.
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
    pRunState = std::make_unique<RunState>();
    pChannel = std::make_unique<CWindowRunChannel>(this, pRunState.get());
    timerProgress = new QTimer(this);
    timerProgress->setInterval(kProgressTimerMs);
    connect(timerProgress, &QTimer::timeout, this, &CMainDlg::OnTimer);
}

void CMainDlg::ShutdownRunControl() {
    if (!pRunState) {
        return;
    }
    timerProgress->stop();
    // Only a worker that outlived an abort can still be here; give it the abort's time again.
    QPointer<QThread> workers[2] = {hWorkerThread, pStaleWorker};
    pRunState->Abort();
    for (QPointer<QThread>& worker : workers) {
        if (worker && !worker->wait(static_cast<unsigned long>(nAbortTimeoutMs))) {
            // It still uses the run lists and the channel: leave them to it rather than free
            // them under it. The process is ending anyway.
            (void)pRunState.release();
            (void)pChannel.release();
            return;
        }
    }
    FreeRunLists(pRunState->lists);
}

void CMainDlg::SetStatusText(const std::string& text) {
    if (auto* status = FindControl<QLabel>(this, 1008)) {
        status->setText(QString::fromStdString(text));
    }
}

bool CMainDlg::BuildRunList(const RestoreOptions* pRestore) {
    CRunLists& lists = pRunState->lists;
    try {
        const std::vector<int> selected = viewCondition->GetSelectedItems();
        pRunItems.clear();
        pRunItems.reserve(selected.size());
        FreeRunLists(lists);
        for (const int nItem : selected) {
            const BackupCondition* pCondition = viewCondition->GetItemData(nItem);
            if (!pCondition) {
                continue;
            }
            BackupCondition* pCopy = lists.Add(*pCondition);
            pRunItems.push_back(nItem);
            if (pRestore) {
                AdjustRestoreCopy(*pCopy, *pRestore);
            }
        }
    } catch (const std::bad_alloc&) {
        AfxMessageBox(this, QString::fromUtf8(kNoMemory), MB_ICONERROR);
        return false;
    }
    return true;
}

void CMainDlg::BeginRun() {
    UpdateControls(MODE_RUNNING);
    progressRun->setValue(0);
    nRunIndex = -1;
    bAborted = 0;
    RunState& state = *pRunState;
    state.context.bTrushSync = settings.bTrushSync;
    state.context.bTrushRenew = settings.bTrushRenew;
    state.bRunSyncWarn = settings.bSyncWarn;
    state.Start();
    runClock.start();
    bRunning = true;
    bRunDone = false;

    RunState* pState = pRunState.get();
    IRunChannel* pLine = pChannel.get();
    QThread* thread = QThread::create([pState, pLine] { BackupThreadProc(*pState, *pLine); });
    hWorkerThread = thread;
    connect(thread, &QThread::finished, this, [this, thread] { OnWorkerFinished(thread); });
    thread->start();
}

void CMainDlg::OnExecute() {
    if (pStaleWorker) {
        return;
    }
    RunState& state = *pRunState;
    // The plan view's 実行 comes back here while the plan's run is still open.
    const bool bPlanned = bRunning && state.nRunMode == RUN_MODE_PLANNED;
    if (bRunning && !bPlanned) {
        return;
    }
    if (!bPlanned) {
        if (viewCondition->GetSelectedCount() <= 0) {
            return;
        }
        if (!BuildRunList(nullptr)) {
            return;
        }
        state.nRunMode =
            CurrentModifiers().testFlag(Qt::ShiftModifier) ? RUN_MODE_PLAN : RUN_MODE_NORMAL;
        bRestore = 0;
    }
    // A planned run keeps the run lists, the run items and the kind of its plan.
    BeginRun();
}

void CMainDlg::OnRestore() {
    if (pStaleWorker || bRunning || viewCondition->GetSelectedCount() <= 0) {
        return;
    }
    CRestoreDlg dlg(this);
    if (dlg.DoModal() != IDOK) {
        return;
    }
    const RestoreOptions options{dlg.bUseTarget, dlg.bUseExclude, dlg.bUseSync};
    if (!BuildRunList(&options)) {
        return;
    }
    pRunState->nRunMode = dlg.bConfirm ? RUN_MODE_PLAN : RUN_MODE_NORMAL;
    bRestore = 1;
    BeginRun();
}

void CMainDlg::EndRun() {
    pRunItems.clear();
    bRunning = false;
    bRunDone = false;
    UpdateControls(MODE_FROM_SELECTION);
    progressRun->setValue(0);
    viewCondition->SetRunningItem(-1);
    pRunState->nRunMode = 0;
}

void CMainDlg::OnAbort() {
    if (!bRunning || bAborting) {
        return;
    }
    bAborting = true;
    RunState& state = *pRunState;
    state.Abort();
    timerProgress->stop();

    // Wait for the worker, handling its pending call meanwhile (OnRunMessage answers it at
    // once during an abort); user input waits until the window is idle again.
    QPointer<QThread> thread = hWorkerThread;
    QElapsedTimer elapsed;
    elapsed.start();
    while (thread && !thread->isFinished() && elapsed.elapsed() < nAbortTimeoutMs) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (thread) {
            thread->wait(10);
        }
    }
    if (thread && !thread->isFinished()) {
        AfxMessageBox(this, QString::fromUtf8(kWorkerNotEnded), MB_ICONERROR);
        if (thread && !thread->isFinished()) {
            // It may still use the run lists: they go only once it has ended.
            pStaleWorker = thread;
            bFreeRunListsAtEnd = state.nRunMode == RUN_MODE_PLAN;
        }
    }
    hWorkerThread = nullptr;
    bAborted = 1;
    bAborting = false;
    const int nRunMode = state.nRunMode;
    EndRun();
    SetStatusText(kStatusAborted);
    if (nRunMode == RUN_MODE_PLAN && !bFreeRunListsAtEnd) {
        FreeRunLists(state.lists);
    }
}

void CMainDlg::OnWorkerFinished(QThread* thread) {
    thread->deleteLater();
    if (thread == pStaleWorker) {
        pStaleWorker = nullptr;
        if (bFreeRunListsAtEnd) {
            bFreeRunListsAtEnd = false;
            FreeRunLists(pRunState->lists);
        }
        return;
    }
    // An abort that is waiting for this worker finishes the run itself.
    if (thread != hWorkerThread || bAborting) {
        return;
    }
    hWorkerThread = nullptr;
    // A worker that stopped without WM_RUN_DONE (memory ran out, or the question was
    // cancelled) leaves the window running until the abort command.
    if (bRunDone) {
        OnRunDone();
    }
}

long CMainDlg::OnRunMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
    // A run being aborted takes no more messages; IDCANCEL stops a waiting question.
    if (!bRunning || bAborting) {
        return IDCANCEL;
    }
    switch (msg) {
    case WM_RUN_NOTIFY:
        return OnRunNotify(wParam);
    case WM_RUN_DONE:
        // The rest waits until the worker has ended: the plan view then shows trees that no
        // thread touches, and its 実行 starts the next worker after this one.
        bRunDone = true;
        timerProgress->stop();
        return 0;
    case WM_RUN_VERIFY:
        SetStatusText(VerifyStatusText(wParam == RUN_PHASE_SYNC));
        progressRun->setValue(0);
        return 0;
    case WM_RUN_PROCESS:
        SetStatusText(ProcessStatusText(wParam == RUN_PHASE_SYNC));
        pRunState->nProgress.store(0);
        scaleProgress = ScaleProgressRange(lParam);
        progressRun->setRange(0, scaleProgress.nMax);
        timerProgress->start(kProgressTimerMs);
        return 0;
    default:
        return 0;
    }
}

long CMainDlg::OnRunNotify(std::uintptr_t wParam) {
    switch (wParam) {
    case RUN_BEGIN:
        ++nRunIndex;
        if (nRunIndex >= 0 && nRunIndex < static_cast<int>(pRunItems.size())) {
            viewCondition->SetRunningItem(pRunItems[static_cast<std::size_t>(nRunIndex)]);
        }
        return 0;
    case RUN_END:
        if (!bRestore && nRunIndex >= 0 && nRunIndex < static_cast<int>(pRunItems.size())) {
            // The record in the list, not the run's copy.
            if (BackupCondition* pCondition =
                    viewCondition->GetItemData(pRunItems[static_cast<std::size_t>(nRunIndex)])) {
                pCondition->tmLast = GetCurrentTime();
                // The drive the run found the destination on, for the next run's check.
                const auto nRun = static_cast<std::size_t>(nRunIndex);
                if (nRun < pRunState->lists.GetCount()) {
                    pCondition->strToDrive = pRunState->lists.listRunCondition[nRun]->strToDrive;
                }
            }
            viewCondition->viewport()->repaint();
        }
        return 0;
    case RUN_ASK_SYNC: {
        const int nAnswer = AfxMessageBox(this, QString::fromUtf8(kSyncQuestion), MB_YESNOCANCEL);
        if (nAnswer == IDCANCEL) {
            // The worker stops without WM_RUN_DONE; the abort then ends the run.
            QMetaObject::invokeMethod(this, &CMainDlg::OnAbort, Qt::QueuedConnection);
        }
        return nAnswer;
    }
    default:
        return 0;
    }
}

void CMainDlg::OnRunDone() {
    RunState& state = *pRunState;
    timerProgress->stop();
    if (state.nRunMode == RUN_MODE_PLAN) {
        CLogDlg dlg(this);
        dlg.pRunLists = &state.lists;
        dlg.bAborted = bAborted;
        dlg.nMode = LOG_MODE_PLAN;
        if (dlg.DoModal() == IDOK) {
            state.nRunMode = RUN_MODE_PLANNED;
            OnExecute();
            return;
        }
        SetStatusText(kStatusAborted);
        FreeRunLists(state.lists);
    } else {
        SetStatusText(DoneStatusText(state.nErrorCount.load(), bRestore != 0));
        NotifyRunEnd();
    }
    EndRun();
}

void CMainDlg::OnTimer() {
    progressRun->setValue(ScaleProgressValue(scaleProgress, pRunState->nProgress.load()));
}

void CMainDlg::OnOption() {
    if (bRunning) {
        return;
    }
    COptionDlg dlg(this);
    const OptionDlgValues values = OptionDlgValuesFrom(settings);
    dlg.bTrushSync = values.bTrushSync;
    dlg.bTrushRenew = values.bTrushRenew;
    dlg.bSyncWarn = values.bSyncWarn;
    dlg.bSortNoGroup = values.bSortNoGroup;
    dlg.bNoHideMain = values.bNoHideMain;
    dlg.bShowOptionColumn = values.bShowOptionColumn;
    dlg.nDateMode = values.nDateMode;
    if (dlg.DoModal() != IDOK) {
        return;
    }
    const OptionDlgValues chosen{dlg.bTrushSync,   dlg.bTrushRenew, dlg.bSyncWarn,
                                 dlg.bSortNoGroup, dlg.bNoHideMain, dlg.bShowOptionColumn,
                                 dlg.nDateMode};
    ApplyOptionDlgValues(chosen, settings);
    viewCondition->SetDisplayModes(settings.nOptionMode, settings.nDateMode);
}

void CMainDlg::OnLog() {
    // A worker that outlived its abort may still write into the trees.
    if (bRunning || pStaleWorker) {
        return;
    }
    CLogDlg dlg(this);
    dlg.pRunLists = &pRunState->lists;
    dlg.bAborted = bAborted;
    dlg.nMode = pRunState->nRunMode;
    dlg.DoModal();
}
