#include "ui/qt/MainDlg.h"

#include "platform/Paths.h"
#include "ui/qt/ConditionListCtrl.h"
#include "ui/qt/MessageBox.h"
#include "ui/qt/WindowLanguage.h"
#include "ui/rules/WindowTexts.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

// The settings file as the window shares it with quillfen-run. A scheduled run takes the
// file's lock for its run and the stamps it writes at the end; the window takes it for its own
// runs and for its save, and not while it is idle. Stamps are matched to conditions by their
// identity in the file (BackupCondition::idInFile), so the window's edits meanwhile do not
// mislead them, and the window's save keeps a later stamp it finds in the file.

namespace {

// Changes of the folder come in bursts (a temporary file, then its rename): read once after.
constexpr int kReloadDelayMs = 200;
// How often a window that waits to save looks at the lock again.
constexpr int kSavePendingMs = 100;

} // namespace

void CMainDlg::WatchSettingsFile() {
    timerReload = new QTimer(this);
    timerReload->setSingleShot(true);
    timerReload->setInterval(kReloadDelayMs);
    connect(timerReload, &QTimer::timeout, this, &CMainDlg::ReloadStamps);
    timerSavePending = new QTimer(this);
    timerSavePending->setInterval(kSavePendingMs);
    connect(timerSavePending, &QTimer::timeout, this, &CMainDlg::OnSavePendingTimer);
    if (bLoadFailed) {
        return; // nothing of the file is shown
    }
    watcherSettings = new QFileSystemWatcher(this);
    // The file is replaced by a rename, which its folder sees (the folder of the file a
    // symlink leads to, too); the file itself is watched for a change in place.
    const QString file = QString::fromStdString(strIniPath);
    QStringList paths{QString::fromStdString(GetParentPath(strIniPath))};
    const QString real = QFileInfo(file).canonicalFilePath();
    if (!real.isEmpty() && QFileInfo(real).absolutePath() != paths.front()) {
        paths.push_back(QFileInfo(real).absolutePath());
    }
    if (QFileInfo::exists(file)) {
        paths.push_back(file);
    }
    watcherSettings->addPaths(paths);
    connect(watcherSettings, &QFileSystemWatcher::fileChanged, this,
            &CMainDlg::OnSettingsFileChanged);
    connect(watcherSettings, &QFileSystemWatcher::directoryChanged, this,
            &CMainDlg::OnSettingsFileChanged);
}

void CMainDlg::OnSettingsFileChanged() {
    // After a replace the watch is left on the old file: watch the one at the path now.
    const QString file = QString::fromStdString(strIniPath);
    if (!watcherSettings->files().contains(file) && QFileInfo::exists(file)) {
        watcherSettings->addPath(file);
    }
    timerReload->start();
}

void CMainDlg::ReloadStamps() {
    if (bLoadFailed || bDestroyed || bSavePending) {
        return;
    }
    // A file that cannot be read now keeps what is shown; the save says why, if it fails too.
    if (state.ReadNewerStamps(strIniPath)) {
        viewCondition->viewport()->update();
    }
}

bool CMainDlg::LockSettingsForRun(bool bRestoreRun) {
    if (pSettingsLock->IsHeld() || pSettingsLock->Acquire(CInstanceLock::Kind::Window)) {
        return true;
    }
    if (pSettingsLock->GetHolder() == CInstanceLock::Kind::None) {
        // The lock file cannot be made (a folder this user may only read): run unguarded
        // rather than not at all.
        return true;
    }
    const char* holder = pSettingsLock->GetHolder() == CInstanceLock::Kind::Window
                             ? kTextHolderWindow
                             : kTextHolderRunner;
    const char* what = bRestoreRun ? kTextWhatRestore : kTextWhatBackup;
    AfxMessageBox(this, WindowText(kTextSettingsBusy).arg(WindowText(holder), WindowText(what)),
                  MB_OK | MB_ICONINFORMATION);
    return false;
}

void CMainDlg::UnlockSettingsAfterRun() {
    // A worker that outlived its abort may still write: the lock goes once it has ended.
    if (hStaleWorker == 0 && !bRunning) {
        pSettingsLock->Release();
    }
}

bool CMainDlg::LockSettingsForSave() {
    if (bLoadFailed && !bCleanSave) {
        return true; // nothing is written
    }
    // The file's lock, or none at all where it cannot be made: save unguarded then.
    return pSettingsLock->IsHeld() || pSettingsLock->Acquire(CInstanceLock::Kind::Window) ||
           pSettingsLock->GetHolder() == CInstanceLock::Kind::None;
}

void CMainDlg::OnSavePendingTimer() {
    if (!bSavePending || !LockSettingsForSave()) {
        return;
    }
    timerSavePending->stop();
    bSavePending = false;
    // The stamps the run has just written are in the file now, and the save keeps them.
    OnDestroy();
    QDialog::done(nPendingResult);
}

void CMainDlg::CancelPendingSave() {
    timerSavePending->stop();
    bSavePending = false;
    bCleanSave = false;
    show();
    ReloadStamps();
}
