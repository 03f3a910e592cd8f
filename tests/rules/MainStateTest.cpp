/*
 * Exercises the state behind the main window: conditions, group list and selection, the current
 * run, a dropped path and the exchange with the condition dialog. Many tests check that a change
 * to one part carries over to the others, as when a moved group renumbers its conditions and takes
 * the selection along. Each test gets a fresh state from the fixture; Fill loads it, and Numbers
 * and Shown read it back. Saving and loading use an ini file in a temporary folder, and the dialog
 * appears only as its input and result structures.
 */
#include "ui/rules/MainState.h"

#include "../support/TempFolder.h"
#include "ui/rules/GroupRules.h"
#include "ui/rules/WindowTexts.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Names = std::vector<std::string>;

// A state holding (name, group) conditions and the groups after entry 0.
class MainStateTest : public ::testing::Test {
protected:
    // Conditions go in before the groups exist and keep the number given, so a test can also use a
    // number that no group has. A failed ASSERT_TRUE leaves only Fill, not the calling test, and
    // needs a function returning void.
    void Fill(const std::vector<std::pair<std::string, int>>& records, const Names& groups) {
        for (const auto& [name, group] : records) {
            BackupCondition record;
            record.strName = name;
            record.nGroup = group;
            state.AddCondition(record);
        }
        for (const std::string& group : groups) {
            ASSERT_TRUE(state.AddGroup(group));
        }
    }
    // Covers all conditions in stored order whatever entry is selected, whereas Shown follows the
    // selection.
    std::vector<int> Numbers() const {
        std::vector<int> numbers;
        for (const BackupCondition* record : state.GetConditions()) {
            numbers.push_back(record->nGroup);
        }
        return numbers;
    }
    Names Shown() const {
        Names names;
        for (const BackupCondition* record : state.GetShownConditions()) {
            names.push_back(record->strName);
        }
        return names;
    }

    CMainState state;
};

TEST_F(MainStateTest, EntryZeroIsAlwaysThereAndSelected) {
    EXPECT_EQ(state.GetGroups(), Names{GROUP_ALL});
    EXPECT_EQ(state.GetSelectedGroup(), 0);

    TempFolder temp;
    const std::string ini = temp.Path("Quillfen.ini");
    // The file lists only the real groups, two here; loading puts entry 0 in front of them.
    TempFolder::WriteText(ini, "[Group]\nnGroup=2\nstrGroup1=仕事\nstrGroup2=写真\n");
    state.SelectGroup(2);
    ASSERT_TRUE(state.Load(ini, 0, 0));
    EXPECT_EQ(state.GetGroups(), (Names{GROUP_ALL, "仕事", "写真"}));
    EXPECT_EQ(state.GetSelectedGroup(), 0);
    // A missing file still counts as loaded, and the groups of the earlier load give way to entry
    // 0 alone.
    ASSERT_TRUE(state.Load(temp.Path("missing.ini"), 0, 0));
    EXPECT_EQ(state.GetGroups(), Names{GROUP_ALL});
}

TEST_F(MainStateTest, EntryZeroIsShownInTheWindowsOwnWords) {
    Fill({}, {"仕事"});
    EXPECT_EQ(state.GetGroupText(0), kTextGroupAll);
    EXPECT_EQ(state.GetGroupText(0), "(すべて)");
    EXPECT_EQ(state.GetGroupText(1), "仕事");
}

