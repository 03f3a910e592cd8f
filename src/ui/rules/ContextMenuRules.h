#pragma once

#include <string>
#include <vector>

// Commands of the condition view's context menu.
enum ContextCommand : int {
    ID_MENU_RUN = 2100,
    ID_MENU_RESTORE = 2101,
    ID_MENU_EDIT = 2102,
    ID_MENU_NEW = 2103,
    ID_MENU_DELETE = 2104,
    ID_MENU_UP = 2105,
    ID_MENU_DOWN = 2106,
    // Compares the selected conditions' backups with their sources.
    ID_MENU_VERIFY = 2107,
    ID_MENU_GROUP = 2200, // + k for group k; 2200 itself takes the conditions out of every group
    ID_MENU_GROUP_LAST = 2216,
};

struct ContextMenuItem {
    std::string text;
    int nCommand; // 0 for the item that opens the group submenu
    bool bGrayed;
    bool bPopup;
};

// The nine items in menu order, dimmed by the number of selected conditions.
std::vector<ContextMenuItem> BuildContextMenu(int nSelected);

// "(解除)" and then every group of the groups list (entries holds "(すべて)" first).
std::vector<ContextMenuItem> BuildGroupSubmenu(const std::vector<std::string>& entries);

// The group number of a submenu command, or -1 for a command that is not one.
int GroupOfCommand(int nCommand);
