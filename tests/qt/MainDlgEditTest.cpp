/*
 * Drives the main window's commands for conditions and groups and compares what the window shows
 * with the records behind it. A test opens a window with given conditions, picks a group and rows,
 * then clicks a button or calls the command's handler directly. Message boxes are answered from
 * answer and logged in boxes and boxTypes, while a dialog is worked by a callback that must be
 * registered before the command that opens it, because the command returns only after the dialog
 * closes. ViewNames gives the rows on screen and ListNames the stored order; the two differ
 * whenever a single group is shown.
 */
#include "ui/qt/MainDlg.h"

#include "MainWindowFixture.h"
#include "engine/DriveCheck.h"
#include "platform/MessageIds.h"
#include "ui/qt/Application.h"
#include "ui/qt/ConditionDlg.h"
#include "ui/qt/ConditionListCtrl.h"
#include "ui/qt/KeyState.h"
#include "ui/qt/MessageBox.h"
#include "ui/qt/NameDlg.h"

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Adds to the shared window fixture some source files for the drop tests, a short way to write
// conditions, and access to the controls of the condition dialog, whose object names are their ids
// in decimal.
class MainDlgEditTest : public MainWindowFixture {
protected:
    // Questions are answered with yes unless a test sets something else.
    MainDlgEditTest() { answer = IDYES; }

    void SetUp() override {
        MainWindowFixture::SetUp();
        // These exist on disk because a drop treats files and folders differently: a file gives
        // its parent folder as the source, a folder gives itself.
        std::filesystem::create_directories(dir.Path("src/写真"));
        TempFolder::WriteText(dir.Path("src/写真/旅行.jpg"), "x");
        TempFolder::WriteText(dir.Path("src/b.txt"), "x");
    }

    // A window with the given conditions (name, group) and groups.
    CMainDlg& Open(const std::vector<std::pair<std::string, int>>& conditions = {},
                   const Names& groups = {}) {
        // The paths are made from the name, so condition a reads from /src/a and writes to /dst/a,
        // and later tests expect exactly these texts. They are only text here; the test that
        // really runs a backup replaces them with folders of its own.
        std::vector<BackupCondition> records;
        for (const auto& [name, group] : conditions) {
            BackupCondition record;
            record.strName = name;
            record.strFrom = "/src/" + name;
            record.strTo = "/dst/" + name;
            record.nGroup = group;
            records.push_back(record);
        }
        return MainWindowFixture::Open(records, groups);
    }

    // Runs the condition dialog that the next command opens.
    void WhenConditionDlg(std::function<void(CConditionDlg&)> body) {
        // The body is moved into the callback because it runs after this function has returned.
        // Locals that it captures by reference must therefore still be alive when the command
        // opens the dialog.
        WhenModal([body = std::move(body)](QDialog* modal) {
            auto* dlg = qobject_cast<CConditionDlg*>(modal);
            ASSERT_NE(dlg, nullptr);
            body(*dlg);
            // A body may close the dialog itself. If it does not, the dialog is rejected here,
            // since the command under test would otherwise wait in it.
            if (dlg->isVisible()) {
                dlg->reject();
            }
        });
    }
    static QLineEdit* Edit(QWidget* dlg, int nId) {
        return dlg->findChild<QLineEdit*>(QString::number(nId));
    }
    static QComboBox* Combo(QWidget* dlg, int nId) {
        return dlg->findChild<QComboBox*>(QString::number(nId));
    }
    // Goes through the real button, so a dialog whose OK is disabled ignores the click and stays
    // open.
    static void ClickOk(QDialog& dlg) {
        QTest::mouseClick(dlg.findChild<QPushButton*>(QStringLiteral("1")), Qt::LeftButton);
    }
};

TEST_F(MainDlgEditTest, DeleteAsksAndRemovesExactlyTheSelected) {
    Open({{"A", 0}, {"B", 0}, {"C", 0}, {"D", 0}, {"E", 0}});
    // Every second row is chosen so that removing one shifts the rows after it. A deletion that
    // went by outdated row numbers would take the wrong conditions.
    Select({0, 2, 4});
    answer = IDNO;
    QTest::mouseClick(Button(1014), Qt::LeftButton);
    EXPECT_EQ(ViewNames(), (Names{"A", "B", "C", "D", "E"}));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "選択された設定を削除します。\nよろしいですか？");
    EXPECT_EQ(boxTypes[0], MB_YESNO);

    // The refused question left the selection alone, so the same three rows are now deleted: A, C
    // and E go, B and D stay.
    answer = IDYES;
    QTest::mouseClick(Button(1014), Qt::LeftButton);
    EXPECT_EQ(ViewNames(), (Names{"B", "D"}));
    EXPECT_EQ(ListNames(), (Names{"B", "D"}));

    View()->clearSelection();
    Window().OnDelete(); // nothing selected: no question
    EXPECT_EQ(boxes.size(), 2u);
}

TEST_F(MainDlgEditTest, MoveBlocksUpAndDown) {
    struct Case {
        int nButton;
        std::vector<int> selected;
        Names expected;
        std::vector<int> expectedSelected;
    };
    // 1015 moves up and 1016 down. A block already at the edge stays whole: rows 0 and 1 moved up
    // change nothing, and the same holds for 3 and 4 moved down. With rows 0 and 2 moved up, A is
    // blocked and stays while C passes B, which gives A, C, B and the selection 0, 1.
    const std::vector<Case> cases = {
        {1015, {0, 1}, {"A", "B", "C", "D", "E"}, {0, 1}},
        {1016, {0, 1}, {"C", "A", "B", "D", "E"}, {1, 2}},
        {1015, {0, 2}, {"A", "C", "B", "D", "E"}, {0, 1}},
        {1016, {3, 4}, {"A", "B", "C", "D", "E"}, {3, 4}},
    };
    for (const Case& c : cases) {
        Open({{"A", 0}, {"B", 0}, {"C", 0}, {"D", 0}, {"E", 0}});
        // Taken before the click. The record addresses and their order must be the same
        // afterwards, so pointers into the list stay valid across a move even though the contents
        // behind them change.
        const std::vector<BackupCondition*> records = State().GetConditions().GetAll();
        Select(c.selected);
        // The button is enabled even where the block has no room to move, so the command itself
        // must cope with the edge.
        ASSERT_TRUE(Button(c.nButton)->isEnabled());
        QTest::mouseClick(Button(c.nButton), Qt::LeftButton);
        EXPECT_EQ(ViewNames(), c.expected);
        EXPECT_EQ(ListNames(), c.expected);
        EXPECT_EQ(View()->GetSelectedItems(), c.expectedSelected);
        EXPECT_EQ(State().GetConditions().GetAll(), records); // contents moved, not records
    }
}