// The window's list only shows the groups: what the state holds is what is saved.
TEST_F(MainStateTest, TheGroupsOfTheStateAreSaved) {
    // Condition a starts in B as number 2. Renaming touches no number, but moving entry 1 down
    // brings B to index 1, so a must be saved with 1.
    Fill({{"a", 2}}, {"A", "B"});
    ASSERT_TRUE(state.RenameGroup(1, "仕事"));
    ASSERT_TRUE(state.MoveGroup(1, 2));
    state.SetWindowRect({10, 20, 700, 500});
    TempFolder temp;
    const std::string ini = temp.Path("Quillfen.ini");
    ASSERT_TRUE(state.Save(ini, SaveMode::Fresh));

    // A second state reads the file, so a value that was never written cannot pass by still being
    // in memory.
    CMainState again;
    ASSERT_TRUE(again.Load(ini, 0, 0));
    EXPECT_EQ(again.GetGroups(), (Names{GROUP_ALL, "B", "仕事"}));
    ASSERT_EQ(again.GetConditions().GetCount(), 1u);
    EXPECT_EQ(again.GetConditions().GetAt(0)->nGroup, 1);
    EXPECT_EQ(again.GetWindowRect(), (WindowRect{10, 20, 700, 500}));
}

TEST_F(MainStateTest, AddIsRefusedAtTheLimit) {
    Names groups;
    // Entry 0 counts towards the limit, so one group fewer than MAX_GROUP_ENTRIES fills the list;
    // starting at 1 gives that number.
    for (int i = 1; i < MAX_GROUP_ENTRIES; ++i) {
        groups.push_back("g" + std::to_string(i));
    }
    Fill({}, groups);
    EXPECT_FALSE(state.CanAddGroup());
    // AddGroup refuses on its own and leaves the count alone, so the limit holds even for a caller
    // that does not ask CanAddGroup first.
    EXPECT_FALSE(state.AddGroup("one more"));
    EXPECT_EQ(state.GetGroupCount(), MAX_GROUP_ENTRIES);
}

// Entry 0 stands for every condition: it is neither renamed, moved nor deleted, and no entry
// moves above it.
TEST_F(MainStateTest, EntryZeroAndEntriesOutsideTheListAreRefused) {
    Fill({{"a", 1}, {"b", 2}}, {"A", "B"});
    EXPECT_FALSE(state.RenameGroup(0, "x"));
    EXPECT_FALSE(state.RenameGroup(3, "x"));
    EXPECT_FALSE(state.DeleteGroup(0));
    EXPECT_FALSE(state.DeleteGroup(3));
    // Moves from entry 0, onto entry 0, to an index just past the end, to the same index over two
    // steps, and from below the list.
    const std::pair<int, int> moves[] = {{0, 1}, {1, 0}, {2, 3}, {1, 3}, {-1, 0}};
    for (const auto& [k, nTo] : moves) {
        state.SelectGroup(k);
        EXPECT_FALSE(state.MoveGroup(k, nTo)) << k << " to " << nTo;
    }
    // 3 is one past the last entry and -1 lies below 0; the unchanged numbers at the end show that
    // neither was stored.
    EXPECT_FALSE(state.AssignGroup({state.GetConditions().GetAt(0)}, 3));
    EXPECT_FALSE(state.AssignGroup({state.GetConditions().GetAt(0)}, -1));
    EXPECT_EQ(state.GetGroups(), (Names{GROUP_ALL, "A", "B"}));
    EXPECT_EQ(Numbers(), (std::vector<int>{1, 2}));
}

TEST_F(MainStateTest, DeleteJoinsTheGroupAboveAndSelectsEntryZero) {
    Fill({{"a", 1}, {"b", 2}, {"c", 3}, {"none", 0}}, {"A", "B", "C"});
    // The entry about to go is the selected one, so the selection must change too. Its condition b
    // joins group 1, and c goes from 3 to 2 along with its group.
    state.SelectGroup(2);
    ASSERT_TRUE(state.DeleteGroup(2));
    EXPECT_EQ(state.GetGroups(), (Names{GROUP_ALL, "A", "C"}));
    EXPECT_EQ(Numbers(), (std::vector<int>{1, 1, 2, 0}));
    EXPECT_EQ(state.GetSelectedGroup(), 0);
    EXPECT_EQ(Shown(), (Names{"a", "b", "c", "none"}));
}

