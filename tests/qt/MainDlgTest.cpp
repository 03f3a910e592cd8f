/*
 * Opens the main window on a settings text, works it through its controls, keys and events, and
 * checks both the widgets and the file it leaves behind. OpenFile puts the text at strIni and
 * returns the window; called without a text it opens on whatever strIni already holds, which is
 * how a second start is tested. Message boxes are collected in boxes, and keys stands for the
 * modifier keys the window sees held down. Tests about scheduled runs take the settings lock
 * themselves and stamp the file behind the window's back. There the order of lock, stamp, release
 * and event handling decides what is proved.
 */
#include "ui/qt/MainDlg.h"

#include "MainWindowFixture.h"
#include "ui/qt/AboutDlg.h"
#include "ui/qt/ConditionListCtrl.h"
#include "ui/qt/DialogBuilder.h"
#include "ui/qt/HelpWindow.h"
#include "ui/qt/KeyState.h"
#include "ui/qt/MessageBox.h"

#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSizeGrip>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace {

// Three conditions in two groups; the second has never run.
const char* const kThreeConditions = "[Group]\n"
                                     "nGroup=2\n"
                                     "strGroup1=仕事\n"
                                     "strGroup2=写真\n"
                                     "[Data]\n"
                                     "nData=3\n"
                                     "[Data000]\n"
                                     "strName=ドキュメント\n"
                                     "tmLast=1766200000\n"
                                     "strFrom=/home/user/ドキュメント\n"
                                     "strTo=/mnt/backup\n"
                                     "nGroup=1\n"
                                     "[Data001]\n"
                                     "strName=写真\n"
                                     "strFrom=/home/user/写真\n"
                                     "strTo=/mnt/photo\n"
                                     "nGroup=2\n"
                                     "[Data002]\n"
                                     "strName=設定\n"
                                     "tmLast=1766100000\n"
                                     "strFrom=/etc\n"
                                     "strTo=/mnt/etc\n";

class MainDlgTest : public MainWindowFixture {
protected:
    // Expected positions are computed from this area, not from 0,0, because a panel or a display
    // layout can move its corner.
    static QRect Work() { return QGuiApplication::primaryScreen()->availableGeometry(); }

    // Right and bottom are stored as left + width and top + height, one more than QRect::right()
    // and bottom() return: left 10 and width 700 give nMainRight=710, where right() would say 709.
    std::string Rect(const QRect& r) {
        return "[Window]\nnMainLeft=" + std::to_string(r.left()) +
               "\nnMainTop=" + std::to_string(r.top()) +
               "\nnMainRight=" + std::to_string(r.left() + r.width()) +
               "\nnMainBottom=" + std::to_string(r.top() + r.height()) + "\n";
    }
};

} // namespace

TEST_F(MainDlgTest, ShowsEveryControlOfItsTemplate) {
    CMainDlg& d = OpenFile(kThreeConditions);
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Quillfen"));
    const std::map<int, const char*> buttons{
        {1002, "追加(&A)"}, {1003, "変更(&M)"}, {1004, "削除(&L)"}, {1005, "上へ(&P)"},
        {1006, "下へ(&;)"}, {1007, "整列(&S)"}, {1010, "実行(&C)"}, {1047, "復元(&R)"},
        {1011, "中断(&B)"}, {1012, "編集(&E)"}, {1013, "新規(&N)"}, {1014, "削除(&D)"},
        {1015, "上へ(&U)"}, {1016, "下へ(&J)"}, {1020, "設定(&T)"}, {1019, "ログ(&O)"},
        {1, "終了(&X)"},    {1017, "ﾍﾙﾌﾟ(&H)"}};
    for (const auto& [nId, text] : buttons) {
        // ASSERT rather than EXPECT, since the next lines use the pointer.
        ASSERT_NE(Button(nId), nullptr) << nId;
        EXPECT_EQ(Button(nId)->text(), QString::fromUtf8(text)) << nId;
        EXPECT_TRUE(Button(nId)->isVisible()) << nId;
    }
    // Buttons 1000 and 2 are built from the template like the others but stay hidden; Button still
    // finds them.
    EXPECT_FALSE(Button(1000)->isVisible());
    EXPECT_FALSE(Button(2)->isVisible());
    EXPECT_EQ(Button(2)->text(), QStringLiteral("ｷｬﾝｾﾙ"));
    EXPECT_EQ(FindControl<QLabel>(&d, 1008)->text(), QStringLiteral("待機"));
    EXPECT_NE(FindControl<QProgressBar>(&d, 1009), nullptr);
    EXPECT_NE(FindControl<QListWidget>(&d, 1001), nullptr);
    EXPECT_NE(FindControl<CConditionListCtrl>(&d, 1018), nullptr);

    // The size grip covers the client's bottom-right 16 x 16 pixels.
    auto* grip = FindControl<QSizeGrip>(&d, 2000);
    ASSERT_NE(grip, nullptr);
    EXPECT_EQ(grip->geometry(), QRect(d.width() - 16, d.height() - 16, 16, 16));
}

