#pragma once

class QWidget;

// Puts a shown window into the window manager's top band, or takes it out, without hiding or
// moving it. Qt applies a changed stay-on-top flag to an X11 window only when it is mapped
// again (and setWindowFlags() hides the window to get there), so on X11 the window manager is
// asked directly, as the EWMH _NET_WM_STATE request. Returns false where that is not
// possible; the caller then falls back to Qt's flags.
bool RequestStaysOnTop(QWidget* window, bool bOnTop);