TEST_F(MainDlgEditTest, MoveInAGroupViewLeavesOtherGroupsInPlace) {
    Open({{"A1", 1}, {"x", 2}, {"A2", 1}, {"none", 0}}, {"A", "B"});
    SelectGroup(1);
    EXPECT_EQ(ViewNames(), (Names{"A1", "A2"}));
    // Row 1 of this view is A2, which has index 2 in the whole list, and the row above it is A1 at
    // index 0. Those two trade places, and x at index 1 and none at index 3 stay where they are.
    Select({1});
    Window().OnUp();
    EXPECT_EQ(ViewNames(), (Names{"A2", "A1"}));
    EXPECT_EQ(ListNames(), (Names{"A2", "x", "A1", "none"}));
    // Under "(すべて)" a condition of group 2 passes one of group 1 with all its fields.
    SelectGroup(0);
    Select({1});
    Window().OnUp();
    EXPECT_EQ(ListNames(), (Names{"x", "A2", "A1", "none"}));
    // The group number travels with the condition: the list read 1, 2, 1, 0 before this move.
    EXPECT_EQ(Groups(), (std::vector<int>{2, 1, 1, 0}));
}

TEST_F(MainDlgEditTest, AddGroupUpToTheLimit) {
    Names groups;
    // Fourteen groups and the entry "(すべて)" make 15 rows. The group added below becomes row 15 of
    // 16, and with it the limit of 15 groups is reached.
    for (int i = 1; i <= 14; ++i) {
        groups.push_back("g" + std::to_string(i));
    }
    Open({{"A", 0}}, groups);
    Select({0});
    WhenModal([](QDialog* modal) {
        auto* dlg = qobject_cast<CNameDlg*>(modal);
        ASSERT_NE(dlg, nullptr);
        // An empty name cannot be accepted; OK becomes usable only through the typing below.
        EXPECT_FALSE(dlg->GetOkButton()->isEnabled());
        QTest::keyClicks(dlg->GetEdit(), QStringLiteral("new"));
        QTest::mouseClick(dlg->GetOkButton(), Qt::LeftButton);
    });
    QTest::mouseClick(Button(1002), Qt::LeftButton);
    ASSERT_EQ(GroupList()->count(), 16);
    EXPECT_EQ(GroupList()->item(15)->text(), QStringLiteral("new"));
    EXPECT_EQ(GroupList()->currentRow(), 0); // selection and view unchanged
    EXPECT_EQ(View()->GetSelectedItems(), (std::vector<int>{0}));
    EXPECT_TRUE(boxes.empty());

    QTest::mouseClick(Button(1002), Qt::LeftButton); // 15 groups: refused
    // No callback was registered for this second click, because the refusal must come before a
    // name dialog is opened.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "これ以上グループを増やすことはできません。");
    EXPECT_EQ(boxTypes[0], MB_OK);
    EXPECT_EQ(GroupList()->count(), 16);
}

TEST_F(MainDlgEditTest, RenameKeepsNumbersAndCancelChangesNothing) {
    Open({{"A1", 1}}, {"A", "B"});
    // Row 0 of the group list is "(すべて)", so the row of a group equals its number, and row 2 is B.
    SelectGroup(2);
    WhenModal([](QDialog* modal) {
        auto* dlg = qobject_cast<CNameDlg*>(modal);
        EXPECT_EQ(dlg->GetEdit()->text(), QStringLiteral("B"));
        dlg->GetEdit()->setText(QStringLiteral("写真"));
        QTest::mouseClick(dlg->GetOkButton(), Qt::LeftButton);
    });
    Window().OnGroupRename();
    EXPECT_EQ(GroupEntries(), (Names{"(すべて)", "A", "写真"}));
    EXPECT_EQ(GroupList()->currentRow(), 2);
    // A changed text followed by Cancel: the edit in the dialog must not reach the group list.
    WhenModal([](QDialog* modal) {
        qobject_cast<CNameDlg*>(modal)->GetEdit()->setText(QStringLiteral("x"));
        modal->reject();
    });
    Window().OnGroupRename();
    EXPECT_EQ(GroupEntries(), (Names{"(すべて)", "A", "写真"}));
    SelectGroup(0);
    Window().OnGroupRename(); // "(すべて)" cannot be renamed: no dialog
    EXPECT_EQ(GroupEntries()[0], "(すべて)");
}

TEST_F(MainDlgEditTest, DeleteGroupJoinsItsConditionsToTheGroupAbove) {
    Open({{"a", 1}, {"b", 2}, {"c", 3}, {"none", 0}}, {"A", "B", "C"});
    SelectGroup(2);
    answer = IDNO;
    QTest::mouseClick(Button(1004), Qt::LeftButton);
    EXPECT_EQ(GroupEntries().size(), 4u);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes.back(), "グループを削除します。\nよろしいですか？");
    answer = IDYES;
    QTest::mouseClick(Button(1004), Qt::LeftButton);
    EXPECT_EQ(GroupEntries(), (Names{"(すべて)", "A", "C"}));
    // The numbers were 1, 2, 3, 0. b joins the group above, going from 2 to 1, and c follows its
    // own group C, which moves up from 3 to 2. The ungrouped condition keeps its 0.
    EXPECT_EQ(Groups(), (std::vector<int>{1, 1, 2, 0}));
    // The deleted entry can no longer be the chosen one, so the window falls back to "(すべて)" and
    // shows all four conditions.
    EXPECT_EQ(GroupList()->currentRow(), 0);
    EXPECT_EQ(ViewNames(), (Names{"a", "b", "c", "none"}));

    SelectGroup(1);
    QTest::mouseClick(Button(1004), Qt::LeftButton); // group 1: its conditions are ungrouped
    // Starting from 1, 1, 2, 0: above group 1 there is only "no group", so a and b become 0, and c
    // again follows its group down to 1.
    EXPECT_EQ(Groups(), (std::vector<int>{0, 0, 1, 0}));
}