// The moved entry stays selected, and it shows the same conditions, now under its new number.
TEST_F(MainStateTest, AMovedEntryKeepsTheSelectionAndItsConditions) {
    Fill({{"a", 1}, {"b1", 2}, {"b2", 2}, {"c", 3}}, {"A", "B", "C"});
    state.SelectGroup(2);
    // The entries trade places and the conditions trade the numbers 2 and 1, so each condition
    // stays with its group name: b1 and b2 are still in B.
    ASSERT_TRUE(state.MoveGroup(2, 1));
    EXPECT_EQ(state.GetGroups(), (Names{GROUP_ALL, "B", "A", "C"}));
    EXPECT_EQ(Numbers(), (std::vector<int>{2, 1, 1, 3}));
    EXPECT_EQ(state.GetSelectedGroup(), 1);
    EXPECT_EQ(Shown(), (Names{"b1", "b2"}));
    // B is now entry 1 with only entry 0 above it, so it can go down but not up.
    EXPECT_FALSE(state.GetGroupButtons().bUp);
    EXPECT_TRUE(state.GetGroupButtons().bDown);

    // With the entry next to it selected, the selection goes with that entry.
    state.SelectGroup(3);
    // The groups are B, A, C, with C selected at 3. A goes to 3 and C to 2, so the selected index
    // changes although another entry was moved.
    ASSERT_TRUE(state.MoveGroup(2, 3));
    EXPECT_EQ(state.GetGroups(), (Names{GROUP_ALL, "B", "C", "A"}));
    EXPECT_EQ(state.GetSelectedGroup(), 2);
    EXPECT_EQ(Shown(), (Names{"c"}));
}

TEST_F(MainStateTest, TheSelectedEntryShowsItsConditionsAndNewOnesJoinIt) {
    // The number 9 matches no entry, so this condition appears only where all of them are shown.
    Fill({{"stray", 9}, {"a1", 1}, {"b", 2}, {"a2", 1}}, {"A", "B"});
    const struct {
        int nSelected;
        Names shown;
        int nNewGroup;
    } cases[] = {
        {0, {"stray", "a1", "b", "a2"}, 0},
        {1, {"a1", "a2"}, 1},
        {2, {"b"}, 2},
        {-1, {"stray", "a1", "b", "a2"}, 0}, // a list without a selection shows all
    };
    for (const auto& c : cases) {
        state.SelectGroup(c.nSelected);
        EXPECT_EQ(Shown(), c.shown) << c.nSelected;
        // A new condition takes the selected entry as its group; without a selection it gets 0, so
        // -1 is not stored as a group number.
        EXPECT_EQ(state.NewCondition().nGroup, c.nNewGroup) << c.nSelected;
    }
}

TEST_F(MainStateTest, SortFollowsTheOption) {
    // Called before Fill, while the state has only entry 0.
    EXPECT_FALSE(state.SortByGroup()) << "no group to sort by";
    Fill({{"B1", 2}, {"none", 0}, {"A1", 1}}, {"A", "B"});
    state.GetSettings().bSortNoGroup = 1;
    ASSERT_TRUE(state.SortByGroup());
    EXPECT_EQ(Numbers(), (std::vector<int>{1, 2, 0}));
    // The second sort starts from the first one's result, 1, 2, 0, and brings the ungrouped
    // condition to the front.
    state.GetSettings().bSortNoGroup = 0;
    ASSERT_TRUE(state.SortByGroup());
    EXPECT_EQ(Numbers(), (std::vector<int>{0, 1, 2}));
}