TEST_F(MainDlgTest, FillsGroupsAndConditionsFromTheSettingsFile) {
    CMainDlg& d = OpenFile(kThreeConditions);
    // The first entry is not in the file: the window puts it before the stored groups, so
    // strGroup1 is at row 1 and row 0 stands for no particular group.
    EXPECT_EQ(GroupEntries(), (Names{"(すべて)", "仕事", "写真"}));
    EXPECT_EQ(GroupList()->currentRow(), 0);
    EXPECT_EQ(d.GetState().GetGroups(), (Names{"(すべて)", "仕事", "写真"}));
    EXPECT_EQ(d.GetState().GetSelectedGroup(), 0);
    ASSERT_EQ(View()->GetItemCount(), 3);
    for (int i = 0; i < 3; ++i) {
        // Pointers are compared, not contents: a row carries the very record the state holds, so a
        // change to the record needs no copying back from the list.
        EXPECT_EQ(View()->GetItemData(i), d.GetState().GetConditions().GetAt(i));
    }
    EXPECT_EQ(d.GetState().GetConditions().GetAt(0)->strName, "ドキュメント");
}

TEST_F(MainDlgTest, AvailabilityFollowsTheSelection) {
    CMainDlg& d = OpenFile(kThreeConditions);
    // The run and edit buttons are off because no row is selected, the group buttons 1003 to 1006
    // because the first group entry is current, and 1011 because nothing runs.
    for (int nId : {1010, 1047, 1012, 1014, 1015, 1016, 1011, 1003, 1004, 1005, 1006}) {
        EXPECT_FALSE(Enabled(nId)) << "none selected: " << nId;
    }
    for (int nId : {1001, 1002, 1007, 1018, 1013, 1019, 1020, 1, 1017}) {
        EXPECT_TRUE(Enabled(nId)) << "none selected: " << nId;
    }

    View()->SetItemSelected(1, true);
    for (int nId : {1010, 1047, 1012, 1014, 1015, 1016}) {
        EXPECT_TRUE(Enabled(nId)) << "one selected: " << nId;
    }
    // This adds to the selection, so rows 1 and 2 are now both selected. Only 1012 goes off, as it
    // works on a single condition; the others accept several.
    View()->SetItemSelected(2, true);
    EXPECT_FALSE(Enabled(1012)) << "two selected";
    for (int nId : {1010, 1047, 1014, 1015, 1016}) {
        EXPECT_TRUE(Enabled(nId)) << "two selected: " << nId;
    }

    // A number of 0 or more puts the window in its running state here, where just 1011 and 1017
    // stay on whatever is selected. The loop goes over the template, so a control added there is
    // checked too, unless it is one of the skipped numbers.
    d.UpdateControls(3);
    for (const DialogControl& control : kTemplate102.controls) {
        if (control.nId == -1 || control.nId == 1000 || control.nId == 1008 ||
            control.nId == 1009) {
            continue;
        }
        const bool bExpected = control.nId == 1011 || control.nId == 1017;
        EXPECT_EQ(Enabled(control.nId), bExpected) << "running: " << control.nId;
    }
    // Back to idle, the buttons follow the selection again: the two rows are still selected, so
    // 1010 returns.
    d.UpdateControls(-1);
    EXPECT_TRUE(Enabled(1010));
    EXPECT_FALSE(Enabled(1011));
}