TEST_F(MainDlgEditTest, MoveGroupSwapsNumbersAndKeepsTheView) {
    Open({{"a", 1}, {"b1", 2}, {"b2", 2}, {"c", 3}}, {"A", "B", "C"});
    SelectGroup(2);
    EXPECT_EQ(ViewNames(), (Names{"b1", "b2"}));
    QTest::mouseClick(Button(1005), Qt::LeftButton);
    EXPECT_EQ(GroupEntries(), (Names{"(すべて)", "B", "A", "C"}));
    // The groups trade numbers, and the conditions are renumbered in the same step: a goes from 1
    // to 2, b1 and b2 from 2 to 1. Otherwise a would now appear under B.
    EXPECT_EQ(Groups(), (std::vector<int>{2, 1, 1, 3}));
    EXPECT_EQ(GroupList()->currentRow(), 1);
    EXPECT_EQ(ViewNames(), (Names{"b1", "b2"}));
    EXPECT_FALSE(Button(1005)->isEnabled()); // entry 1 cannot move up
    // Called directly, past the disabled button, to show that the handler itself also leaves the
    // first group in place. OnGroupDown is tried below on the last group in the same way.
    Window().OnGroupUp();
    EXPECT_EQ(GroupEntries()[1], "B");

    SelectGroup(3);
    EXPECT_FALSE(Button(1006)->isEnabled()); // nor the last one down
    Window().OnGroupDown();
    EXPECT_EQ(GroupEntries()[3], "C");
    SelectGroup(2);
    Window().OnGroupDown();
    EXPECT_EQ(GroupEntries(), (Names{"(すべて)", "B", "C", "A"}));
    // Row 2 was A by now. Swapping it with C takes a from 2 to 3 and c from 3 to 2, while the
    // selection goes along with A and the view still shows a.
    EXPECT_EQ(Groups(), (std::vector<int>{3, 1, 1, 2}));
    EXPECT_EQ(ViewNames(), (Names{"a"}));
}

TEST_F(MainDlgEditTest, AssignUnderAGroupAndUnderAll) {
    Open({{"a", 1}, {"c1", 3}, {"c2", 3}, {"none", 0}}, {"A", "B", "C"});
    SelectGroup(3);
    Select({0});
    // The commands of the group submenu are 2200 plus the group number, with 0 for no group. Row 0
    // of this view is c1, the second record of the list.
    Window().OnMenuCommand(2200); // "(解除)" under group C: it leaves the view
    EXPECT_EQ(ViewNames(), (Names{"c2"}));
    EXPECT_EQ(Groups(), (std::vector<int>{1, 0, 3, 0}));

    SelectGroup(0);
    Select({0, 3});
    Window().OnMenuCommand(2202);
    EXPECT_EQ(ViewNames(), (Names{"a", "c1", "c2", "none"})); // all stay
    // a goes from 1 to 2 and none from 0 to 2; c1 keeps the 0 it got above.
    EXPECT_EQ(Groups(), (std::vector<int>{2, 0, 3, 2}));

    View()->clearSelection();
    Window().OnMenuCommand(2201); // nothing selected: nothing happens
    EXPECT_EQ(Groups(), (std::vector<int>{2, 0, 3, 2}));
}

TEST_F(MainDlgEditTest, SortByGroupInBothOrders) {
    for (int bSortNoGroup : {0, 1}) {
        Open({{"B1", 2}, {"none1", 0}, {"A1", 1}, {"B2", 2}, {"none2", 0}}, {"A", "B"});
        // Set after the window is open and before the click, so the sort must read the setting at
        // the moment it runs.
        State().GetSettings().bSortNoGroup = bSortNoGroup;
        QTest::mouseClick(Button(1007), Qt::LeftButton);
        // The setting only decides whether the ungrouped come first or last. Within a group the
        // earlier order is kept: B1 stays before B2 and none1 before none2.
        const Names expected = bSortNoGroup ? Names{"A1", "B1", "B2", "none1", "none2"}
                                            : Names{"none1", "none2", "A1", "B1", "B2"};
        EXPECT_EQ(ListNames(), expected);
        EXPECT_EQ(ViewNames(), expected);
    }
}

TEST_F(MainDlgEditTest, SortWhileAGroupIsShownLeavesTheView) {
    Open({{"B1", 2}, {"A1", 1}, {"B2", 2}, {"stray", 9}}, {"A", "B"});
    SelectGroup(2);
    // The rows are compared by the record they point to and not by name. The list gets its new
    // order at once, but the view shows it only when SelectGroup(0) fills it again.
    const std::vector<BackupCondition*> shown = {View()->GetItemData(0), View()->GetItemData(1)};
    Window().OnGroupSort();
    EXPECT_EQ(View()->GetItemData(0), shown[0]);
    EXPECT_EQ(View()->GetItemData(1), shown[1]);
    // There is no group 9, so the sort puts this condition with the ungrouped, here in front. By
    // its bare number it would have come last.
    EXPECT_EQ(ListNames(), (Names{"stray", "A1", "B1", "B2"}));
    SelectGroup(0);
    EXPECT_EQ(ViewNames(), (Names{"stray", "A1", "B1", "B2"}));
}

TEST_F(MainDlgEditTest, StrayGroupNumberIsShownOnlyUnderAll) {
    // With a single group no entry of the group list matches 9. The condition keeps its place in
    // the list and can still be reached under "(すべて)".
    Open({{"stray", 9}, {"a", 1}}, {"A"});
    EXPECT_EQ(ViewNames(), (Names{"stray", "a"}));
    SelectGroup(1);
    EXPECT_EQ(ViewNames(), (Names{"a"}));
}

