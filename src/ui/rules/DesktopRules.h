#pragma once

#include "ui/rules/MainWindowRules.h"

#include <cstdint>

// What the main window does on a desktop with a window manager, free of any toolkit: the
// arithmetic between the outer (framed) rectangle the settings keep and the inner area a
// toolkit sizes, and when the end of a run is worth a desktop notification.

// The main window's minimum, of its outer size.
inline constexpr int MAIN_MIN_WIDTH = 625;
inline constexpr int MAIN_MIN_HEIGHT = 411;

// A run this long or longer gets a notification at its end when nobody watches the window.
inline constexpr std::int64_t LONG_RUN_MS = 10000;

// The room a window manager's frame takes: outer size minus inner size.
struct FrameExtent {
    int nWidth = 0;
    int nHeight = 0;
    bool operator==(const FrameExtent&) const = default;
};

struct ClientSize {
    int nWidth = 0;
    int nHeight = 0;
    bool operator==(const ClientSize&) const = default;
};

// The inner size that makes the outer rectangle rect, never below one pixel.
ClientSize ClientSizeForOuter(const WindowRect& rect, const FrameExtent& frame);

// The inner minimum that keeps the outer size at least MAIN_MIN_WIDTH x MAIN_MIN_HEIGHT.
ClientSize MinimumClientSize(const FrameExtent& frame);
// The same, and never smaller than shown: the client size that shows the whole dialog
// template as it was built in the window's font and texts.
ClientSize MinimumClientSize(const FrameExtent& frame, const ClientSize& shown);

// A window's outer rectangle moved into the work area, wholly where it fits; one larger than
// the work area keeps its top-left corner inside and is cut to it.
WindowRect FitIntoWorkArea(WindowRect rect, const WindowRect& work);

// Where a window of the outer size nWidth x nHeight opens for an owner whose outer rectangle
// is owner, on the work area of the owner's screen: beside the owner, to its right, else to its
// left, else below it, else above it, where it fits wholly; where it fits nowhere beside,
// to the right moved into the work area.
WindowRect PlaceBesideOwner(const WindowRect& owner, int nWidth, int nHeight,
                            const WindowRect& work);

WindowRect OuterRect(int nLeft, int nTop, const ClientSize& client, const FrameExtent& frame);

// Whether the end of a run gets a desktop notification: only a long run, and only while the
// window is out of sight (minimised or hidden) and not the active window.
bool ShouldNotifyRunEnd(std::int64_t nElapsedMs, std::int64_t nLongRunMs, bool bMinimized,
                        bool bHidden, bool bActive);
