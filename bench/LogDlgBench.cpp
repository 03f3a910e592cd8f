// Times the log view opening on a large run: the tree is built from the run lists and shown
// (first paint included), then closed. Run under QT_QPA_PLATFORM=offscreen or a display.
//
//   LogDlgBench [folders] [files per folder]     (default 1000 x 100: 101,000 items)

#include "engine/Worker.h"
#include "ui/qt/LogDlg.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

int CountItems(const QTreeWidgetItem* item) {
    int n = 1;
    for (int i = 0; i < item->childCount(); ++i) {
        n += CountItems(item->child(i));
    }
    return n;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int nFolders = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int nFiles = argc > 2 ? std::atoi(argv[2]) : 100;

    CRunLists lists;
    BackupCondition condition;
    condition.strName = "bench";
    lists.Add(condition);
    CFolderTree& root = *lists.listRunSource[0];
    root.strPath = "/src";
    for (int f = nFolders - 1; f >= 0; --f) {
        CFolderTree& sub = *root.AddEntry("folder" + std::to_string(f), true).pSubTree;
        for (int i = nFiles - 1; i >= 0; --i) {
            sub.AddEntry("file" + std::to_string(i) + ".txt").nFlags = FE_COPY | FE_COPIED;
        }
        sub.nWork = 8 * nFiles;
        root.nWork += sub.nWork;
    }

    CLogDlg dlg;
    dlg.pRunLists = &lists;
    QElapsedTimer timer;
    qint64 nShownMs = 0;
    QTimer::singleShot(0, &dlg, [&] {
        nShownMs = timer.elapsed();
        dlg.reject();
    });
    timer.start();
    dlg.DoModal();
    int nItems = 0;
    for (int i = 0; i < dlg.GetTree()->topLevelItemCount(); ++i) {
        nItems += CountItems(dlg.GetTree()->topLevelItem(i));
    }
    std::printf("log view: %d items shown in %lld ms\n", nItems, static_cast<long long>(nShownMs));
    return 0;
}