TEST_F(MainDlgTest, GroupButtonsFollowTheGroupSelection) {
    CMainDlg& d = OpenFile(kThreeConditions);
    // Row 1 is the first real group. It cannot move up, because the entry for all groups keeps row
    // 0, but it can change places with row 2.
    SelectGroup(1);
    d.UpdateControls(0);
    EXPECT_TRUE(Enabled(1003));
    EXPECT_FALSE(Enabled(1005));
    EXPECT_TRUE(Enabled(1006));
    // Row 2 is the last of the two groups, so the directions swap. This time UpdateGroupButtons
    // alone is called, and it has to be enough without a full UpdateControls.
    SelectGroup(2);
    d.UpdateGroupButtons();
    EXPECT_TRUE(Enabled(1005));
    EXPECT_FALSE(Enabled(1006));
}

// The outer minimum: 625 x 411, and never less than the whole template inside the frame.
static QSize MinimumOuter(const CMainDlg& d) {
    // A second dialog built from the same template and never resized gives the template's client
    // size. The window under test cannot supply it, since it may already have been enlarged.
    QDialog plain;
    BuildDialog(&plain, kTemplate102);
    // The limits are outer sizes, so the frame is added to the template before comparing. A client
    // width of 600 with 8 pixels of frame makes 608, and 625 wins; a client width of 640 makes
    // 648, which wins over 625.
    const QSize frame = d.frameGeometry().size() - d.size();
    return QSize(std::max(plain.width() + frame.width(), 625),
                 std::max(plain.height() + frame.height(), 411));
}

TEST_F(MainDlgTest, FirstStartSitsAtTheWorkAreaCornerAtLeastTheMinimumSize) {
    CMainDlg& d = OpenFile();
    QDialog plain;
    BuildDialog(&plain, kTemplate102);
    const QRect frame = d.frameGeometry();
    EXPECT_EQ(frame.topLeft(), Work().topLeft());
    EXPECT_EQ(frame.size(), MinimumOuter(d));
    // Inside, the whole template: every control whole.
    EXPECT_GE(d.width(), plain.width());
    EXPECT_GE(d.height(), plain.height());
    for (QWidget* child : d.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Hidden children are left out. isVisibleTo asks about the child's own state in relation
        // to the window, not whether the window is on screen.
        if (child->isVisibleTo(&d)) {
            EXPECT_TRUE(d.rect().contains(child->geometry())) << child->objectName().toStdString();
        }
    }
}

TEST_F(MainDlgTest, PlacementOfStoredRectangles) {
    const QRect w = Work();
    struct Case {
        const char* what;
        QRect stored;
        // A null rectangle stands for the work area's corner with the minimum size, which can be
        // worked out only once a window is open to measure its frame.
        QRect expected;
    };
    // A rectangle hanging 4 pixels over every edge is cut to the work area. One lying wholly to
    // the right is pulled back until 64 pixels show, keeping its top and size: with a work area
    // from 0 to 1920, a stored left of 2020 becomes 1856. One that fits is used as it is.
    const Case cases[] = {
        {"maximised", w.adjusted(-4, -4, 4, 4), w},
        {"minimised", QRect(-32000, -32000, 160, 28), QRect()},
        {"second display", QRect(w.left() + w.width() + 100, w.top() + 20, 640, 420),
         QRect(w.left() + w.width() - 64, w.top() + 20, 640, 420)},
        {"inside", QRect(w.left() + 10, w.top() + 10, 700, 450),
         QRect(w.left() + 10, w.top() + 10, 700, 450)},
    };
    for (const Case& c : cases) {
        OpenFile(Rect(c.stored));
        // The minimised rectangle grows to the minimum.
        const QRect expected =
            c.expected.isNull() ? QRect(w.topLeft(), MinimumOuter(Window())) : c.expected;
        EXPECT_EQ(Window().frameGeometry(), expected) << c.what;
        CloseWindow();
    }
}