TEST_F(MainDlgEditTest, GroupButtonsFollowTheSelectedEntry) {
    Open({{"a", 1}, {"b", 2}}, {"A", "B"});
    struct Case {
        int s;
        bool bModify; // 1003 and 1004
        bool bUp;
        bool bDown;
    };
    // With two groups, entry 1 can only go down and entry 2 only up. Entry 0 is "(すべて)", which can
    // be neither renamed, deleted nor moved.
    for (const Case& c :
         {Case{1, true, false, true}, Case{2, true, true, false}, Case{0, false, false, false}}) {
        SelectGroup(c.s);
        EXPECT_EQ(Button(1003)->isEnabled(), c.bModify) << c.s;
        EXPECT_EQ(Button(1004)->isEnabled(), c.bModify) << c.s;
        EXPECT_EQ(Button(1005)->isEnabled(), c.bUp) << c.s;
        EXPECT_EQ(Button(1006)->isEnabled(), c.bDown) << c.s;
    }
}

TEST_F(MainDlgEditTest, EmptyGroupAppliesModeZero) {
    Open({{"a", 1}}, {"A", "B"});
    Select({0});
    // Shows that the button was on before the switch, so the checks below prove that showing an
    // empty group turned it off.
    EXPECT_TRUE(Button(1010)->isEnabled());
    SelectGroup(2);
    EXPECT_EQ(View()->GetItemCount(), 0);
    for (int nId : {1010, 1047, 1012, 1014, 1015, 1016}) {
        EXPECT_FALSE(Button(nId)->isEnabled()) << nId;
    }
    // A new condition needs no selected row, so this button stays on.
    EXPECT_TRUE(Button(1013)->isEnabled());
}

// Gives the entries of one menu level in their order, each with its enabled state and text. A
// submenu counts as a single entry and is not entered, so callers fetch it and list it separately.
std::vector<std::pair<bool, std::string>> MenuItems(QMenu* menu) {
    std::vector<std::pair<bool, std::string>> items;
    for (QAction* action : menu->actions()) {
        items.emplace_back(action->isEnabled(), action->text().toStdString());
    }
    return items;
}

TEST_F(MainDlgEditTest, ContextMenuDimming) {
    Open({{"a", 0}, {"b", 0}}, {"A", "B"});
    struct Case {
        std::vector<int> selected;
        std::vector<bool> enabled;
    };
    // The flags follow the order of the texts below. Without a selection only 新規, at index 5, is
    // possible. With two rows only 編集, at index 3, is dimmed, since a dialog can edit just one
    // condition.
    const std::vector<Case> cases = {
        {{}, {false, false, false, false, false, true, false, false, false}},
        {{0}, {true, true, true, true, true, true, true, true, true}},
        {{0, 1}, {true, true, true, false, true, true, true, true, true}},
    };
    for (const Case& c : cases) {
        Select(c.selected);
        // The menu is built anew for each selection, and the caller owns it.
        std::unique_ptr<QMenu> menu(Window().CreateContextMenu());
        ASSERT_NE(menu, nullptr);
        const auto items = MenuItems(menu.get());
        ASSERT_EQ(items.size(), 9u);
        const Names texts{"実行", "復元", "内容を検証", "編集", "グループ",
                          "新規", "削除", "上へ",       "下へ"};
        for (std::size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i].second, texts[i]);
            EXPECT_EQ(items[i].first, c.enabled[i]) << texts[i] << " " << c.selected.size();
        }
        QMenu* submenu = menu->actions()[4]->menu();
        ASSERT_NE(submenu, nullptr);
        const auto groups = MenuItems(submenu);
        ASSERT_EQ(groups.size(), 3u);
        EXPECT_EQ(groups[0].second, "(解除)");
        EXPECT_EQ(groups[2].second, "B");
        // The entry carries its command number as data, here 2200 plus group 2, the same number
        // that OnMenuCommand takes.
        EXPECT_EQ(submenu->actions()[2]->data().toInt(), 2202);
    }
}

TEST_F(MainDlgEditTest, RightClickOpensTheMenuAtTheCursor) {
    Open({{"a", 0}}, {"A"});
    Select({0});
    const QPoint local = View()->visualItemRect(View()->topLevelItem(0)).center();
    const QPoint global = View()->viewport()->mapToGlobal(local);
    QPoint shownAt;
    int nActions = 0;
    // Queued before the event is sent, because the open menu keeps control in its own event loop.
    // The timer fires inside that loop, reads the menu and closes it. Without a menu nActions
    // stays 0 and the test fails.
    QTimer::singleShot(0, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            shownAt = menu->pos();
            nActions = static_cast<int>(menu->actions().size());
            menu->close();
        }
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, local, global);
    QCoreApplication::sendEvent(View()->viewport(), &event);
    EXPECT_EQ(nActions, 9);
    EXPECT_EQ(shownAt, global);
    EXPECT_EQ(ListNames(), (Names{"a"})); // closed without a choice: nothing happens
}

TEST_F(MainDlgEditTest, ContextMenuChoiceIsCarriedOut) {
    Open({{"a", 0}, {"b", 0}}, {"A"});
    Select({1});
    QTimer::singleShot(0, [] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        // Index 7 is 上へ, in the order of the entries checked in ContextMenuDimming.
        QAction* up = menu->actions()[7];
        menu->setActiveAction(up);
        // Return on the active entry chooses it as a user would, which closes the menu and lets
        // OnContextMenu carry the command out.
        QTest::keyClick(menu, Qt::Key_Return);
    });
    Window().OnContextMenu(View()->viewport()->mapToGlobal(QPoint(5, 5)));
    EXPECT_EQ(ViewNames(), (Names{"b", "a"}));
    EXPECT_EQ(View()->GetSelectedItems(), (std::vector<int>{0}));
}

