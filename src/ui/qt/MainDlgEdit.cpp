#include "ui/qt/MainDlg.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

// Editing of conditions and groups in the main window.

void CMainDlg::OnEdit() {}

void CMainDlg::OnNew() {}

void CMainDlg::OnDelete() {}

void CMainDlg::OnUp() {}

void CMainDlg::OnDown() {}

void CMainDlg::OnGroupSelChange() {}

void CMainDlg::OnGroupAdd() {}

void CMainDlg::OnGroupRename() {}

void CMainDlg::OnGroupDelete() {}

void CMainDlg::OnGroupUp() {}

void CMainDlg::OnGroupDown() {}

void CMainDlg::OnGroupSort() {}

void CMainDlg::OnContextMenu(const QPoint& globalPos) {
    (void)globalPos;
}

void CMainDlg::OnListDoubleClick(int nItem) {
    (void)nItem;
}

void CMainDlg::OnDropFiles(const QStringList& paths) {
    (void)paths;
}

void CMainDlg::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    }
}

void CMainDlg::dropEvent(QDropEvent* event) {
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile()) {
            paths << url.toLocalFile();
        }
    }
    if (!paths.isEmpty()) {
        event->acceptProposedAction();
        OnDropFiles(paths);
    }
}
