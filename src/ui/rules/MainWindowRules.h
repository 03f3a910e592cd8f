#pragma once

#include <utility>
#include <vector>

// The main window's command availability and placement, free of any toolkit.

// Command modes: -1 takes the mode from the selection, 0 nothing selected, 1 one selected,
// 2 several selected, 3 a run in progress.
inline constexpr int MODE_FROM_SELECTION = -1;
inline constexpr int MODE_NONE = 0;
inline constexpr int MODE_ONE = 1;
inline constexpr int MODE_SOME = 2;
inline constexpr int MODE_RUNNING = 3;

struct CommandState {
    bool bIdle = false;
    bool bSome = false;
    bool bOne = false;
    bool operator==(const CommandState&) const = default;
};

// Mode -1 is first resolved from nSelectedCount (none 0, one 1, more 2).
int ResolveCommandMode(int nMode, int nSelectedCount);
CommandState GetCommandState(int nMode, int nSelectedCount);

// Group move buttons from the groups list's selection s (-1 for none) and its count n.
struct GroupButtonState {
    bool bUp = false;   // 1005
    bool bDown = false; // 1006
    bool operator==(const GroupButtonState&) const = default;
};
GroupButtonState GetGroupButtonState(int nGroupSel, int nGroupCount);

// The enabled state of every control UpdateControls touches, in the order it sets them:
// (control id, enabled). Help 1017 is never in it: it stays enabled.
std::vector<std::pair<int, bool>> GetControlStates(int nMode, int nSelectedCount, int nGroupSel,
                                                   int nGroupCount);

// A rectangle with an exclusive right and bottom, as the settings file keeps it.
struct WindowRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const WindowRect&) const = default;
};

// Fits a stored window rectangle into the work area: at least its top-left 64 x 64 pixels
// inside, never larger than the work area. Moves keep the size; only an oversized rectangle
// shrinks, to its intersection with the work area.
WindowRect PlaceWindowRect(WindowRect rect, const WindowRect& work);
