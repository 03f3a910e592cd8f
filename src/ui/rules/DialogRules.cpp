/*
 * Computes control positions and dialog sizes in pixels: scaling a control with its dialog,
 * measuring the size that shows all controls, and growing controls to their texts. The functions
 * return new values, except GrowForTexts, which changes the boxes and the dialog width it is
 * given. It asks RoomEnd how far a box can grow freely, then opens a column for the rest. Later
 * boxes see the shifts made for earlier ones, so the order of the boxes affects the result.
 */
#include "ui/rules/DialogRules.h"

#include <algorithm>
#include <cmath>

int CaptionRoomWidth(int nCaptionWidth, int nLineHeight) {
    return nCaptionWidth + 10 * nLineHeight;
}

ControlSpan WidenControl(const ControlSpan& span, int nOldWidth, int nNewWidth, bool bStretch) {
    // Also keeps a zero old width out of the division below.
    if (nOldWidth <= 0 || nNewWidth <= nOldWidth) {
        return span;
    }
    const double k = static_cast<double>(nNewWidth) / nOldWidth;
    if (bStretch) {
        // Both edges are rounded, not the width, so controls that shared an edge still share it.
        // At k = 1.5, a span from 11 to 21 becomes 17 to 32, and a neighbour starting at 21 also
        // starts at 32.
        const int nLeft = static_cast<int>(std::lround(span.x * k));
        const int nRight = static_cast<int>(std::lround((span.x + span.cx) * k));
        return {nLeft, nRight - nLeft};
    }
    // A fixed-size control keeps its centre where it was, relatively.
    const double centre = (span.x + span.cx / 2.0) * k;
    // At k = 1.5, a button at 80 that is 20 wide has its centre moved from 90 to 135, so it starts
    // at 125.
    return {static_cast<int>(std::lround(centre - span.cx / 2.0)), span.cx};
}

namespace {

// The extent one control needs along one direction of a dialog nTemplate long.
int NeededExtent(const ControlSpan& placed, const ControlSpan& built, int nTemplate) {
    const int nEnd = built.x + built.cx;
    // In a template 200 wide, a control placed at 150 and 40 wide leaves 10 beyond it. Built at
    // 170 with the same width it needs 210 + 10 = 220; built at 150 but 60 wide it needs only 210.
    if (built.cx != placed.cx) {
        return nEnd;
    }
    return nEnd + std::max(0, nTemplate - (placed.x + placed.cx));
}

} // namespace

DialogSize MeasuredDialogSize(int nTemplateWidth, int nTemplateHeight,
                              const std::vector<ControlExtent>& controls) {
    DialogSize size{nTemplateWidth, nTemplateHeight};
    for (const ControlExtent& control : controls) {
        size.nWidth =
            std::max(size.nWidth, NeededExtent(control.placedX, control.builtX, nTemplateWidth));
        size.nHeight =
            std::max(size.nHeight, NeededExtent(control.placedY, control.builtY, nTemplateHeight));
    }
    return size;
}

namespace {

bool OverlapVertically(const GrowBox& a, const GrowBox& b) {
    // The comparisons are strict, so boxes that only touch are not beside each other.
    return a.y < b.y + b.cy && b.y < a.y + a.cy;
}

bool Contains(const GrowBox& frame, const GrowBox& box) {
    return frame.x <= box.x && box.x + box.cx <= frame.x + frame.cx && frame.y <= box.y &&
           box.y + box.cy <= frame.y + frame.cy;
}

// Where the free room to the right of box ends: the nearest of the controls beside it, the
// frame around it and the dialog's edge, each less the gap kept before it.
int RoomEnd(const std::vector<GrowBox>& boxes, std::size_t nBox, int nDialogWidth, int nGap) {
    const GrowBox& box = boxes[nBox];
    const int nRight = box.x + box.cx;
    // With nRight 100 and nGap 7, an edge at 120 gives 113, while an edge at 104 gives 100: a gap
    // already smaller than nGap is kept and offers no room.
    const auto keep = [nRight, nGap](int nEdge) { return nEdge - std::min(nEdge - nRight, nGap); };
    int nEnd = keep(nDialogWidth);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const GrowBox& other = boxes[i];
        if (i == nBox || !OverlapVertically(box, other)) {
            continue;
        }
        // A containing frame limits the box by its right edge; other controls limit it by their
        // left edge, and only when they start at or after nRight.
        if (other.bFrame && Contains(other, box)) {
            nEnd = std::min(nEnd, keep(other.x + other.cx));
        } else if (other.x >= nRight) {
            nEnd = std::min(nEnd, keep(other.x));
        }
    }
    return std::max(nEnd, nRight);
}

} // namespace

void GrowForTexts(std::vector<GrowBox>& boxes, int& nDialogWidth, int nGap) {
    for (std::size_t n = 0; n < boxes.size(); ++n) {
        const int nMissing = boxes[n].nNeeded - boxes[n].cx;
        if (nMissing <= 0) {
            continue;
        }
        const int nEnd = RoomEnd(boxes, n, nDialogWidth, nGap);
        const int nRoom = nEnd - (boxes[n].x + boxes[n].cx);
        // A wrapping text opens no column, so it may end up narrower than nNeeded.
        if (boxes[n].bWraps) {
            boxes[n].cx += std::min(nMissing, nRoom);
            continue;
        }
        const int nColumn = nMissing - nRoom;
        if (nColumn > 0) {
            for (std::size_t i = 0; i < boxes.size(); ++i) {
                GrowBox& other = boxes[i];
                if (i == n) {
                    continue;
                }
                // This test ignores the vertical position, so rows above and below shift too and
                // columns stay aligned. Example: a box from 10 to 60 needs 80, and its neighbour
                // starts at 67 with nGap 7. The room ends at 60, the column is 30, the neighbour
                // moves to 97, and the box grows to 90 with the gap of 7 intact.
                if (other.x >= nEnd || (!other.bStretch && other.x + other.cx > nEnd)) {
                    other.x += nColumn;
                } else if (other.x + other.cx > nEnd) {
                    other.cx += nColumn;
                }
            }
            nDialogWidth += nColumn;
        }
        boxes[n].cx += nMissing;
    }
}
