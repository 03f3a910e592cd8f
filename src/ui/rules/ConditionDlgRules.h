#pragma once

#include "model/BackupCondition.h"
#include "ui/rules/MainWindowRules.h"

#include <optional>
#include <string>
#include <vector>

// What the condition dialog opens with: the condition whose name, folders, patterns and boxes
// it shows; where it opens and whether it stays on top; the histories its lists offer, as the
// histories hold them (oldest first); and a path dropped onto the main window, which it takes
// as a drop on the source.
struct ConditionDlgInput {
    BackupCondition condition;
    int bTopMost = 0;
    int nSetLeft = 0;
    int nSetTop = 0;
    std::vector<std::string> listHistTo;
    std::vector<std::string> listHistTarget;
    std::vector<std::string> listHistExclude;
    std::optional<std::string> strDropPath;
};

// What the dialog gives back. The condition carries the edited fields (the rest as it came)
// and bTopMost the box, both as they were after OK and as they came after Cancel; the position
// is where the dialog was when it closed, either way.
struct ConditionDlgResult {
    BackupCondition condition;
    int bTopMost = 0;
    int nSetLeft = 0;
    int nSetTop = 0;
    // The destination last browsed for, picked from the list or dropped; empty when none.
    std::string strPickedTo;
    // Set once the user typed, browsed for, picked, dropped or built the destination, even the
    // same path again: the drive it lies on is then learnt anew by the next run.
    bool bEnteredTo = false;
};

// Screen rectangle in pixels; right and bottom are exclusive.
using ScreenRect = WindowRect;

// Where the condition dialog opens: the rectangle of its size at (nSetLeft, nSetTop), moved so
// that at least 64 pixels of it stay inside the work area at the left and at the right and its
// caption (nCaption pixels: title bar and frame) never lies below the work area, then cut to
// the work area when it is larger.
ScreenRect PlaceConditionDialog(int nSetLeft, int nSetTop, int nWidth, int nHeight,
                                const ScreenRect& workArea, int nCaption);

#include <string_view>

// The condition dialog's OK button: enabled when the name and the source are not empty and
// the destination is not empty or was just picked from its list (the combo box may not show
// the picked entry yet). Enabling it clears bPickedTo. Blanks count as text.
bool UpdateOkState(std::string_view name, std::string_view from, std::string_view to,
                   int& bPickedTo);

// The name dialog's OK button: enabled while the text has at least one character.
inline bool IsNameOkEnabled(std::string_view text) {
    return !text.empty();
}
