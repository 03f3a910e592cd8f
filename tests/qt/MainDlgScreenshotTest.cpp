// Pictures of the main window filled from a settings file, written into the build folder
// for a person to look at (run under Xvfb with QT_QPA_PLATFORM=xcb for the real platform).

#include "ui/qt/MainDlg.h"

#include "MainWindowFixture.h"

#include <QImage>
#include <QPixmap>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

namespace {

// Only nDateMode varies between the pictures. The second condition has tmLast=0 and a name and
// source folder far longer than the others, so the narrow columns (190 and 330 pixels) have to
// show text that does not fit.
std::string Settings(int nDateMode) {
    return "[Option]\nnOptionMode=1\nnDateMode=" + std::to_string(nDateMode) +
           "\n[Window]\nnMainLeft=0\nnMainTop=0\nnMainRight=900\nnMainBottom=480\n"
           "nNameCol=190\nnFolderCol=330\nnOptionCol=40\nnDateCol=90\n"
           "[Group]\nnGroup=3\nstrGroup1=仕事\nstrGroup2=写真とビデオ\nstrGroup3=システム\n"
           "[Data]\nnData=4\n"
           "[Data000]\nstrName=ドキュメント\ntmLast=1766200000\n"
           "strFrom=/home/user/ドキュメント\nstrTo=/mnt/backup/ドキュメント\n"
           "bSync=1\nbSubFolder=1\nnGroup=1\n"
           "[Data001]\nstrName=写真アーカイブ (2019年から2026年までの全ての写真とビデオ)\n"
           "tmLast=0\nstrFrom=/home/user/Pictures/とても長いフォルダ名のサンプル/さらに深い階層/"
           "もっと深い階層/最後のフォルダ\nstrTo=/media/usb-disk/backup/Pictures\n"
           "bSubFolder=1\nnGroup=2\n"
           "[Data002]\nstrName=設定ファイル\ntmLast=1766100000\nstrFrom=/etc\n"
           "strTo=/mnt/backup/etc\nnGroup=3\n"
           "[Data003]\nstrName=Source code\ntmLast=1765000000\nstrFrom=/home/user/src\n"
           "strTo=/mnt/backup/src\nbSubFolder=1\nbSync=1\n";
}

using MainDlgScreenshotTest = MainWindowFixture;

} // namespace

TEST_F(MainDlgScreenshotTest, WindowFilledFromASettingsFile) {
    for (int nDateMode : {0, 2}) {
        CMainDlg& dlg = OpenFile(Settings(nDateMode));
        // A selected row puts the highlight in the picture. The short wait after it runs the event
        // loop, so pending layout and paint events are handled before the grab.
        View()->SetItemSelected(0, true);
        QTest::qWait(50);
        const QImage image = dlg.grab().toImage();
        // The image is measured in device pixels and the window in logical ones: at a ratio of 2,
        // a window of 900 x 480 gives an image of 1800 x 960.
        EXPECT_EQ(image.size(), dlg.size() * image.devicePixelRatio());
        // The mode is part of the name, so the second pass does not overwrite the first picture.
        const std::string path = std::string(QUILLFEN_BINARY_DIR) + "/main-window-date-mode-" +
                                 std::to_string(nDateMode) + ".png";
        EXPECT_TRUE(image.save(QString::fromStdString(path)));
        dlg.reject();
        CloseWindow();
    }
}
