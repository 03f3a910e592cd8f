#pragma once

#include "engine/Worker.h"
#include "platform/InstanceLock.h"
#include "platform/RunLogFiles.h"
#include "run/RunController.h"
#include "ui/rules/DesktopRules.h"
#include "ui/rules/MainState.h"
#include "ui/rules/RunControlRules.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <string>

class CConditionListCtrl;
class QFileSystemWatcher;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QListWidget;
class QMenu;
class QProgressBar;
class QPushButton;
class QSizeGrip;
class QTimer;

// The program's main window (template 102): the groups panel, the run controls and the
// condition list. Every condition, group, history and option is in its CMainState, which it
// loads from the settings file when it is built and saves when it closes; the controls show
// what the state holds.
class CMainDlg : public QDialog, private IRunObserver {
    Q_OBJECT

public:
    // System menu command of the version box.
    static constexpr int IDM_ABOUTBOX = 0x0010;
    // The outer window never gets smaller than this.
    static constexpr int MIN_WIDTH = MAIN_MIN_WIDTH;
    static constexpr int MIN_HEIGHT = MAIN_MIN_HEIGHT;

    // Builds the window and loads strPath; the window is placed but not shown.
    explicit CMainDlg(std::string strPath, QWidget* parent = nullptr);
    ~CMainDlg() override;

    // Everything the window shows: the settings, the groups and the run items.
    CMainState& GetState() { return state; }
    const CMainState& GetState() const { return state; }
    // Shows what the state holds now (after a change made to it from outside the window): the
    // groups list with its selected entry, and the conditions of that entry.
    void ShowState();

    const std::string& GetIniPath() const { return strIniPath; }

    // Seconds since 1970 for tmLast; tests set a fixed clock.
    void SetClock(std::function<std::int64_t()> clock);
    std::int64_t GetCurrentTime() const;

    // Command availability: mode -1 takes the mode from the selection count, 0 to 2 are idle
    // modes, 3 is a run in progress.
    void GetCommandState(int nMode, bool& bIdle, bool& bSome, bool& bOne) const;
    void UpdateControls(int nMode);
    void UpdateGroupButtons();
    // The run button's caption by the Shift key's state now: "内容(&C)" while it is down.
    void UpdateRunButtonText();

    // The system menu and its commands (IDM_ABOUTBOX shows the version box).
    QMenu* GetSystemMenu() const { return menuSystem; }
    void OnSysCommand(int nId);

    // The rectangle the settings file stores: the outer window in screen pixels.
    QRect GetWindowRect() const;

    // Whether the save at shut-down failed (its message was shown), and whether the file
    // could not be read at start (it is then left as it is).
    bool SaveFailed() const { return bSaveFailed; }
    bool LoadFailed() const { return bLoadFailed; }

    // Ends the window from outside (SIGTERM, SIGHUP, the desktop's logout): open dialogs are
    // closed, a run in progress is aborted, and the settings are saved as on Exit.
    void OnEndSession();
    bool IsEndingSession() const { return bEndingSession; }
    // Brings the window, or the dialog it is waiting for, to the front (a second start asks).
    void BringToFront();

    // The end of a run longer than nMs while the window is out of sight posts a desktop
    // notification on the bus at this address (tests hand in their own; empty: the session bus).
    void SetLongRunMs(std::int64_t nMs) { nLongRunMs = nMs; }
    void SetNotifyBus(QString strBus) { strNotifyBus = std::move(strBus); }
    // Posts the notification for a run that has just ended, when the rule asks for one.
    void NotifyRunEnd();

public slots:
    void OnOK();            // 1, with Shift the settings file is deleted first
    void OnDefaultButton(); // 1000, takes Enter
    void OnHelp();          // 1017

    // Run control
public:
    // True while a worker runs; the window then neither closes nor takes commands.
    bool IsRunInProgress() const;
    // The run shared with the worker: run lists, mode, counters and the abort flag.
    RunState& GetRunState() { return pController->GetRunState(); }
    // Handles one message of the worker, on the window's thread; the worker waits meanwhile.
    long OnRunMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam);

    // How long an abort waits for the worker before it says so (the worker normally ends
    // within a fraction of a second).
    int GetAbortTimeout() const { return nAbortTimeoutMs; }
    void SetAbortTimeout(int nMs) { nAbortTimeoutMs = nMs; }
    // Each run (not a plan) leaves its log file in this folder, as quillfen-run's do; tests hand
    // in their own.
    void SetLogFolder(std::string strFolder) { strLogFolder = std::move(strFolder); }
public slots:
    void OnExecute(); // 1010, menu 2100
    void OnRestore(); // 1047, menu 2101
    void OnAbort();   // 1011
    void OnOption();  // 1020
    void OnLog();     // 1019
    // Menu 2107: the selected conditions run in verify mode (nothing is changed), then the
    // log shows what was found.
    void OnVerifyContents();

