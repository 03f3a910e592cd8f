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