TEST_F(MainDlgTest, ResizingGrowsOnlyTheListAndMovesTheGrip) {
    CMainDlg& d = OpenFile(kThreeConditions);
    const QRect list = View()->geometry();
    const QPoint grip = FindControl<QWidget>(&d, 2000)->pos();
    // Geometries are noted by number before the resize, without the list 1018, which is the one
    // control meant to grow.
    std::map<int, QRect> before;
    for (const DialogControl& control : kTemplate102.controls) {
        if (control.nId != -1 && control.nId != 1018) {
            before[control.nId] = FindControl<QWidget>(&d, control.nId)->geometry();
        }
    }
    d.resize(d.width() + 100, d.height() + 100);
    EXPECT_EQ(View()->geometry(), QRect(list.topLeft(), list.size() + QSize(100, 100)));
    EXPECT_EQ(FindControl<QWidget>(&d, 2000)->pos(), grip + QPoint(100, 100));
    for (const auto& [nId, rect] : before) {
        EXPECT_EQ(FindControl<QWidget>(&d, nId)->geometry(), rect) << nId;
    }
    // The list keeps its margins to the client's right and bottom edges.
    const int nListDx = View()->width() - d.width();
    EXPECT_EQ(nListDx, list.width() - (d.width() - 100));
    EXPECT_LT(nListDx, 0);
    EXPECT_LT(View()->height() - d.height(), 0);
}

TEST_F(MainDlgTest, NeverSmallerThanTheMinimum) {
    CMainDlg& d = OpenFile();
    // The request is below the limit in both directions, so the frame ends at exactly the minimum.
    d.resize(300, 200);
    EXPECT_EQ(d.frameGeometry().size(), MinimumOuter(d));
    d.resize(900, 700);
    EXPECT_EQ(d.size(), QSize(900, 700)) << "no maximum";
}

TEST_F(MainDlgTest, ShiftTurnsTheRunButtonIntoPlan) {
    OpenFile(kThreeConditions);
    View()->setFocus();
    // The key goes to the list, not to the window, so the caption must change while a child has
    // the focus. Press and release are sent apart to look at the caption in between.
    QTest::keyPress(View(), Qt::Key_Shift);
    EXPECT_EQ(Button(1010)->text(), QStringLiteral("内容(&C)"));
    QTest::keyRelease(View(), Qt::Key_Shift);
    EXPECT_EQ(Button(1010)->text(), QStringLiteral("実行(&C)"));
}

