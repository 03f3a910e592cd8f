/*
 * Checks the context menu and its group submenu as plain data, with no menu on screen. The number
 * of selected conditions decides which items are dimmed, and a group command number is turned back
 * into the group's index.
 */
#include "ui/rules/ContextMenuRules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<bool> Grayed(int nSelected) {
    std::vector<bool> grayed;
    for (const ContextMenuItem& item : BuildContextMenu(nSelected)) {
        grayed.push_back(item.bGrayed);
    }
    return grayed;
}

TEST(ContextMenuRules, ItemsInOrder) {
    const auto items = BuildContextMenu(1);
    // Stops the test on a wrong count, since the loop below indexes the expected lists by item.
    ASSERT_EQ(items.size(), 9u);
    const std::vector<std::string> texts{"実行", "復元", "内容を検証", "編集", "グループ",
                                         "新規", "削除", "上へ",       "下へ"};
    // The numbers do not follow the menu order: 2107 stands third. The group entry has 0 because
    // it opens a submenu.
    const std::vector<int> commands{2100, 2101, 2107, 2102, 0, 2103, 2104, 2105, 2106};
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].text, texts[i]);
        EXPECT_EQ(items[i].nCommand, commands[i]);
        EXPECT_EQ(items[i].bPopup, i == 4);
    }
}

TEST(ContextMenuRules, DimmingBySelection) {
    // None: only 新規. One: everything. Two: all but 編集.
    EXPECT_EQ(Grayed(0),
              (std::vector<bool>{true, true, true, true, true, false, true, true, true}));
    EXPECT_EQ(Grayed(1), std::vector<bool>(9, false));
    EXPECT_EQ(Grayed(2),
              (std::vector<bool>{false, false, false, true, false, false, false, false, false}));
}

// The first name in the list becomes the entry that removes the group, and entry i gets command
// 2200 + i.
TEST(ContextMenuRules, GroupSubmenu) {
    auto items = BuildGroupSubmenu({"(すべて)"});
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].text, "(解除)");
    EXPECT_EQ(items[0].nCommand, 2200);

    items = BuildGroupSubmenu({"(すべて)", "A", "写真"});
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[1].text, "A");
    EXPECT_EQ(items[1].nCommand, 2201);
    EXPECT_EQ(items[2].text, "写真");
    EXPECT_EQ(items[2].nCommand, 2202);
    for (const auto& item : items) {
        EXPECT_FALSE(item.bGrayed);
    }
}

// Commands 2200 to 2216 give groups 0 to 16. Anything else gives -1, so that 2106, an ordinary
// menu command, is not taken for a group.
TEST(ContextMenuRules, GroupOfCommand) {
    EXPECT_EQ(GroupOfCommand(2200), 0);
    EXPECT_EQ(GroupOfCommand(2216), 16);
    EXPECT_EQ(GroupOfCommand(2217), -1);
    EXPECT_EQ(GroupOfCommand(2106), -1);
}

} // namespace