// The sync question comes while the worker waits inside the run: the moment to try every
// editing command.
TEST_F(MainDlgEditTest, NothingEditsDuringARun) {
    std::filesystem::create_directories(dir.Path("run/src"));
    std::filesystem::create_directories(dir.Path("run/dst"));
    TempFolder::WriteText(dir.Path("run/src/a.txt"), "a");
    // These two files exist only in the destination. With bSync a run would remove them, and with
    // bSyncWarn it asks first; that question is the box in which the commands below are tried.
    TempFolder::WriteText(dir.Path("run/dst/gone1.txt"), "g");
    TempFolder::WriteText(dir.Path("run/dst/gone2.txt"), "g");
    Open({{"a", 0}}, {"A"});
    BackupCondition* record = State().GetConditions().GetAt(0);
    record->strFrom = dir.Path("run/src");
    record->strTo = dir.Path("run/dst");
    record->bSync = 1;
    State().GetSettings().bSyncWarn = 1;
    Select({0});
    bool bAsked = false;
    bool bMenu = true;
    bool bModal = false;
    onBox = [&] {
        // A box raised by one of the commands below would call this again. Only the first box
        // tries the commands, which keeps them from nesting.
        if (bAsked) {
            return;
        }
        bAsked = true;
        ASSERT_TRUE(Window().IsRunInProgress());
        std::unique_ptr<QMenu> menu(Window().CreateContextMenu());
        bMenu = menu != nullptr;
        // Queued ahead of the commands: if one of them opened a menu or dialog, its event loop
        // would fire this timer while the popup is up. If none does, the processEvents at the end
        // fires it with nothing open and bModal stays false.
        QTimer::singleShot(0, [&] {
            bModal = bModal || QApplication::activePopupWidget() != nullptr ||
                     QApplication::activeModalWidget() != nullptr;
        });
        Window().OnContextMenu(QPoint(10, 10));
        Window().OnDropFiles({QString::fromStdString(dir.Path("src/b.txt"))});
        Window().OnNew();
        Window().OnMenuCommand(2201);
        Window().OnDelete();
        Window().OnGroupDelete();
        QCoreApplication::processEvents();
    };
    answer = IDNO;
    keys = Qt::NoModifier;
    Window().OnExecute();
    QElapsedTimer waited;
    waited.start();
    // The events must be pumped here for the run to reach its end in the window. The limit of 20
    // seconds turns a stuck run into a failed assertion instead of an endless wait.
    while (Window().IsRunInProgress() && waited.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    ASSERT_FALSE(Window().IsRunInProgress());
    EXPECT_TRUE(bAsked);
    // bMenu began as true, so false means that CreateContextMenu was really called during the run
    // and gave null.
    EXPECT_FALSE(bMenu);
    EXPECT_FALSE(bModal);
    EXPECT_EQ(ListNames(), (Names{"a"}));
    EXPECT_EQ(Groups(), (std::vector<int>{0}));
    EXPECT_EQ(GroupEntries().size(), 2u);
    EXPECT_EQ(boxes.size(), 1u); // only the sync question itself
}

TEST_F(MainDlgEditTest, NewConditionThroughTheDialog) {
    Open({{"a", 1}, {"b", 2}}, {"A", "B"});
    SelectGroup(2);
    bool bMainVisible = true;
    WhenConditionDlg([&](CConditionDlg& dlg) {
        bMainVisible = Window().isVisible();
        // The required fields are still empty, so the dialog cannot be accepted yet.
        EXPECT_FALSE(dlg.findChild<QPushButton*>(QStringLiteral("1"))->isEnabled());
        Edit(&dlg, 1021)->setText(QStringLiteral("新しい"));
        Edit(&dlg, 1024)->setText(QStringLiteral("/home/写真"));
        Combo(&dlg, 1027)->setEditText(QStringLiteral("/mnt/typed"));
        // The fields were filled from code, so the state of OK is brought up to date by hand;
        // ClickOk would have no effect on a disabled button.
        dlg.UpdateOkButton();
        Combo(&dlg, 1031)->setEditText(QStringLiteral("*.jpg"));
        ClickOk(dlg);
    });
    QTest::mouseClick(Button(1013), Qt::LeftButton);
    EXPECT_FALSE(bMainVisible);
    EXPECT_TRUE(Window().isVisible());
    EXPECT_EQ(ListNames(), (Names{"a", "b", "新しい"}));
    const BackupCondition* added = State().GetConditions().GetAt(2);
    // The new condition takes the number of the group being shown. It is appended at the end of
    // the whole list, index 2, which is row 1 of this group's view.
    EXPECT_EQ(added->nGroup, 2);
    EXPECT_EQ(added->strFrom, "/home/写真");
    EXPECT_EQ(added->strTo, "/mnt/typed");
    EXPECT_EQ(added->tmLast, 0);
    EXPECT_EQ(ViewNames(), (Names{"b", "新しい"}));
    EXPECT_EQ(View()->GetSelectedItems(), (std::vector<int>{1}));
    // A typed destination stays out of the history; the target goes in.
    EXPECT_EQ(State().GetHistTo().GetCount(), 0);
    ASSERT_EQ(State().GetHistTarget().GetCount(), 1);
    EXPECT_EQ(State().GetHistTarget().GetAt(0), "*.jpg");
    EXPECT_EQ(State().GetHistExclude().GetCount(), 0);
}

TEST_F(MainDlgEditTest, ClosingTheDialogWhileTheWindowIsHiddenKeepsTheProgramRunning) {
    // The window hides itself while the dialog is open, so the dialog is for a moment the
    // last visible window; closing it must not end the main window's loop.
    PrepareApplication();
    Open();
    // QPointer becomes null if the window is destroyed, which the delayed timer checks before it
    // uses it.
    QPointer<CMainDlg> main = &Window();
    bool bAfterEdit = false;
    // Queued because RunMainWindow returns only when the window's loop ends, so the whole sequence
    // has to run from inside that loop.
    QTimer::singleShot(0, [&] {
        WhenConditionDlg([](CConditionDlg& dlg) { dlg.reject(); });
        main->OnNew();
        bAfterEdit = true;
        // The delay gives the loop time to end by itself if closing the dialog had caused that.
        // The result would then not be 42, the value that only this timer passes to done.
        QTimer::singleShot(20, [main] {
            if (main) {
                main->done(42);
            }
        });
    });
    const int nResult = RunMainWindow(Window());
    EXPECT_TRUE(bAfterEdit);
    EXPECT_EQ(nResult, 42);
}

TEST_F(MainDlgEditTest, NewRowIsScrolledIntoView) {
    std::vector<std::pair<std::string, int>> many;
    // Sixty rows are more than the view can show at once, so the row added as number 60, counted
    // from 0, starts out below the visible part.
    for (int i = 0; i < 60; ++i) {
        many.emplace_back("c" + std::to_string(i), 0);
    }
    Open(many);
    Select({0});
    WhenConditionDlg([&](CConditionDlg& dlg) {
        Edit(&dlg, 1021)->setText(QStringLiteral("last"));
        Edit(&dlg, 1024)->setText(QStringLiteral("/a"));
        Combo(&dlg, 1027)->setEditText(QStringLiteral("/b"));
        dlg.UpdateOkButton();
        ClickOk(dlg);
    });
    Window().OnNew();
    ASSERT_EQ(View()->GetItemCount(), 61);
    EXPECT_EQ(View()->GetSelectedItems(), (std::vector<int>{60}));
    const QRect rowRect = View()->visualItemRect(View()->topLevelItem(60));
    // Entirely visible from top to bottom (the columns may be wider than the view).
    EXPECT_TRUE(rowRect.top() >= 0 && rowRect.bottom() < View()->viewport()->height())
        << rowRect.y() << "+" << rowRect.height() << " in " << View()->viewport()->height();
}

TEST_F(MainDlgEditTest, NewConditionCancelledLeavesEverything) {
    Open({{"a", 0}});
    Select({0});
    // With this setting the main window stays visible behind the dialog, the opposite of
    // NewConditionThroughTheDialog. bMainVisible starts as false so that only the callback can
    // make it true.
    State().GetSettings().bNoHideMain = 1;
    bool bMainVisible = false;
    QPoint moved;
    WhenConditionDlg([&](CConditionDlg& dlg) {
        bMainVisible = Window().isVisible();
        // An uneven offset in both directions, so that left and top cannot be mixed up unnoticed.
        // The position is read back after the move, as the place the dialog really took.
        dlg.move(dlg.pos() + QPoint(37, 21));
        moved = dlg.pos();
        dlg.reject();
    });
    Window().OnNew();
    EXPECT_TRUE(bMainVisible);
    EXPECT_EQ(ListNames(), (Names{"a"}));
    EXPECT_EQ(View()->GetSelectedItems(), (std::vector<int>{0}));
    // The next dialog opens where the cancelled one was left.
    EXPECT_EQ(State().GetSettings().nSetLeft, moved.x());
    EXPECT_EQ(State().GetSettings().nSetTop, moved.y());
    QPoint opened;
    WhenConditionDlg([&](CConditionDlg& dlg) { opened = dlg.pos(); });
    Window().OnNew();
    EXPECT_EQ(opened, moved);
}

TEST_F(MainDlgEditTest, EditChangesFieldsButNeverGroupOrTime) {
    Open({{"a", 1}, {"b", 0}}, {"A"});
    // A value other than 0, so that an edit which reset the time of the last run would be noticed.
    State().GetConditions().GetAt(0)->tmLast = 1700000000;
    Select({0});
    WhenConditionDlg([&](CConditionDlg& dlg) {
        EXPECT_EQ(Edit(&dlg, 1021)->text(), QStringLiteral("a"));
        EXPECT_EQ(Combo(&dlg, 1027)->currentText(), QStringLiteral("/dst/a"));
        Edit(&dlg, 1021)->setText(QStringLiteral("renamed"));
        // This is what the folder chooser returns, so it has to be set before the browse button
        // 1028 is clicked.
        browseAnswer = QStringLiteral("/mnt/browsed");
        QTest::mouseClick(dlg.findChild<QPushButton*>(QStringLiteral("1028")), Qt::LeftButton);
        Combo(&dlg, 1033)->setEditText(QStringLiteral("*.tmp"));
        ClickOk(dlg);
    });
    QTest::mouseClick(Button(1012), Qt::LeftButton);
    const BackupCondition* edited = State().GetConditions().GetAt(0);
    EXPECT_EQ(edited->strName, "renamed");
    EXPECT_EQ(edited->strTo, "/mnt/browsed");
    EXPECT_EQ(edited->nGroup, 1);
    EXPECT_EQ(edited->tmLast, 1700000000);
    // A browsed destination enters the history, unlike the typed one in
    // NewConditionThroughTheDialog. The exclude pattern does so although it was only typed.
    ASSERT_EQ(State().GetHistTo().GetCount(), 1);
    EXPECT_EQ(State().GetHistTo().GetAt(0), "/mnt/browsed");
    EXPECT_EQ(State().GetHistExclude().GetAt(0), "*.tmp");

    // A double click opens the same dialog; Cancel keeps the record as it was.
    bool bOpened = false;
    WhenConditionDlg([&](CConditionDlg& dlg) {
        bOpened = true;
        Edit(&dlg, 1021)->setText(QStringLiteral("lost"));
        dlg.reject();
    });
    QTreeWidgetItem* row = View()->topLevelItem(0);
    // Sent to the viewport because an item view receives its mouse events there, and
    // visualItemRect gives viewport coordinates too.
    QTest::mouseDClick(View()->viewport(), Qt::LeftButton, Qt::NoModifier,
                       View()->visualItemRect(row).center());
    EXPECT_TRUE(bOpened);
    EXPECT_EQ(State().GetConditions().GetAt(0)->strName, "renamed");
}

TEST_F(MainDlgEditTest, PickedDestinationReachesTheHistoryAsNewest) {
    Open({{"a", 0}});
    State().GetHistTo().Push("/mnt/one");
    State().GetHistTo().Push("/mnt/two");
    Select({0});
    WhenConditionDlg([&](CConditionDlg& dlg) {
        QComboBox* to = Combo(&dlg, 1027);
        // The history keeps its newest entry last, while the box lists it first. /mnt/one, pushed
        // first, is therefore entry 1 of the box.
        ASSERT_EQ(to->itemText(1), QStringLiteral("/mnt/one"));
        to->setCurrentIndex(1);
        // Qt sends activated only for a choice made by the user, not for setCurrentIndex, so the
        // signal is sent by hand for the dialog to take this as a pick.
        emit to->activated(1);
        ClickOk(dlg);
    });
    Window().OnEdit();
    EXPECT_EQ(State().GetConditions().GetAt(0)->strTo, "/mnt/one");
    // The picked path is moved and not added a second time: still two entries, with /mnt/one now
    // at the newest place, index 1.
    ASSERT_EQ(State().GetHistTo().GetCount(), 2);
    EXPECT_EQ(State().GetHistTo().GetAt(1), "/mnt/one");
}

TEST_F(MainDlgEditTest, EnteringTheDestinationAgainForgetsItsDrive) {
    Open({{"a", 0}});
    // Gives the destination box an entry 0 with the same path, which the last case picks.
    State().GetHistTo().Push("/dst/a");
    const std::string key = MakeDriveKey("UUID=AAAA-0001", "/dst/a");
    struct Case {
        const char* what;
        std::function<void(CConditionDlg&)> act;
        bool bForgets;
    };
    // Every case ends with the same text /dst/a in the box. What decides is whether the user
    // entered the destination again, not whether its text changed: then the stored drive is
    // dropped, even for an equal path.
    const Case cases[] = {
        {"another field only",
         [](CConditionDlg& dlg) { Edit(&dlg, 1021)->setText(QStringLiteral("renamed")); }, false},
        {"browsed for the same folder",
         [this](CConditionDlg& dlg) {
             browseAnswer = QStringLiteral("/dst/a");
             QTest::mouseClick(dlg.findChild<QPushButton*>(QStringLiteral("1028")), Qt::LeftButton);
         },
         true},
        {"typed again",
         [](CConditionDlg& dlg) {
             QLineEdit* edit = Combo(&dlg, 1027)->lineEdit();
             // Puts the cursor at the end without selecting, so Backspace takes away only the last
             // a and typing it restores /dst/a. With the whole text selected it would be erased.
             edit->end(false);
             QTest::keyClick(edit, Qt::Key_Backspace);
             QTest::keyClicks(edit, QStringLiteral("a"));
         },
         true},
        {"picked from the list",
         [](CConditionDlg& dlg) {
             QComboBox* to = Combo(&dlg, 1027);
             to->setCurrentIndex(0);
             emit to->activated(0);
         },
         true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        BackupCondition* record = State().GetConditions().GetAt(0);
        // Set again for each case, because an earlier one may have cleared it.
        record->strToDrive = key;
        Select({0});
        WhenConditionDlg([&](CConditionDlg& dlg) {
            test.act(dlg);
            EXPECT_EQ(Combo(&dlg, 1027)->currentText(), QStringLiteral("/dst/a"));
            ClickOk(dlg);
        });
        Window().OnEdit();
        EXPECT_EQ(record->strTo, "/dst/a");
        EXPECT_EQ(record->strToDrive, test.bForgets ? "" : key);
    }
}

TEST_F(MainDlgEditTest, EditNeedsExactlyOneSelected) {
    Open({{"a", 0}, {"b", 0}});
    Select({0, 1});
    bool bOpened = false;
    // Fires once: inside a dialog that should not have opened, or in the processEvents below.
    QTimer::singleShot(0, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            bOpened = true;
            qobject_cast<QDialog*>(modal)->reject();
        }
    });
    // Both ways into the dialog are called directly, so it is the handlers that must refuse two
    // selected rows, whatever state the button has.
    Window().OnListDoubleClick(0);
    Window().OnEdit();
    QCoreApplication::processEvents();
    EXPECT_FALSE(bOpened);
}

