/*
 * Works out which controls are enabled from the command mode, the number of selected conditions
 * and the groups list's selection, and pulls a window rectangle back into a work area.
 * GetControlStates asks GetCommandState, which resolves the mode first, so a caller may pass -1 or
 * a definite mode. No state is kept between calls.
 */
#include "ui/rules/MainWindowRules.h"

#include "platform/MessageIds.h"
#include "ui/rules/ControlIds.h"

#include <algorithm>

int ResolveCommandMode(int nMode, int nSelectedCount) {
    if (nMode != MODE_FROM_SELECTION) {
        return nMode;
    }
    if (nSelectedCount <= 0) {
        return MODE_NONE;
    }
    return nSelectedCount == 1 ? MODE_ONE : MODE_SOME;
}

CommandState GetCommandState(int nMode, int nSelectedCount) {
    switch (ResolveCommandMode(nMode, nSelectedCount)) {
    case MODE_NONE:
        return {true, false, false};
    case MODE_ONE:
        return {true, true, true};
    case MODE_SOME:
        return {true, true, false};
    default:
        // A run, and any mode outside the table, enables nothing.
        return {false, false, false};
    }
}

// Entry 0 is fixed, so entry 1 cannot move up. With 4 entries, selection 1 allows only down, 2
// both, 3 only up, and -1 or 0 neither.
GroupButtonState GetGroupButtonState(int nGroupSel, int nGroupCount) {
    return {nGroupSel > 1, nGroupSel >= 1 && nGroupSel < nGroupCount - 1};
}

std::vector<std::pair<int, bool>> GetControlStates(int nMode, int nSelectedCount, int nGroupSel,
                                                   int nGroupCount) {
    const CommandState state = GetCommandState(nMode, nSelectedCount);
    // Renaming and deleting depend on the group selection, not on the condition count, so a group
    // without conditions can still be edited.
    const bool bGroupEdit = nMode != MODE_RUNNING && nGroupSel > 0;
    const GroupButtonState groups =
        state.bIdle ? GetGroupButtonState(nGroupSel, nGroupCount) : GroupButtonState{};
    return {
        {IDC_GROUP_LIST, state.bIdle},
        {IDC_GROUP_ADD, state.bIdle},
        {IDC_GROUP_RENAME, bGroupEdit},
        {IDC_GROUP_DELETE, bGroupEdit},
        {IDC_GROUP_UP, groups.bUp},
        {IDC_GROUP_DOWN, groups.bDown},
        {IDC_GROUP_SORT, state.bIdle},
        {IDC_CONDITION_LIST, state.bIdle},
        {IDC_EXECUTE, state.bSome},
        {IDC_ABORT, !state.bIdle},
        {IDC_RESTORE, state.bSome},
        {IDC_NEW, state.bIdle},
        {IDC_EDIT, state.bOne},
        {IDC_DELETE, state.bSome},
        {IDC_UP, state.bSome},
        {IDC_DOWN, state.bSome},
        {IDC_LOG, state.bIdle},
        {IDC_OPTION, state.bIdle},
        {IDOK, state.bIdle},
        {IDCANCEL, state.bIdle},
    };
}

WindowRect PlaceWindowRect(WindowRect rect, const WindowRect& work) {
    const auto moveX = [&rect](int dx) {
        rect.left += dx;
        rect.right += dx;
    };
    const auto moveY = [&rect](int dy) {
        rect.top += dy;
        rect.bottom += dy;
    };
    if (rect.left < work.left) {
        moveX(work.left - rect.left);
    }
    // With a work area from 0 to 1920 the limit is 1856: a rectangle from 1900 to 2700 moves by
    // -44 to 1856 to 2656 and keeps its width.
    if (rect.left > work.right - 64) {
        moveX(work.right - 64 - rect.left);
    }
    if (rect.top < work.top) {
        moveY(work.top - rect.top);
    }
    if (rect.top > work.bottom - 64) {
        moveY(work.bottom - 64 - rect.top);
    }
    // One oversized dimension is enough to clip all four sides, so this must follow the moves,
    // which have already settled the top-left corner.
    if (rect.Width() > work.Width() || rect.Height() > work.Height()) {
        rect.left = std::max(rect.left, work.left);
        rect.top = std::max(rect.top, work.top);
        rect.right = std::min(rect.right, work.right);
        rect.bottom = std::min(rect.bottom, work.bottom);
    }
    return rect;
}
