/*
 * Computes where the condition dialog opens and whether its OK button is enabled, from plain
 * values without any window.
 */
#include "ui/rules/ConditionDlgRules.h"

#include <algorithm>

ScreenRect PlaceConditionDialog(int nSetLeft, int nSetTop, int nWidth, int nHeight,
                                const ScreenRect& workArea, int nCaption) {
    ScreenRect p{nSetLeft, nSetTop, nSetLeft + nWidth, nSetTop + nHeight};
    auto moveBy = [&p](int dx, int dy) {
        p.left += dx;
        p.right += dx;
        p.top += dy;
        p.bottom += dy;
    };
    // With a work area starting at 0 and a right edge at 20, the dialog moves 44 to the right, so
    // that 64 pixels show.
    if (p.right < workArea.left + 64) {
        moveBy(workArea.left + 64 - p.right, 0);
    }
    if (p.left > workArea.right - 64) {
        moveBy(workArea.right - 64 - p.left, 0);
    }
    if (p.top < workArea.top) {
        moveBy(0, workArea.top - p.top);
    }
    if (p.top > workArea.bottom - nCaption) {
        moveBy(0, workArea.bottom - nCaption - p.top);
    }
    // One dimension being too large is enough to cut all four edges, so a dialog that is only too
    // wide also loses what hangs below the work area.
    if (p.Width() > workArea.Width() || p.Height() > workArea.Height()) {
        p.left = std::max(p.left, workArea.left);
        p.top = std::max(p.top, workArea.top);
        p.right = std::min(p.right, workArea.right);
        p.bottom = std::min(p.bottom, workArea.bottom);
    }
    return p;
}

bool UpdateOkState(std::string_view name, std::string_view from, std::string_view to,
                   int& bPickedTo) {
    const bool enable = !name.empty() && !from.empty() && (!to.empty() || bPickedTo == 1);
    // The pick counts until OK is first enabled; after that the destination text alone decides.
    // While the name or source is empty, the pick stays pending.
    if (enable) {
        bPickedTo = 0;
    }
    return enable;
}
