#pragma once

#include "ui/rules/MainWindowRules.h"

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