TEST_F(MainDlgEditTest, NewIsRefusedAtTheLimit) {
    Open();
    for (int i = 0; i < 256; ++i) {
        BackupCondition record;
        record.strName = "c" + std::to_string(i);
        State().GetConditions().AddTail(record);
    }
    // The records were added behind the window's back, so the view has to be filled again before
    // Select can find a row.
    Window().ShowGroupConditions();
    Window().OnMenuCommand(2103);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "これ以上条件を追加することはできません。");
    EXPECT_EQ(boxTypes[0], MB_OK);
    EXPECT_EQ(State().GetConditions().GetCount(), 256u);

    // A drop at the limit is discarded; a later edit opens with the condition's own values.
    Window().OnDropFiles({QString::fromStdString(dir.Path("src/b.txt"))});
    EXPECT_EQ(boxes.size(), 2u);
    // The refused drop must not leave its path behind, or the next condition dialog would offer it
    // as the source.
    EXPECT_EQ(State().HasDropPath(), false);
    Select({3});
    QString from;
    WhenConditionDlg([&](CConditionDlg& dlg) { from = Edit(&dlg, 1024)->text(); });
    Window().OnEdit();
    // The records above were given only a name, so an empty source is the condition's own value
    // and not the folder of the dropped b.txt.
    EXPECT_TRUE(from.isEmpty());
}