// The controller counts conditions in run order; the list shows them at their own rows.
TEST_F(MainStateTest, RunItemsMapTheRunsConditionsToTheirRows) {
    // Item 0 of the run is the condition at row 2, item 1 the one at row 5.
    state.SetRunItems({2, 5});
    state.SetAborted();
    // Starting clears the abort mark of an earlier run and leaves the run index at -1 until an
    // item begins. The run items set before it stay, so they can be given first.
    state.StartRun();
    EXPECT_FALSE(state.WasAborted());
    EXPECT_EQ(state.GetRunIndex(), -1);
    EXPECT_EQ(state.BeginRunItem(1), 5);
    EXPECT_EQ(state.GetRunIndex(), 1);
    // An index outside the run's two items gives -1 instead of a row.
    EXPECT_EQ(state.BeginRunItem(2), -1);
    EXPECT_EQ(state.BeginRunItem(-1), -1);
    EXPECT_TRUE(state.ShowsStampAtEnd(0));
    EXPECT_FALSE(state.ShowsStampAtEnd(2));
    // The same argument 0 gave true above; the restore flag alone turns the stamp off.
    state.SetRestoreRun(true);
    EXPECT_FALSE(state.ShowsStampAtEnd(0)) << "a restore stamps nothing";
    // Ending a run empties its items but leaves the restore flag as it was.
    state.EndRun();
    EXPECT_TRUE(state.GetRunItems().empty());
    EXPECT_TRUE(state.IsRestoreRun()) << "a planned run goes on as its plan was made";
}

TEST_F(MainStateTest, ADroppedPathIsTakenOnce) {
    // The result tests as false when no path is waiting. Taking a path clears it, HasDropPath only
    // looks, and DiscardDropPath drops it unread.
    EXPECT_FALSE(state.TakeDropPath());
    state.SetDropPath("/home/u/写真");
    EXPECT_TRUE(state.HasDropPath());
    EXPECT_EQ(state.TakeDropPath(), "/home/u/写真");
    EXPECT_FALSE(state.HasDropPath());
    state.SetDropPath("/a");
    state.DiscardDropPath();
    EXPECT_FALSE(state.TakeDropPath());
}

TEST_F(MainStateTest, TheConditionDialogOpensWithTheConditionThePlaceAndTheHistories) {
    CSettings& settings = state.GetSettings();
    settings.bTopMost = 0;
    settings.nSetLeft = 120;
    settings.nSetTop = 80;
    settings.histTo.SetMaxCount(8);
    // Pushed oldest first; the dialog gets the entries in the same order, so the newest is the
    // last one.
    settings.histTo.Push("/mnt/old");
    settings.histTo.Push("/mnt/new");
    settings.histExclude.SetMaxCount(8);
    settings.histExclude.Push("*.tmp");
    BackupCondition condition;
    condition.strName = "写真";
    condition.strTo = "/mnt/new";
    state.SetDropPath("/home/u/旅行.jpg");

    // The fields come from the condition, the place and the histories from the settings, and the
    // path from the drop, which this call uses up.
    const ConditionDlgInput input = state.OpenConditionDlg(condition);
    EXPECT_EQ(input.condition.strName, "写真");
    EXPECT_EQ(input.condition.strTo, "/mnt/new");
    EXPECT_EQ(input.bTopMost, 0);
    EXPECT_EQ(input.nSetLeft, 120);
    EXPECT_EQ(input.nSetTop, 80);
    EXPECT_EQ(input.listHistTo, (Names{"/mnt/old", "/mnt/new"}));
    EXPECT_TRUE(input.listHistTarget.empty());
    EXPECT_EQ(input.listHistExclude, Names{"*.tmp"});
    EXPECT_EQ(input.strDropPath, "/home/u/旅行.jpg");
    EXPECT_FALSE(state.OpenConditionDlg(condition).strDropPath) << "a drop opens one dialog";
}

