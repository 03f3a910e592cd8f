#include "ui/qt/MainDlg.h"

// Run control of the main window: execute, restore, abort, the option settings and the log.

bool CMainDlg::IsRunInProgress() const {
    return false;
}

void CMainDlg::InitRunControl() {}

void CMainDlg::ShutdownRunControl() {}

void CMainDlg::OnExecute() {}

void CMainDlg::OnRestore() {}

void CMainDlg::OnAbort() {}

void CMainDlg::OnOption() {}

void CMainDlg::OnLog() {}