private:
    // Creates the objects shared with the worker (initialisation step 4) and frees them and
    // the last run's lists at shut-down.
    void InitRunControl();
    void ShutdownRunControl();
    bool BuildRunList(const RestoreOptions* pRestore);
    void BeginRun();
    void EndRun();
    void OnRunDone();
    void OnWorkerFinished(std::uint64_t nWorker);
    void OnTimer();
    void SetStatusText(const std::string& text);

    // The controller's events, on the window's thread while the worker waits.
    void OnBegin(int nIndex) override;
    void OnVerify(bool bSyncPhase) override;
    void OnProcess(bool bSyncPhase, std::int64_t nUnits) override;
    void OnCompare(std::int64_t nUnits) override;
    int OnAskSync(int nIndex) override;
    int OnAskDrive(int nIndex, const VolumeLookup& found) override;
    void OnEnd(int nIndex) override;
    void OnDone(int nErrorCount) override;

    int nAbortTimeoutMs = 30000;
    std::string strLogFolder = GetRunLogFolder();
    std::int64_t nLongRunMs = LONG_RUN_MS;
    QString strNotifyBus;
    std::unique_ptr<CRunController> pController;
    std::unique_ptr<IRunChannel> pChannel;
    std::uint64_t hWorkerThread = 0; // the worker of the current run; 0 when none
    // A worker that outlived an abort's wait; no run starts and no log opens until it ends.
    std::uint64_t hStaleWorker = 0;
    QTimer* timerProgress = nullptr;
    ProgressScale scaleProgress;
    bool bRunning = false;
    bool bAborting = false;
    bool bFreeRunListsAtEnd = false;
    // Writes the log file of the run that has just ended, from the trees no thread touches now.
    void WriteRunLog();
    // A run of this window has ended: the log view shows it, and no longer offers the latest
    // log file instead.
    bool bRunLogged = false;
    // End of run control

    // Editing and groups
public:
    // Opens the condition dialog for list item nItem, or for a new condition with -1.
    void EditCondition(int nItem);
    // Refills the condition view with the conditions of the selected group.
    void ShowGroupConditions();
    // Puts the selected conditions into group k; 0 takes them out of every group.
    void OnGroupAssign(int k);
    // A command of the context menu (2100 to 2106, 2200 + k).
    void OnMenuCommand(int nCommand);
    // The context menu for the selection and groups of this moment; nullptr during a run.
    QMenu* CreateContextMenu();

public slots:
    void OnEdit();           // 1012
    void OnNew();            // 1013
    void OnDelete();         // 1014
    void OnUp();             // 1015
    void OnDown();           // 1016
    void OnGroupSelChange(); // 1001
    void OnGroupAdd();       // 1002
    void OnGroupRename();    // 1003
    void OnGroupDelete();    // 1004
    void OnGroupUp();        // 1005
    void OnGroupDown();      // 1006
    void OnGroupSort();      // 1007
    // A right click in the list at globalPos (screen coordinates).
    void OnContextMenu(const QPoint& globalPos);
    // A double click in the list; nItem is the row or -1.
    void OnListDoubleClick(int nItem);
    // Local files dropped onto the window.
    void OnDropFiles(const QStringList& paths);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Fills the groups list from the state and selects its entry.
    void FillGroupList();
    // The selected group changes places with entry nTo next to it.
    void MoveSelectedGroup(int nTo);
    // End of editing and groups

    // The settings file shared with quillfen-run. The window holds the file's lock only while
    // it runs conditions and while it writes the file, so a scheduled run goes ahead beside an
    // idle window; the stamps such a run writes are shown at once and kept by the window's
    // save.
public:
    // Takes the stamps written into the settings file since it was read (a scheduled run's)
    // and repaints the list; done when the window is activated and when the file changes.
    void ReloadStamps();
    // The window has been closed and waits, hidden, for a scheduled run to release the
    // settings file before it saves and ends; a second start brings it back instead.
    bool IsSavePending() const { return bSavePending; }

private:
    // Takes the settings lock for a run (bRestoreRun: a restore); false, after saying so,
    // while another run holds it.
    bool LockSettingsForRun(bool bRestoreRun);
    void UnlockSettingsAfterRun();
    // Takes the settings lock for the save at exit; false while another holds it.
    bool LockSettingsForSave();
    void WatchSettingsFile();
    void OnSettingsFileChanged();
    void OnSavePendingTimer();
    void CancelPendingSave();

    std::unique_ptr<CInstanceLock> pSettingsLock;
    QFileSystemWatcher* watcherSettings = nullptr;
    QTimer* timerReload = nullptr;
    QTimer* timerSavePending = nullptr;
    bool bSavePending = false;
    int nPendingResult = 0;
    bool bCleanSave = false; // exit with Shift: the file is written afresh
    // End of the shared settings file

public:
    void done(int r) override;
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void OnInitDialog();
    void ConnectCommands();
    void ApplyPlacement();
    FrameExtent GetFrameExtent() const;
    void ApplyMinimumSize();
    void ApplyPlacedRect();
    // Applies the placed outer rectangle once the window manager's frame is known.
    void ApplyFrameGeometry();
    void LayoutControls();
    // What the settings file keeps of the window itself (rectangle, columns, groups), taken
    // while it is still shown.
    void CollectWindowState();
    void OnDestroy();

    CMainState state;
    std::string strIniPath;
    // Controls bound at construction.
    QListWidget* listGroup = nullptr;            // 1001
    QProgressBar* progressRun = nullptr;         // 1009
    CConditionListCtrl* viewCondition = nullptr; // 1018
    QSizeGrip* gripSize = nullptr;               // 2000
    // List view size minus client size, taken once; both are negative.
    int nListDx = 0;
    int nListDy = 0;
    QMenu* menuSystem = nullptr;
    WindowRect placedRect;   // the outer rectangle of the placement rule
    ClientSize sizeTemplate; // the template as built: the least the inside shows
    bool bPlacedFrame = false;
    bool bDestroyed = false;
    bool bEndingSession = false;
    QElapsedTimer runClock; // since the start of the current run
    bool bSaveFailed = false;
    bool bLoadFailed = false;
};
