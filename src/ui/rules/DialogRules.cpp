#include "ui/rules/DialogRules.h"

#include <algorithm>
#include <cmath>

int CaptionRoomWidth(int nCaptionWidth, int nLineHeight) {
    return nCaptionWidth + 10 * nLineHeight;
}

ControlSpan WidenControl(const ControlSpan& span, int nOldWidth, int nNewWidth, bool bStretch) {
    if (nOldWidth <= 0 || nNewWidth <= nOldWidth) {
        return span;
    }
    const double k = static_cast<double>(nNewWidth) / nOldWidth;
    if (bStretch) {
        const int nLeft = static_cast<int>(std::lround(span.x * k));
        const int nRight = static_cast<int>(std::lround((span.x + span.cx) * k));
        return {nLeft, nRight - nLeft};
    }
    // A fixed-size control keeps its centre where it was, relatively.
    const double centre = (span.x + span.cx / 2.0) * k;
    return {static_cast<int>(std::lround(centre - span.cx / 2.0)), span.cx};
}

namespace {

// The extent one control needs along one direction of a dialog nTemplate long.
int NeededExtent(const ControlSpan& placed, const ControlSpan& built, int nTemplate) {
    const int nEnd = built.x + built.cx;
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
