/*
 * Builds the entries of the context menu and its group submenu as plain data, and turns a chosen
 * submenu command back into a group number. The submenu and GroupOfCommand share one numbering,
 * ID_MENU_GROUP plus the group.
 */
#include "ui/rules/ContextMenuRules.h"

#include "ui/rules/WindowTexts.h"

#include <cstddef>

std::vector<ContextMenuItem> BuildContextMenu(int nSelected) {
    // Editing needs exactly one selected condition and a new one needs none; the other items need
    // at least one.
    const bool some = nSelected > 0;
    const bool one = nSelected == 1;
    return {
        {WindowTextOf(WINDOW_TEXT("WindowTexts", "実行")), ID_MENU_RUN, !some, false},
        {WindowTextOf(WINDOW_TEXT("WindowTexts", "復元")), ID_MENU_RESTORE, !some, false},
        {WindowTextOf(WINDOW_TEXT("WindowTexts", "内容を検証")), ID_MENU_VERIFY, !some, false},
        {WindowTextOf(WINDOW_TEXT("WindowTexts", "編集")), ID_MENU_EDIT, !one, false},
        {WindowTextOf(WINDOW_TEXT("WindowTexts", "グループ")), 0, !some, true},
        {WindowTextOf(WINDOW_TEXT("WindowTexts", "新規")), ID_MENU_NEW, false, false},
        {WindowTextOf(WINDOW_TEXT("WindowTexts", "削除")), ID_MENU_DELETE, !some, false},
        {WindowTextOf(WINDOW_TEXT("WindowTexts", "上へ")), ID_MENU_UP, !some, false},
        {WindowTextOf(WINDOW_TEXT("WindowTexts", "下へ")), ID_MENU_DOWN, !some, false},
    };
}

std::vector<ContextMenuItem> BuildGroupSubmenu(const std::vector<std::string>& entries) {
    std::vector<ContextMenuItem> items;
    items.push_back(
        {WindowTextOf(WINDOW_TEXT("WindowTexts", "(解除)")), ID_MENU_GROUP, false, false});
    // Starts at 1 because the entry above takes the place of entries[0]. So k is the group number:
    // entries[3] gets command 2203, which GroupOfCommand turns back into 3.
    for (std::size_t k = 1; k < entries.size(); ++k) {
        items.push_back({entries[k], ID_MENU_GROUP + static_cast<int>(k), false, false});
    }
    return items;
}

// 0 is a valid result, the command that removes the group, so callers must test for -1 and not for
// zero. The range up to 2216 leaves room for groups 1 to 16.
int GroupOfCommand(int nCommand) {
    return nCommand >= ID_MENU_GROUP && nCommand <= ID_MENU_GROUP_LAST ? nCommand - ID_MENU_GROUP
                                                                       : -1;
}
