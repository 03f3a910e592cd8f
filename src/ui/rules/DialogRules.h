#pragma once

#include <vector>

// Layout arithmetic of the dialogs built from templates, free of any toolkit.

// The width a dialog needs so that a window manager's title bar shows its whole caption: the
// caption in the title font, and room for the title bar's icon and buttons (about ten lines
// of text high in all, whatever the window manager).
int CaptionRoomWidth(int nCaptionWidth, int nLineHeight);

struct ControlSpan {
    int x = 0;
    int cx = 0;
    bool operator==(const ControlSpan&) const = default;
};

// A control's place across a dialog widened from nOldWidth to nNewWidth: every control keeps
// its relative position; fields, texts and frames widen with the dialog, buttons and boxes
// keep their size.
ControlSpan WidenControl(const ControlSpan& span, int nOldWidth, int nNewWidth, bool bStretch);

// Where one control of a template lies, in pixels: as the template places it, and as it was
// built (texts in this font and language may need more room than the template gives).
struct ControlExtent {
    ControlSpan placedX, placedY; // x and width, y and height as placed
    ControlSpan builtX, builtY;   // as built
};

struct DialogSize {
    int nWidth = 0;
    int nHeight = 0;
    bool operator==(const DialogSize&) const = default;
};

// The client size that shows every control whole: at least the template's own size. A control
// the builder moved, keeping its size, keeps the room the template leaves beyond it; one the
// builder made larger has only to fit. All in pixels.
DialogSize MeasuredDialogSize(int nTemplateWidth, int nTemplateHeight,
                              const std::vector<ControlExtent>& controls);

// One control as the growth rule below sees it, in pixels.
struct GrowBox {
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
    int nNeeded = 0;       // the width its text needs; 0 for as wide as it is
    bool bFrame = false;   // a group box: what lies inside it stays inside
    bool bWraps = false;   // a text that wraps: it takes the free room only, and wraps the rest
    bool bStretch = false; // widens across a new column (else it moves, as a button does)
    bool operator==(const GrowBox&) const = default;
};

// Widens each control, in order, to the width its text needs: never cut, never overlapping.
// A control takes the free room to its right first, up to the next control beside it, the
// frame around it or the dialog's edge, keeping the gap it had there up to nGap pixels. Where
// that room is too small, the dialog gets a column of the missing width where the room ends:
// every control right of it moves right by as much, a control across it widens (or moves, if
// it does not stretch), and so does the dialog, so that what was aligned stays aligned. A control
// whose text fits keeps its place and size.
void GrowForTexts(std::vector<GrowBox>& boxes, int& nDialogWidth, int nGap);