TEST_F(MainDlgTest, EnterPressesNothing) {
    CMainDlg& d = OpenFile(kThreeConditions);
    d.activateWindow();
    View()->SetItemSelected(0, true);
    for (QWidget* focus : {static_cast<QWidget*>(GroupList()), static_cast<QWidget*>(View())}) {
        focus->setFocus();
        // Tooltips are switched off before each pass, and finding them on again is the only trace
        // Enter leaves. A result of 0 alone would prove little, because it is also the value of
        // Rejected; the visible window shows that nothing closed it.
        View()->EnableToolTips(false);
        QTest::keyClick(focus, Qt::Key_Return);
        QTest::keyClick(focus, Qt::Key_Enter);
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(d.result(), 0);
        EXPECT_TRUE(View()->AreToolTipsEnabled()) << "the hidden default button";
    }
    EXPECT_FALSE(std::filesystem::exists(strIni + ".saved"));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(MainDlgTest, ExitWritesTheSettingsBack) {
    CMainDlg& d = OpenFile(kThreeConditions);
    // Moved off its starting place, so the saved rectangle cannot match by being the default one.
    d.move(d.pos() + QPoint(7, 9));
    const QRect frame = d.frameGeometry();
    QTest::mouseClick(Button(1), Qt::LeftButton);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_TRUE(boxes.empty());

    const std::string text = TempFolder::ReadText(strIni);
    const auto at = [&text](const char* what) { return text.find(what); };
    EXPECT_NE(at(("nMainLeft=" + std::to_string(frame.left()) + "\n").c_str()), std::string::npos);
    EXPECT_NE(at(("nMainRight=" + std::to_string(frame.left() + frame.width()) + "\n").c_str()),
              std::string::npos);
    EXPECT_NE(at("strGroup2=写真"), std::string::npos);
    // The text opened has no nNameCol, so this width comes from the window itself and is written
    // out with the rest.
    EXPECT_NE(at("nNameCol=200"), std::string::npos);
    EXPECT_NE(at("nData=3"), std::string::npos);

    // A second start reads back what the first wrote.
    CloseWindow();
    // No text is passed, so the window starts from the file the first one saved.
    CMainDlg& again = OpenFile();
    EXPECT_EQ(again.frameGeometry(), frame);
    EXPECT_EQ(again.GetState().GetConditions().GetCount(), 3u);
}

TEST_F(MainDlgTest, ShiftExitWritesAFreshFile) {
    std::string text = kThreeConditions;
    // Data007 lies beyond nData=3, so it is not loaded as a condition. An ordinary exit leaves
    // such a section in the file, while an exit with Shift starts the file anew and drops it.
    text += "[Data007]\nstrName=stale\n";
    OpenFile(text);
    // The click itself carries no modifier; the window learns of Shift through keys.
    keys = Qt::ShiftModifier;
    QTest::mouseClick(Button(1), Qt::LeftButton);
    const std::string saved = TempFolder::ReadText(strIni);
    EXPECT_EQ(saved.find("stale"), std::string::npos);
    EXPECT_NE(saved.find("[Data002]"), std::string::npos);
    // A fresh file has its sections in the order they are written.
    const auto at = [&saved](const char* what) { return saved.find(what); };
    // find returns npos, the largest value, for a section that is missing, so a section absent
    // from the left side of a comparison fails it.
    EXPECT_LT(at("[Option]"), at("[Window]"));
    EXPECT_LT(at("[Window]"), at("[Group]"));
    EXPECT_LT(at("[Group]"), at("[History]"));
    EXPECT_LT(at("[History]"), at("[Data]"));
    EXPECT_LT(at("[Data]"), at("[Data000]"));
}

namespace {

// What quillfen-run does at the end of a run of the condition at index as the file held it
// when the run began: it holds the settings lock and stamps the file as it is at that moment.
void StampAsARunDoes(const std::string& strIni, int index, std::int64_t tmLast) {
    // Loading first gives the records their idInFile, the key by which a stamp finds its
    // condition. The lock is taken before the write and let go when runner leaves scope. A failing
    // ASSERT leaves only this helper, and the calling test goes on.
    CSettings atStart;
    ASSERT_TRUE(LoadSettings(strIni, atStart, 0, 0));
    CInstanceLock runner(CInstanceLock::GetSettingsLockPath(strIni));
    ASSERT_TRUE(runner.Acquire(CInstanceLock::Kind::Runner)) << "an idle window holds no lock";
    const BackupCondition* ran = atStart.listCondition.GetAt(static_cast<std::size_t>(index));
    ASSERT_TRUE(SaveConditionStamps(strIni, {{*ran->idInFile, tmLast}}));
}

// Name, tmLast and target patterns of the conditions of the file.
std::vector<std::tuple<std::string, std::int64_t, std::string>> Stored(const std::string& path) {
    // Reads the file into settings of its own, so the rows show what is on disk and not what the
    // window holds in memory.
    CSettings settings;
    EXPECT_TRUE(LoadSettings(path, settings, 0, 0));
    std::vector<std::tuple<std::string, std::int64_t, std::string>> rows;
    for (const BackupCondition* record : settings.listCondition) {
        rows.emplace_back(record->strName, record->tmLast, record->strTarget);
    }
    return rows;
}

} // namespace

// A scheduled run stamps a condition while the window is open and the user edits that
// condition: the list shows the run's date as soon as the file changes, and the window's exit
// keeps both the run's stamp and the edit.
TEST_F(MainDlgTest, AStampWrittenWhileTheWindowIsOpenIsShownAndKept) {
    CMainDlg& d = OpenFile(kThreeConditions);
    // The pointer is used again after the stamps arrive, so the window must update this record in
    // place; replacing it would leave the test reading a dead one.
    BackupCondition* photos = d.GetState().GetConditions().GetAt(1);
    // The edits exist only in memory for now. The file still has the old name, and the run finds
    // the condition by its id, not by its name.
    photos->strName = "写真 (外付け)";
    photos->strTarget = "*.jpg";
    StampAsARunDoes(strIni, 1, 1800000000);
    // The change is noticed through events, so the test has to keep them running until the date
    // arrives.
    EXPECT_TRUE(runtest::WaitFor([&] { return photos->tmLast == 1800000000; }));
    // A second run replaces the file again, and is seen as well.
    StampAsARunDoes(strIni, 2, 1800000100);
    EXPECT_TRUE(runtest::WaitFor(
        [&] { return d.GetState().GetConditions().GetAt(2)->tmLast == 1800000100; }));
    EXPECT_EQ(photos->strName, "写真 (外付け)") << "only the stamp is taken";

    QTest::mouseClick(Button(1), Qt::LeftButton);
    // The first row keeps its old date, as neither run touched it. The second has the new name and
    // pattern along with the first run's date, and the third has the second run's date in place of
    // 1766100000.
    EXPECT_EQ(Stored(strIni), (std::vector<std::tuple<std::string, std::int64_t, std::string>>{
                                  {"ドキュメント", 1766200000, ""},
                                  {"写真 (外付け)", 1800000000, "*.jpg"},
                                  {"設定", 1800000100, ""}}));
}

TEST_F(MainDlgTest, ActivationReadsTheStampsOfTheFile) {
    CMainDlg& d = OpenFile(kThreeConditions);
    d.activateWindow();
    // The real activation has to be over before the stamp is written. One still on its way could
    // read the file early and hide what the event sent below does.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    StampAsARunDoes(strIni, 0, 1800000000);
    // No event has been handled since: the file's watcher has not seen the change yet.
    ASSERT_EQ(d.GetState().GetConditions().GetAt(0)->tmLast, 1766200000);
    QEvent activation(QEvent::ActivationChange);
    // sendEvent calls the handler directly and returns when it is done. No other event is handled
    // in between, so the new date can come only from the activation.
    QCoreApplication::sendEvent(&d, &activation);
    EXPECT_EQ(d.GetState().GetConditions().GetAt(0)->tmLast, 1800000000);
    EXPECT_EQ(d.GetState().GetConditions().GetAt(2)->tmLast, 1766100000);
}

// Closed while a scheduled run holds the settings file, the window goes at once and saves
// when the run has written its stamps: neither the window's edits nor the run's stamp are lost.
// A start meanwhile brings it back instead.
TEST_F(MainDlgTest, AnExitWhileARunHoldsTheFileSavesWhenTheRunEnds) {
    for (const bool bShift : {false, true}) {
        SCOPED_TRACE(bShift);
        CMainDlg& d = OpenFile(std::string(kThreeConditions) + "[Data007]\nstrName=stale\n");
        int nFinished = 0;
        // The counter is captured by reference and belongs to this pass of the loop, so the window
        // is closed at the end of the same pass.
        QObject::connect(&d, &QDialog::finished, [&nFinished] { ++nFinished; });
        d.GetState().GetConditions().GetAt(0)->strTarget = "*.odt";
        CSettings atStart;
        ASSERT_TRUE(LoadSettings(strIni, atStart, 0, 0));
        // Held by a pointer so that the lock can be released in the middle of the test, at the
        // moment the run is said to end.
        auto runner = std::make_unique<CInstanceLock>(CInstanceLock::GetSettingsLockPath(strIni));
        ASSERT_TRUE(runner->Acquire(CInstanceLock::Kind::Runner));
        const std::string before = TempFolder::ReadText(strIni);

        keys = bShift ? Qt::ShiftModifier : Qt::NoModifier;
        QTest::mouseClick(Button(1), Qt::LeftButton);
        // Shift is let go before the save can take place. The window has to remember from the
        // click whether a fresh file was wanted.
        keys = Qt::NoModifier;
        EXPECT_FALSE(d.isVisible());
        EXPECT_TRUE(d.IsSavePending());
        if (!bShift) {
            // Started again: the window is back as it was, and waits no more.
            d.BringToFront();
            EXPECT_TRUE(d.isVisible());
            EXPECT_FALSE(d.IsSavePending());
            QTest::mouseClick(Button(1), Qt::LeftButton);
            EXPECT_TRUE(d.IsSavePending());
        }
        // Gives the window time to try while the lock is held: the file must stay byte for byte
        // the same and finished must not be sent.
        QTest::qWait(300);
        EXPECT_EQ(TempFolder::ReadText(strIni), before) << "nothing written under the run";
        EXPECT_EQ(nFinished, 0);

        // The stamp is written while the lock is still held, as a run does it. After the release
        // the window must take in this date before it saves, or its older 1766200000 would
        // overwrite it.
        ASSERT_TRUE(
            SaveConditionStamps(strIni, {{*atStart.listCondition.GetAt(0)->idInFile, 1800000000}}));
        runner.reset();
        ASSERT_TRUE(runtest::WaitFor([&] { return nFinished == 1; }));
        EXPECT_FALSE(d.IsSavePending());
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_TRUE(boxes.empty());
        const std::string saved = TempFolder::ReadText(strIni);
        // Both sides are bool: the stale section must be gone after the exit with Shift and still
        // there after the plain one. The conditions below come out the same either way.
        EXPECT_EQ(saved.find("stale") == std::string::npos, bShift);
        EXPECT_EQ(
            Stored(strIni),
            (std::vector<std::tuple<std::string, std::int64_t, std::string>>{
                {"ドキュメント", 1800000000, "*.odt"}, {"写真", 0, ""}, {"設定", 1766100000, ""}}));
        CloseWindow();
    }
}

TEST_F(MainDlgTest, EscapeAndCloseBoxCloseWhileIdle) {
    CMainDlg& d = OpenFile(kThreeConditions);
    d.activateWindow();
    // Escape ends with Rejected, where the exit button gives Accepted.
    QTest::keyClick(View(), Qt::Key_Escape);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_TRUE(std::filesystem::exists(strIni));
    std::filesystem::remove(strIni);

    CMainDlg& second = OpenFile(kThreeConditions);
    second.close();
    EXPECT_FALSE(second.isVisible());
    EXPECT_TRUE(std::filesystem::exists(strIni)) << "closing saves too";
}

TEST_F(MainDlgTest, AFailedSaveIsReported) {
    const std::string folder = dir.Path("config");
    std::filesystem::create_directories(folder);
    // The path has to change before OpenFile, which starts the window on strIni.
    strIni = folder + "/Quillfen.ini";
    CMainDlg& d = OpenFile(kThreeConditions);
    // The settings folder turns into a file: nothing can be written there.
    std::filesystem::remove_all(folder);
    TempFolder::WriteText(folder, "not a folder");
    QTest::mouseClick(Button(1), Qt::LeftButton);
    EXPECT_TRUE(d.SaveFailed());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("設定ファイルに書き込めませんでした。"), std::string::npos);
    // The mask keeps the icon bits of the box type and drops the button bits: 0x11, an error icon
    // with OK and Cancel, gives 0x10, which is MB_ICONERROR.
    EXPECT_EQ(messageBoxes.types[0] & 0xF0, MB_ICONERROR);
}