// A destination entered again, even the same path, forgets the drive it was on; the edit
// never touches the group, the stamp or the identity in the file (a scheduled run may stamp
// the condition while the dialog is open).
TEST_F(MainStateTest, AnEditTakesTheFieldsAndForgetsTheDriveOfAnEnteredDestination) {
    // bEnteredTo is the dialog's mark for an entered destination, bForgets the expected outcome.
    // The drive is forgotten if the mark is set or the path differs, and kept only if neither is
    // so.
    const struct {
        const char* what;
        const char* to;
        bool bEnteredTo;
        bool bForgets;
    } cases[] = {
        {"untouched", "/dst", false, false},
        {"entered again", "/dst", true, true},
        {"changed", "/other", true, true},
        {"changed, not marked as entered", "/other", false, true},
    };
    for (const auto& c : cases) {
        BackupCondition condition;
        condition.strName = "old";
        condition.strTo = "/dst";
        condition.strToDrive = "UUID=AAAA|/dst";
        condition.nGroup = 2;
        condition.tmLast = 1800000000;
        ConditionDlgResult result;
        result.condition = condition;
        // The dialog's copy gets another stamp and group, so that copying the whole result over
        // the condition would show: 2 and 1800000000 must survive.
        result.condition.tmLast = 0;
        result.condition.nGroup = 0;
        result.condition.strName = "新しい";
        result.condition.strFrom = "/src";
        result.condition.strTo = c.to;
        result.condition.bSync = 1;
        result.condition.bSubFolder = 1;
        result.bEnteredTo = c.bEnteredTo;
        state.ApplyConditionEdit(result, condition);
        EXPECT_EQ(condition.strToDrive.empty(), c.bForgets) << c.what;
        EXPECT_EQ(condition.strName, "新しい") << c.what;
        EXPECT_EQ(condition.strFrom, "/src") << c.what;
        EXPECT_EQ(condition.strTo, c.to) << c.what;
        EXPECT_EQ(condition.bSync, 1) << c.what;
        EXPECT_EQ(condition.bSubFolder, 1) << c.what;
        EXPECT_EQ(condition.nGroup, 2) << c.what;
        EXPECT_EQ(condition.tmLast, 1800000000) << c.what;
    }
}

// Only a destination browsed for, picked or dropped is remembered, and patterns that are set.
TEST_F(MainStateTest, AnEditRemembersWhatIsWorthIt) {
    CSettings& settings = state.GetSettings();
    for (CHistoryList* history : {&settings.histTo, &settings.histTarget, &settings.histExclude}) {
        history->SetMaxCount(8);
    }
    // Stored in capitals, to be met later by a pick in small letters.
    settings.histTo.Push("/MNT/ONE");
    settings.histTo.Push("/mnt/two");
    BackupCondition condition;
    ConditionDlgResult result;
    // This destination is only typed and strPickedTo stays empty, so the history of destinations
    // does not change.
    result.condition.strTo = "/mnt/typed";
    result.condition.strTarget = "*.jpg";
    state.ApplyConditionEdit(result, condition);
    EXPECT_EQ(settings.histTo.GetEntries(), (Names{"/MNT/ONE", "/mnt/two"}));
    EXPECT_EQ(settings.histTarget.GetEntries(), Names{"*.jpg"});
    EXPECT_TRUE(settings.histExclude.GetEntries().empty());

    // The history takes strPickedTo, not strTo, which still holds the typed path. The pick matches
    // /MNT/ONE regardless of case, so that entry moves to the end and no second one is added.
    result.strPickedTo = "/mnt/one";
    // An empty pattern adds nothing, so the target history keeps its entry from the first edit.
    result.condition.strTarget.clear();
    result.condition.strExclude = "*.tmp";
    state.ApplyConditionEdit(result, condition);
    EXPECT_EQ(settings.histTo.GetEntries(), (Names{"/mnt/two", "/MNT/ONE"}))
        << "found again in its stored case, and newest now";
    EXPECT_EQ(settings.histTarget.GetEntries(), Names{"*.jpg"});
    EXPECT_EQ(settings.histExclude.GetEntries(), Names{"*.tmp"});
}

TEST_F(MainStateTest, TheDialogsPlaceIsKeptWhateverItsResult) {
    ConditionDlgResult result;
    result.bTopMost = 0;
    result.nSetLeft = 37;
    result.nSetTop = -5;
    // The place is taken by a call of its own, apart from ApplyConditionEdit, so it is stored
    // without the condition's fields being applied. A negative top such as -5 goes through
    // unchanged.
    state.TakeConditionDlgPlacement(result);
    const ConditionDlgInput next = state.OpenConditionDlg(BackupCondition());
    EXPECT_EQ(next.bTopMost, 0);
    EXPECT_EQ(next.nSetLeft, 37);
    EXPECT_EQ(next.nSetTop, -5);
}

} // namespace
