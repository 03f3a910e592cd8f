#include "ui/rules/DesktopRules.h"

#include <algorithm>

ClientSize ClientSizeForOuter(const WindowRect& rect, const FrameExtent& frame) {
    return {std::max(1, rect.Width() - frame.nWidth), std::max(1, rect.Height() - frame.nHeight)};
}

ClientSize MinimumClientSize(const FrameExtent& frame) {
    return {std::max(0, MAIN_MIN_WIDTH - frame.nWidth),
            std::max(0, MAIN_MIN_HEIGHT - frame.nHeight)};
}

WindowRect OuterRect(int nLeft, int nTop, const ClientSize& client, const FrameExtent& frame) {
    return {nLeft, nTop, nLeft + client.nWidth + frame.nWidth,
            nTop + client.nHeight + frame.nHeight};
}

bool ShouldNotifyRunEnd(std::int64_t nElapsedMs, std::int64_t nLongRunMs, bool bMinimized,
                        bool bHidden, bool bActive) {
    return nElapsedMs >= nLongRunMs && (bMinimized || bHidden) && !bActive;
}
