#pragma once

#include "model/BackupCondition.h"
#include "platform/DateTimeText.h"
#include "ui/rules/ConditionColumns.h"

#include <string>
#include <vector>

// Which cell of the condition list lies under the mouse, whether it needs a tool tip, what
// the tip says and where it goes. Free of any toolkit.

struct CellRect {
    int left = 0;
    int top = 0;
    int right = 0; // exclusive
    int bottom = 0;
    bool operator==(const CellRect&) const = default;
};

struct CellHit {
    int nRow = -1; // -1: no cell
    int nColumn = -1;
    CellRect rect;
};

// rows holds each row's bounds (all columns, already shifted by the horizontal scroll);
// widths the column widths in index order. A point on the border between two columns
// belongs to the left one; the cell is cut at the client area's right edge.
CellHit CellHitTest(int x, int y, const std::vector<CellRect>& rows, const std::vector<int>& widths,
                    int nClientRight);

// One tool per cell, never 0: row * 1024 + column + 1.
int GetCellToolId(int nRow, int nColumn);
void GetCellFromToolId(int nId, int& nRow, int& nColumn);

// The widest line a cell shows (W). The option cell counts "同期" whatever it holds, a date
// cell the widest date or time text of the whole list.
int GetCellTextWidth(ColumnKind kind, const BackupCondition& condition,
                     const std::vector<const BackupCondition*>& conditions, int nDateMode,
                     const ILocaleFormat& format, const TextWidthFunc& measure);

// A column at least W + 12 wide shows its text whole: no tip.
bool NeedsToolTip(int nColumnWidth, int nTextWidth);

// The tip's two lines joined by "\r\n"; a text of any length.
std::string GetToolTipText(ColumnKind kind, const BackupCondition& condition, int nDateMode,
                           const ILocaleFormat& format);

// Where the tip goes in the list's client coordinates: 3 pixels right of the column's left
// edge, corrected for horizontal scrolling, and 2 pixels above the row.
void GetToolTipPosition(int nColumn, const std::vector<int>& widths, int nScrollX, int nRowTop,
                        int& x, int& y);

// The widest a tip grows, in pixels, before its lines wrap.
inline constexpr int TOOLTIP_MAX_WIDTH = 1024;

// The lines a tip shows for text (lines joined by "\r\n"), each no wider than nMaxWidth:
// a longer line wraps, after its last "/" or space that fits where it has one, else between
// two characters; never inside a character. Empty lines stay. Joined again, the pieces of a
// line give the line.
std::vector<std::string> WrapToolTipLines(const std::string& text, int nMaxWidth,
                                          const TextWidthFunc& measure);

// Timing of the tips: shown at once, for 10 seconds.
inline constexpr int TOOLTIP_INITIAL_MS = 0;
inline constexpr int TOOLTIP_AUTOPOP_MS = 10000;
