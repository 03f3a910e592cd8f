// How long the condition list takes to paint, to fit a column and to hit-test tool tips with
// the most conditions a user can create. Run by hand: ./ConditionListBench

#include "ui/qt/ConditionListCtrl.h"
#include "ui/qt/DialogBuilder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <memory>
#include <vector>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget host;
    // Set before the list is created, so that the child widget inherits this font.
    host.setFont(DialogFont(kTemplate102));
    host.resize(1200, 1000);
    auto* list = new CConditionListCtrl(&host);
    list->setGeometry(host.rect());
    list->SetupColumns(200, 400, 36, 100, 1, 2);

    // Owns the conditions, as InsertCondition gets a bare pointer; when the vector grows only the
    // unique_ptrs move, so those pointers stay valid.
    std::vector<std::unique_ptr<BackupCondition>> records;
    for (int i = 0; i < 256; ++i) {
        auto record = std::make_unique<BackupCondition>();
        record->strName = "バックアップ条件 " + std::to_string(i);
        record->tmLast = 1766200000 - i * 3600;
        record->strFrom = "/home/user/とても長いフォルダ名/" + std::to_string(i);
        record->strTo = "/mnt/backup/" + std::to_string(i);
        // The two flags together repeat every six rows: 0 has only bSync, 1 only bSubFolder, 3
        // both, 2 and 4 neither.
        record->bSubFolder = i % 2;
        record->bSync = i % 3 == 0;
        list->InsertCondition(i, record.get());
        records.push_back(std::move(record));
    }
    list->selectAll();
    host.show();
    // Handles the pending show and layout events now, so that they don't fall into the first
    // timing.
    QApplication::processEvents();

    constexpr int kRounds = 50;
    QImage image(list->viewport()->size(), QImage::Format_ARGB32);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kRounds; ++i) {
        // Made anew each round: an image takes one active painter at a time, and the destructor
        // ends this one.
        QPainter painter(&image);
        list->viewport()->render(&painter);
    }
    const double paint = static_cast<double>(timer.nsecsElapsed()) / 1e6 / kRounds;

    timer.restart();
    for (int i = 0; i < kRounds; ++i) {
        // Cycles through columns 0 to 3; in 50 rounds the first two are fitted 13 times, the
        // others 12.
        list->OnDividerDoubleClick(i % 4);
    }
    const double fit = static_cast<double>(timer.nsecsElapsed()) / 1e6 / kRounds;

    timer.restart();
    int nTips = 0;
    for (int y = 0; y < list->viewport()->height(); y += 3) {
        for (int x = 0; x < list->viewport()->width(); x += 50) {
            nTips += list->OnToolHitTest(QPoint(x, y)) > 0 ? 1 : 0;
        }
    }
    // The time of the whole sweep, not an average per round like the other two.
    const double hits = static_cast<double>(timer.nsecsElapsed()) / 1e6;

    std::printf("256 conditions: paint %.2f ms, divider fit %.2f ms, "
                "%d-point tool tip sweep %.2f ms (%d tips)\n",
                paint, fit,
                (list->viewport()->height() / 3 + 1) * (list->viewport()->width() / 50 + 1), hits,
                nTips);
    return 0;
}