TEST_F(MainDlgTest, AnUnreadableFileIsReportedAndLeftAlone) {
    // A folder where the file should be: it exists but cannot be read as one.
    std::filesystem::create_directories(strIni);
    CMainDlg& d = OpenFile();
    EXPECT_TRUE(d.LoadFailed());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(messageBoxes.types[0] & 0xF0, MB_ICONERROR);
    // After a failed load the exit neither replaces what is at the path nor shows a second box.
    QTest::mouseClick(Button(1), Qt::LeftButton);
    EXPECT_TRUE(std::filesystem::is_directory(strIni));
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(MainDlgTest, SystemMenuEndsWithTheVersionBox) {
    CMainDlg& d = OpenFile();
    const QList<QAction*> actions = d.GetSystemMenu()->actions();
    // Guards the index below, which reaches two places back from the end.
    ASSERT_GE(actions.size(), 2);
    EXPECT_TRUE(actions[actions.size() - 2]->isSeparator());
    QAction* about = actions.back();
    EXPECT_EQ(about->text(), QStringLiteral("Quillfen のﾊﾞｰｼﾞｮﾝ情報(&A)..."));
    QString caption;
    // Must be set up before the trigger: the box is modal, so trigger does not return until this
    // callback has accepted it.
    WhenModal(
        [&caption](QDialog* box) {
            caption = box->windowTitle();
            EXPECT_NE(qobject_cast<CAboutDlg*>(box), nullptr);
            box->accept();
        },
        &d);
    about->trigger();
    EXPECT_EQ(caption, QStringLiteral("Quillfenのﾊﾞｰｼﾞｮﾝ情報"));
}

TEST_F(MainDlgTest, HelpButtonOpensTheMainPage) {
    CMainDlg& d = OpenFile();
    QTest::mouseClick(Button(1017), Qt::LeftButton);
    EXPECT_EQ(CountOpenHelp(), 1);
    d.UpdateControls(3);
    EXPECT_TRUE(Enabled(1017)) << "help is never disabled";
}

TEST_F(MainDlgTest, HandEditedDisplayModesAreKeptAndShownAsModeZero) {
    // Values outside the known modes are treated differently in two places: the list falls back to
    // mode 0 with two columns, while the settings keep 7 and 2 and write them back unchanged.
    CMainDlg& d =
        OpenFile(std::string("[Option]\nnOptionMode=2\nnDateMode=7\n") + kThreeConditions);
    EXPECT_EQ(d.GetState().GetSettings().nDateMode, 7);
    EXPECT_EQ(d.GetState().GetSettings().nOptionMode, 2);
    EXPECT_EQ(View()->GetDateMode(), 0);
    EXPECT_EQ(View()->columnCount(), 2);
    QTest::mouseClick(Button(1), Qt::LeftButton);
    const std::string saved = TempFolder::ReadText(strIni);
    EXPECT_NE(saved.find("nDateMode=7"), std::string::npos);
    EXPECT_NE(saved.find("nOptionMode=2"), std::string::npos);
}

TEST_F(MainDlgTest, ColumnsComeFromTheSettingsFile) {
    CMainDlg& d = OpenFile(std::string("[Option]\nnOptionMode=1\nnDateMode=2\n"
                                       "[Window]\nnNameCol=150\nnFolderCol=300\nnOptionCol=44\n"
                                       "nDateCol=90\n") +
                           kThreeConditions);
    QTreeWidgetItem* header = View()->headerItem();
    // Option mode 1 and date mode 2 add the option and date columns to the two basic ones. The
    // count is asserted first because the lines below read columns 2 and 3.
    ASSERT_EQ(View()->columnCount(), 4);
    EXPECT_EQ(header->text(0), QStringLiteral("名前"));
    EXPECT_EQ(header->text(1), QStringLiteral("元フォルダ / 先フォルダ"));
    EXPECT_EQ(header->text(2), QStringLiteral("オプション"));
    EXPECT_EQ(header->text(3), QStringLiteral("実行日時"));
    EXPECT_EQ(View()->columnWidth(0), 150);
    EXPECT_EQ(View()->columnWidth(1), 300);
    EXPECT_EQ(View()->columnWidth(2), 44);
    EXPECT_EQ(View()->columnWidth(3), 90);

    // Hidden at shut-down, the date column keeps the width it had when shown.
    View()->setColumnWidth(3, 111);
    View()->SetDisplayModes(1, 3);
    // The list and the settings each hold a mode. The save takes the one in the settings, so it is
    // set here too.
    d.GetState().GetSettings().nDateMode = 3;
    QTest::mouseClick(Button(1), Qt::LeftButton);
    const std::string saved = TempFolder::ReadText(strIni);
    EXPECT_NE(saved.find("nDateCol=111"), std::string::npos);
    EXPECT_NE(saved.find("nDateMode=3"), std::string::npos);
}

namespace {
// Counts the date texts asked for, to see a repaint.
class CountingFormat : public ILocaleFormat {
public:
    // mutable, because the interface's methods are const and still have to count.
    mutable int nCalls = 0;
    std::string FormatShortDate(const std::tm&) const override {
        ++nCalls;
        return "d";
    }
    std::string FormatShortTime(const std::tm&) const override {
        ++nCalls;
        return "t";
    }
};
} // namespace

TEST_F(MainDlgTest, ALocaleChangeRepaintsTheList) {
    CMainDlg& d = OpenFile(kThreeConditions);
    CountingFormat format;
    View()->SetLocaleFormat(&format);
    // Handing over the format may already ask for dates, so the count starts again just before the
    // event.
    format.nCalls = 0;
    QEvent change(QEvent::LocaleChange);
    // Nothing else runs between this call and the check, so the dates must be asked for while the
    // event itself is handled.
    QCoreApplication::sendEvent(&d, &change);
    EXPECT_GT(format.nCalls, 0);
    // The format is a local object and the window outlives it, so the list must let go of the
    // pointer before the test returns.
    View()->SetLocaleFormat(nullptr);
}
