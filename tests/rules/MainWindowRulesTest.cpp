/*
 * Checks which controls of the main window are enabled for a given mode, selection and group
 * entry, and where a stored window rectangle lands in the current work area. GetCommandState and
 * GetGroupButtonState return flags, GetControlStates returns a state for each control id it
 * covers, and PlaceWindowRect moves a rectangle and cuts it if needed. They work on plain numbers,
 * so no window is needed.
 */
#include "ui/rules/MainWindowRules.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Turns the pairs of id and state into a map for lookup by id. The defaults describe a group list
// with entry 0 alone, selected.
std::map<int, bool> States(int nMode, int nSelected, int nGroupSel = 0, int nGroupCount = 1) {
    std::map<int, bool> states;
    for (const auto& [nId, bEnabled] : GetControlStates(nMode, nSelected, nGroupSel, nGroupCount)) {
        states[nId] = bEnabled;
    }
    return states;
}

} // namespace

TEST(CommandStateTest, ModesGiveTheirFlags) {
    struct Case {
        int nMode;
        int nSelected;
        CommandState expected;
    };
    // Modes 0 to 3 ignore the selection, as mode 0 with 5 selected shows. Mode -1 goes by the
    // number selected: none gives the flags of mode 0, one those of mode 1, and two or more those
    // of mode 2.
    const Case cases[] = {
        {0, 5, {true, false, false}},  {1, 0, {true, true, true}},    {2, 0, {true, true, false}},
        {3, 1, {false, false, false}}, {-1, 0, {true, false, false}}, {-1, 1, {true, true, true}},
        {-1, 2, {true, true, false}},  {-1, 7, {true, true, false}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetCommandState(c.nMode, c.nSelected), c.expected)
            << "mode " << c.nMode << " selected " << c.nSelected;
    }
}

TEST(CommandStateTest, GroupMoveButtonsFollowTheGroupSelection) {
    struct Case {
        int s;
        int n;
        GroupButtonState expected;
    };
    // s is the selected entry and n the count including entry 0. Up needs s above 1, since entry 0
    // keeps its place; down needs a real entry before the last. With n 4, entry 2 has both.
    const Case cases[] = {
        {-1, 3, {false, false}}, {0, 3, {false, false}}, {1, 3, {false, true}},
        {2, 3, {true, false}},   {1, 2, {false, false}}, {2, 4, {true, true}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetGroupButtonState(c.s, c.n), c.expected) << "s " << c.s << " n " << c.n;
    }
}

TEST(CommandStateTest, OneSelectedEnablesEditTwoDoNot) {
    auto one = States(-1, 1);
    auto two = States(-1, 2);
    EXPECT_TRUE(one[1012]);
    EXPECT_FALSE(two[1012]);
    for (int nId : {1010, 1047, 1014, 1015, 1016}) {
        EXPECT_TRUE(one[nId]) << nId;
        EXPECT_TRUE(two[nId]) << nId;
    }
    // The abort command is off here, as no run is going on.
    EXPECT_FALSE(one[1011]);
}

TEST(CommandStateTest, NothingSelectedLeavesOnlyTheIdleCommands) {
    auto none = States(0, 0);
    for (int nId : {1001, 1002, 1007, 1018, 1013, 1019, 1020, 1, 2}) {
        EXPECT_TRUE(none[nId]) << nId;
    }
    for (int nId : {1010, 1047, 1011, 1012, 1014, 1015, 1016}) {
        EXPECT_FALSE(none[nId]) << nId;
    }
}

TEST(CommandStateTest, RunningDisablesAllButAbortGroupPanelIncluded) {
    // Entry 2 of 4 would have both move buttons enabled when idle, so the run has to override the
    // group panel as well.
    auto running = States(3, 2, 2, 4);
    for (const auto& [nId, bEnabled] : running) {
        EXPECT_EQ(bEnabled, nId == 1011) << nId;
    }
    // Looking up a missing id with operator[] would give false, so count is what tells an
    // untouched control from a disabled one.
    EXPECT_EQ(running.count(1017), 0u) << "help is never touched";
    EXPECT_EQ(running.size(), 20u);
}

TEST(CommandStateTest, GroupRenameAndDeleteNeedARealGroup) {
    EXPECT_FALSE(States(0, 0, 0, 3)[1003]);
    EXPECT_TRUE(States(0, 0, 1, 3)[1003]);
    EXPECT_TRUE(States(0, 0, 1, 3)[1004]);
    EXPECT_FALSE(States(0, 0, -1, 3)[1004]);
}

TEST(PlaceWindowRectTest, StoredRectanglesComeBackInsideTheWorkArea) {
    const WindowRect work{0, 0, 1280, 984}; // a panel below
    struct Case {
        const char* what;
        WindowRect stored;
        WindowRect expected;
    };
    // At least 64 pixels stay inside at the right and bottom, so left is at most 1280 - 64 = 1216
    // and top at most 984 - 64 = 920. The size is kept: 1400 to 2000 becomes 1216 to 1816, past
    // the right edge. Only a size larger than the work area is cut, as in the maximised case.
    const Case cases[] = {
        {"first start", {0, 0, 530, 408}, {0, 0, 530, 408}},
        {"inside stays", {100, 50, 800, 600}, {100, 50, 800, 600}},
        {"maximised", {-8, -8, 1288, 992}, {0, 0, 1280, 984}},
        {"minimised", {-32000, -32000, -31840, -31972}, {0, 0, 160, 28}},
        {"second display", {1400, 100, 2000, 600}, {1216, 100, 1816, 600}},
        {"below", {10, 2000, 700, 2400}, {10, 920, 700, 1320}},
        {"exactly 64 left", {1216, 920, 1500, 1100}, {1216, 920, 1500, 1100}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PlaceWindowRect(c.stored, work), c.expected) << c.what;
    }
}

TEST(PlaceWindowRectTest, AWorkAreaNotAtTheOriginMovesAndCuts) {
    const WindowRect work{100, 30, 1380, 1054};
    // Moved right by 100 and down by 30, with its size of 625 by 411 unchanged.
    EXPECT_EQ(PlaceWindowRect({0, 0, 625, 411}, work), (WindowRect{100, 30, 725, 441}));
    // Taller than the work area: moved to its top, then cut to it.
    EXPECT_EQ(PlaceWindowRect({200, 0, 800, 2000}, work), (WindowRect{200, 30, 800, 1054}));
}
