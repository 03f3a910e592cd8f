/*
 * Converts between a window's outer rectangle and its inner size by subtracting or adding the
 * frame, and keeps rectangles inside a work area. Nothing is stored, so each result depends on the
 * arguments alone. PlaceBesideOwner leans on FitIntoWorkArea: it fits each candidate first and
 * then checks what the fitting did to it.
 */
#include "ui/rules/DesktopRules.h"

#include <algorithm>

ClientSize ClientSizeForOuter(const WindowRect& rect, const FrameExtent& frame) {
    return {std::max(1, rect.Width() - frame.nWidth), std::max(1, rect.Height() - frame.nHeight)};
}

ClientSize MinimumClientSize(const FrameExtent& frame) {
    // A frame of 10 x 40 leaves an inner minimum of 615 x 371. A frame larger than the minimum
    // gives 0, not a negative size.
    return {std::max(0, MAIN_MIN_WIDTH - frame.nWidth),
            std::max(0, MAIN_MIN_HEIGHT - frame.nHeight)};
}

ClientSize MinimumClientSize(const FrameExtent& frame, const ClientSize& shown) {
    const ClientSize minimum = MinimumClientSize(frame);
    return {std::max(minimum.nWidth, shown.nWidth), std::max(minimum.nHeight, shown.nHeight)};
}

WindowRect FitIntoWorkArea(WindowRect rect, const WindowRect& work) {
    const int nWidth = std::min(rect.Width(), work.Width());
    const int nHeight = std::min(rect.Height(), work.Height());
    // Past the right or bottom edge moves back first, so that the left and top edges win.
    rect.left = std::max(std::min(rect.left, work.right - nWidth), work.left);
    // For a work area 0 to 1000 high, a rect from 900 to 1100 is 200 high, so its top becomes
    // min(900, 800) = 800.
    rect.top = std::max(std::min(rect.top, work.bottom - nHeight), work.top);
    rect.right = rect.left + nWidth;
    rect.bottom = rect.top + nHeight;
    return rect;
}

WindowRect PlaceBesideOwner(const WindowRect& owner, int nWidth, int nHeight,
                            const WindowRect& work) {
    const WindowRect right{owner.right, owner.top, owner.right + nWidth, owner.top + nHeight};
    const WindowRect sides[] = {
        right,
        {owner.left - nWidth, owner.top, owner.left, owner.top + nHeight},
        {owner.left, owner.bottom, owner.left + nWidth, owner.bottom + nHeight},
        {owner.left, owner.top - nHeight, owner.left + nWidth, owner.top},
    };
    for (const WindowRect& side : sides) {
        // Beside the owner it stays; along the owner's edge it may move to fit.
        const WindowRect fitted = FitIntoWorkArea(side, work);
        // Fitting can push a candidate back over its owner, so the test is made on the fitted
        // rectangle. Right and bottom are exclusive, so touching edges still count as beside.
        const bool bBeside = fitted.left >= owner.right || fitted.right <= owner.left ||
                             fitted.top >= owner.bottom || fitted.bottom <= owner.top;
        // FitIntoWorkArea cuts what is larger than the work area; a changed size therefore means
        // the window did not fit whole on this side.
        if (bBeside && fitted.Width() == nWidth && fitted.Height() == nHeight) {
            return fitted;
        }
    }
    return FitIntoWorkArea(right, work);
}

WindowRect OuterRect(int nLeft, int nTop, const ClientSize& client, const FrameExtent& frame) {
    return {nLeft, nTop, nLeft + client.nWidth + frame.nWidth,
            nTop + client.nHeight + frame.nHeight};
}

bool ShouldNotifyRunEnd(std::int64_t nElapsedMs, std::int64_t nLongRunMs, bool bMinimized,
                        bool bHidden, bool bActive) {
    // A run of exactly nLongRunMs already counts as long.
    return nElapsedMs >= nLongRunMs && (bMinimized || bHidden) && !bActive;
}