TEST_F(MainDlgEditTest, DropOntoTheWindowOpensANewConditionForTheFirstFile) {
    struct Case {
        Qt::KeyboardModifiers keys;
        const char* target;
    };
    // Each modifier reshapes the name 旅行.jpg. Shift puts * for the base name, Alt puts * for the
    // extension, both together keep only the first character of the base, and Control sets a space
    // in front.
    const Case cases[] = {{Qt::NoModifier, "旅行.jpg"},
                          {Qt::ShiftModifier, "*.jpg"},
                          {Qt::AltModifier, "旅行.*"},
                          {Qt::ShiftModifier | Qt::AltModifier, "旅*.*"},
                          {Qt::ControlModifier, " 旅行.jpg"}};
    for (const Case& c : cases) {
        Open();
        // The window may learn the modifiers from the fixture's keys or from the events, so both
        // carry the same ones.
        keys = c.keys;
        QString from;
        QString target;
        WhenConditionDlg([&](CConditionDlg& dlg) {
            from = Edit(&dlg, 1024)->text();
            target = Combo(&dlg, 1031)->currentText();
        });
        auto* mime = new QMimeData;
        // Of the three items only the first counts: the source must be its parent folder, and
        // neither b.txt nor the folder src may open a dialog or change the pattern.
        mime->setUrls({QUrl::fromLocalFile(QString::fromStdString(dir.Path("src/写真/旅行.jpg"))),
                       QUrl::fromLocalFile(QString::fromStdString(dir.Path("src/b.txt"))),
                       QUrl::fromLocalFile(QString::fromStdString(dir.Path("src")))});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, mime, Qt::LeftButton, c.keys);
        QCoreApplication::sendEvent(&Window(), &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, mime, Qt::LeftButton, c.keys);
        QCoreApplication::sendEvent(&Window(), &drop);
        QCoreApplication::processEvents(); // the dialog opens once the drop is over
        // The events hold only a pointer to the data, so it is deleted after both have been
        // handled.
        delete mime;
        EXPECT_EQ(from, QString::fromStdString(dir.Path("src/写真")));
        EXPECT_EQ(target, QString::fromUtf8(c.target));
        EXPECT_EQ(State().HasDropPath(), false);
        EXPECT_EQ(State().GetConditions().GetCount(), 0u); // cancelled
    }
}

