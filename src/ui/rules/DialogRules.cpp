#include "ui/rules/DialogRules.h"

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
