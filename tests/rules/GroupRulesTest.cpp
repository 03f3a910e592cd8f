/*
 * Checks how the group numbers of conditions react when groups are added, deleted, swapped, sorted
 * and moved. A condition holds 0 when it is ungrouped and otherwise the index of its entry in the
 * group list, whose entry 0 stands for all conditions. The tests that work on a list build it with
 * Fill, call one rule and read the outcome back in list order through Groups or Names. No state is
 * shared between tests.
 */
#include "ui/rules/GroupRules.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Builds a list of (name, group) records.
void Fill(CConditionList& list, const std::vector<std::pair<std::string, int>>& records) {
    for (const auto& [name, group] : records) {
        BackupCondition record;
        record.strName = name;
        record.nGroup = group;
        list.AddTail(record);
    }
}

std::vector<std::string> Names(const CConditionList& list) {
    std::vector<std::string> names;
    for (const BackupCondition* record : list) {
        names.push_back(record->strName);
    }
    return names;
}

std::vector<int> Groups(const CConditionList& list) {
    std::vector<int> groups;
    for (const BackupCondition* record : list) {
        groups.push_back(record->nGroup);
    }
    return groups;
}

TEST(GroupRules, AddIsRefusedAtSixteenEntries) {
    EXPECT_TRUE(CanAddGroup(15));  // 14 groups
    EXPECT_FALSE(CanAddGroup(16)); // 15 groups
    EXPECT_FALSE(CanAddGroup(20)); // a settings file with more names
}

TEST(GroupRules, DeletingBJoinsItsConditionsToA) {
    CConditionList list;
    Fill(list, {{"none", 0}, {"a", 1}, {"b", 2}, {"c", 3}});
    // Numbers above the deleted 2 go down by one, so c turns from 3 into 2; b itself falls to 1,
    // and 0 stays.
    RenumberAfterGroupDelete(list, 2);
    EXPECT_EQ(Groups(list), (std::vector<int>{0, 1, 1, 2}));
}

TEST(GroupRules, DeletingGroupOneUngroupsItsConditions) {
    CConditionList list;
    Fill(list, {{"a", 1}, {"b", 2}, {"none", 0}});
    // Below number 1 there is only 0, so the same step down leaves a ungrouped while b goes from 2
    // to 1.
    RenumberAfterGroupDelete(list, 1);
    EXPECT_EQ(Groups(list), (std::vector<int>{0, 1, 0}));
}

TEST(GroupRules, SwapExchangesOnlyTheTwoNumbers) {
    CConditionList list;
    Fill(list, {{"a", 1}, {"b", 2}, {"c", 3}, {"none", 0}, {"b2", 2}});
    // Two conditions hold number 2 and both must change: 1 becomes 2, each 2 becomes 1, and 3 and
    // 0 stay.
    SwapGroupNumbers(list, 2, 1);
    EXPECT_EQ(Groups(list), (std::vector<int>{2, 1, 3, 0, 1}));
}

TEST(GroupRules, SortIsStableByGroupInBothOrders) {
    for (bool bSortNoGroup : {false, true}) {
        CConditionList list;
        Fill(list, {{"B1", 2}, {"none1", 0}, {"A1", 1}, {"B2", 2}, {"none2", 0}});
        // Taken before the sort, so the pointers can prove afterwards that the records were not
        // replaced by copies with the same names.
        const std::vector<BackupCondition*> records = list.GetAll();
        // The count 3 includes entry 0, so groups 1 and 2 exist. Records with equal numbers keep
        // their order, B1 before B2.
        EXPECT_TRUE(SortByGroup(list, 3, bSortNoGroup));
        const std::vector<std::string> expected =
            bSortNoGroup ? std::vector<std::string>{"A1", "B1", "B2", "none1", "none2"}
                         : std::vector<std::string>{"none1", "none2", "A1", "B1", "B2"};
        EXPECT_EQ(Names(list), expected) << bSortNoGroup;
        // Only nodes moved: the same records are still in the list.
        for (const BackupCondition* record : records) {
            EXPECT_GE(list.IndexOf(record), 0);
        }
    }
}

TEST(GroupRules, SortWithoutGroupsChangesNothing) {
    CConditionList list;
    Fill(list, {{"x", 0}, {"y", 0}});
    // A count of 1 means that only entry 0 exists; the false result tells the caller that nothing
    // was sorted.
    EXPECT_FALSE(SortByGroup(list, 1, false));
    EXPECT_EQ(Names(list), (std::vector<std::string>{"x", "y"}));
}

TEST(GroupRules, GroupOutsideTheListSortsAsUngrouped) {
    for (bool bSortNoGroup : {false, true}) {
        CConditionList list;
        Fill(list, {{"A1", 1}, {"stray", 7}, {"none", 0}, {"negative", -3}});
        // With a count of 2 only group 1 exists, so 7 and -3 sort together with 0 and keep their
        // order among themselves.
        EXPECT_TRUE(SortByGroup(list, 2, bSortNoGroup));
        const std::vector<std::string> expected =
            bSortNoGroup ? std::vector<std::string>{"A1", "stray", "none", "negative"}
                         : std::vector<std::string>{"stray", "none", "negative", "A1"};
        EXPECT_EQ(Names(list), expected);
        // The stored number itself is kept.
        EXPECT_EQ(list.GetAt(bSortNoGroup ? 1 : 0)->nGroup, 7);
    }
}

TEST(GroupRules, ShownInGroup) {
    BackupCondition record;
    record.nGroup = 2;
    EXPECT_TRUE(IsShownInGroup(record, 0));
    EXPECT_TRUE(IsShownInGroup(record, 2));
    EXPECT_FALSE(IsShownInGroup(record, 1));
    record.nGroup = 9; // outside the list: only under "(すべて)"
    EXPECT_TRUE(IsShownInGroup(record, 0));
    EXPECT_FALSE(IsShownInGroup(record, 1));
}

TEST(GroupRules, MoveGroupEntry) {
    std::vector<std::string> entries{"(すべて)", "A", "B", "写真"};
    MoveGroupEntry(entries, 3, 2);
    EXPECT_EQ(entries, (std::vector<std::string>{"(すべて)", "A", "写真", "B"}));
    // Entry 1 goes down past the entry that the first move put at index 2, so this step rests on
    // the one before.
    MoveGroupEntry(entries, 1, 2);
    EXPECT_EQ(entries, (std::vector<std::string>{"(すべて)", "写真", "A", "B"}));
    MoveGroupEntry(entries, 3, 4); // out of range: nothing
    EXPECT_EQ(entries.size(), 4u);
}

} // namespace