// Shift, which shapes the pattern, made the drop a move: a file manager may then remove the
// file that was dropped.
TEST_F(MainDlgEditTest, ADropOntoTheWindowIsTakenAsACopy) {
    Open();
    keys = Qt::ShiftModifier;
    // An empty body is enough, as WhenConditionDlg rejects a dialog that is left open.
    WhenConditionDlg([](CConditionDlg&) {});
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(dir.Path("src/b.txt")))});
    // When both actions are offered and Shift is held, Qt proposes a move. The window has to set
    // the copy itself, on entering as well as on dropping; accepting the proposal would not do.
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(QPoint(10, 10), offered, &mime, Qt::LeftButton, Qt::ShiftModifier);
    QCoreApplication::sendEvent(&Window(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    QDropEvent drop(QPointF(10, 10), offered, &mime, Qt::LeftButton, Qt::ShiftModifier);
    QCoreApplication::sendEvent(&Window(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
    // Lets the queued dialog open and be rejected before the test ends.
    QCoreApplication::processEvents();
}

TEST_F(MainDlgEditTest, DroppedFolderBecomesTheSource) {
    Open();
    QString from;
    WhenConditionDlg([&](CConditionDlg& dlg) { from = Edit(&dlg, 1024)->text(); });
    Window().OnDropFiles({QString::fromStdString(dir.Path("src/写真"))});
    EXPECT_EQ(from, QString::fromStdString(dir.Path("src/写真")));
}

TEST_F(MainDlgEditTest, EditsSurviveARestart) {
    Open({{"keep", 0}, {"gone", 0}});
    SelectGroup(0);
    WhenModal([](QDialog* modal) {
        auto* dlg = qobject_cast<CNameDlg*>(modal);
        dlg->GetEdit()->setText(QStringLiteral("写真"));
        QTest::mouseClick(dlg->GetOkButton(), Qt::LeftButton);
    });
    Window().OnGroupAdd();
    // The new group is number 1. It is shown while the condition is created, which is why that one
    // is expected with group 1 after the restart.
    SelectGroup(1);
    WhenConditionDlg([&](CConditionDlg& dlg) {
        Edit(&dlg, 1021)->setText(QStringLiteral("旅行"));
        Edit(&dlg, 1024)->setText(QStringLiteral("/home/旅行"));
        browseAnswer = QStringLiteral("/mnt/予備");
        QTest::mouseClick(dlg.findChild<QPushButton*>(QStringLiteral("1028")), Qt::LeftButton);
        Combo(&dlg, 1031)->setEditText(QStringLiteral("*.jpg *.png"));
        // Clicking 1035 switches on bSync, the last value in the records compared below.
        QTest::mouseClick(dlg.findChild<QWidget*>(QStringLiteral("1035")), Qt::LeftButton);
        ClickOk(dlg);
    });
    Window().OnNew();
    SelectGroup(0);
    // Under "(すべて)" the order is keep, gone, 旅行, so row 1 is the condition to delete. The new one
    // then moves to index 1.
    Select({1});
    Window().OnDelete();
    // Leaving with OK writes the file. Everything checked after OpenFile comes from there and not
    // from the closed window.
    Window().OnOK();
    CloseWindow();

    OpenFile();
    std::vector<std::tuple<std::string, std::string, std::string, int, int>> records;
    for (const BackupCondition* record : State().GetConditions()) {
        // The order in each tuple is name, source, destination, group and bSync; the target
        // pattern is compared separately.
        records.emplace_back(record->strName, record->strFrom, record->strTo, record->nGroup,
                             record->bSync);
    }
    EXPECT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], std::make_tuple(std::string("keep"), std::string("/src/keep"),
                                          std::string("/dst/keep"), 0, 0));
    EXPECT_EQ(records[1], std::make_tuple(std::string("旅行"), std::string("/home/旅行"),
                                          std::string("/mnt/予備"), 1, 1));
    EXPECT_EQ(State().GetConditions().GetAt(1)->strTarget, "*.jpg *.png");
    EXPECT_EQ(GroupEntries(), (Names{"(すべて)", "写真"}));
    ASSERT_EQ(State().GetHistTo().GetCount(), 1);
    EXPECT_EQ(State().GetHistTo().GetAt(0), "/mnt/予備");
    ASSERT_EQ(State().GetHistTarget().GetCount(), 1);
    EXPECT_EQ(State().GetHistTarget().GetAt(0), "*.jpg *.png");
    EXPECT_EQ(View()->GetItemCount(), 2);
}

TEST_F(MainDlgEditTest, ExitWithShiftWritesTheFileAfresh) {
    // Written once, ahead of both rounds. The plain exit must keep the unknown section, which
    // leaves it in place for the exit with Shift to drop. In the reverse order the second round
    // would find nothing left to keep.
    TempFolder::WriteText(strIni, "[Stale]\nOld=1\n");
    for (bool bShift : {false, true}) {
        Open({{"a", 0}});
        keys = bShift ? Qt::ShiftModifier : Qt::NoModifier;
        QTest::mouseClick(Button(IDOK), Qt::LeftButton);
        CloseWindow();
        const std::string text = TempFolder::ReadText(strIni);
        EXPECT_EQ(text.find("[Stale]") != std::string::npos, !bShift) << bShift;
        EXPECT_NE(text.find("a"), std::string::npos);
    }
}

} // namespace
