#pragma once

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
