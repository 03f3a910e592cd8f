/*
 * Finds the list cell under a point, decides whether its text is cut off, and prepares the tip's
 * text, lines and position. The functions chain through their values: CellHitTest gives the row
 * and column that GetCellToolId packs into one number, GetCellTextWidth gives the width
 * NeedsToolTip compares, and the text of GetToolTipText is in the form WrapToolTipLines splits.
 * Text widths come from the caller's measure function, so no font is needed here.
 */
#include "ui/rules/ListToolTips.h"

#include "platform/Utf8.h"

#include <algorithm>
#include <string_view>

CellHit CellHitTest(int x, int y, const std::vector<CellRect>& rows, const std::vector<int>& widths,
                    int nClientRight) {
    for (std::size_t nRow = 0; nRow < rows.size(); ++nRow) {
        const CellRect& bounds = rows[nRow];
        if (x < bounds.left || x >= bounds.right || y < bounds.top || y >= bounds.bottom) {
            continue;
        }
        int nLeft = bounds.left;
        for (std::size_t nColumn = 0; nColumn < widths.size(); ++nColumn) {
            const int w = widths[nColumn];
            // The right border is included and columns are tried from the left. With widths 100
            // and 50 starting at 0, x = 100 therefore belongs to column 0.
            if (nLeft <= x && x <= nLeft + w) {
                CellHit hit;
                hit.nRow = static_cast<int>(nRow);
                hit.nColumn = static_cast<int>(nColumn);
                hit.rect = {nLeft, bounds.top, std::min(nLeft + w, nClientRight), bounds.bottom};
                return hit;
            }
            nLeft += w;
        }
    }
    return {};
}

int GetCellToolId(int nRow, int nColumn) {
    // Row 2, column 3 gives 2052, and 2051 splits back into 2 and 3. A column of 1024 or more
    // would decode as a cell of a later row.
    return nRow * 1024 + nColumn + 1;
}

void GetCellFromToolId(int nId, int& nRow, int& nColumn) {
    nRow = (nId - 1) / 1024;
    nColumn = (nId - 1) % 1024;
}

int GetCellTextWidth(ColumnKind kind, const BackupCondition& condition,
                     const std::vector<const BackupCondition*>& conditions, int nDateMode,
                     const ILocaleFormat& format, const TextWidthFunc& measure) {
    switch (kind) {
    case ColumnKind::Name: {
        int w = measure(condition.strName);
        // In date modes below 2 the name cell counts the date as well, unless tmLast is 0.
        if (nDateMode < 2 && condition.tmLast != 0) {
            w = std::max(w, measure(FormatDateTime(condition.tmLast, format)));
        }
        return w;
    }
    case ColumnKind::Folder:
        return std::max(measure(condition.strFrom), measure(condition.strTo));
    case ColumnKind::Option:
        return measure(TEXT_SYNC);
    case ColumnKind::Date:
        return GetWidestDateOrTime(conditions, format, measure);
    }
    return 0;
}

bool NeedsToolTip(int nColumnWidth, int nTextWidth) {
    // A text 100 wide needs a column of 112; at 111 it gets a tip.
    return nColumnWidth < nTextWidth + COLUMN_FIT_MARGIN;
}

std::string GetToolTipText(ColumnKind kind, const BackupCondition& condition, int nDateMode,
                           const ILocaleFormat& format) {
    const CellLines lines = GetCellLines(kind, condition, nDateMode, format);
    // An empty lower text leaves the "\r\n" at the end, which WrapToolTipLines turns into an empty
    // last line.
    return lines.strUpper + "\r\n" + lines.strLower;
}

void GetToolTipPosition(int nColumn, const std::vector<int>& widths, int nScrollX, int nRowTop,
                        int& x, int& y) {
    int nLeft = 0;
    for (int i = 0; i < nColumn && i < static_cast<int>(widths.size()); ++i) {
        nLeft += widths[static_cast<std::size_t>(i)];
    }
    x = nLeft - nScrollX + 3;
    y = nRowTop - 2;
}

namespace {

// The bytes of line from start that fit nMaxWidth: at least one character.
std::size_t FittingPiece(const std::string& line, std::size_t start, int nMaxWidth,
                         const TextWidthFunc& measure) {
    // Taking at least one byte, even where the character is wider than nMaxWidth, makes the
    // caller's loop advance and end.
    std::size_t end = start + std::max<std::size_t>(1, Utf8::CharLength(line, start));
    std::size_t breakAfter = 0; // just after the last "/" or space of the piece
    while (end < line.size()) {
        const std::size_t next = end + std::max<std::size_t>(1, Utf8::CharLength(line, end));
        // The whole piece is measured again each time, since a text's width need not be the sum of
        // its characters' widths.
        if (measure(line.substr(start, next - start)) > nMaxWidth) {
            break;
        }
        // Comparing single bytes is enough: in UTF-8 no byte of a longer character equals "/" or a
        // space.
        if (line[end] == '/' || line[end] == ' ') {
            breakAfter = next;
        }
        end = next;
    }
    // A separator far to the left would leave a short piece: then the line breaks where the
    // width ends.
    if (end < line.size() && breakAfter > start + (end - start) / 2) {
        // If 40 bytes fit, a separator ending at byte 30 gives a piece of 30 that includes it,
        // while one ending at byte 10 is passed over and the piece is 40.
        return breakAfter - start;
    }
    return end - start;
}

} // namespace

std::vector<std::string> WrapToolTipLines(const std::string& text, int nMaxWidth,
                                          const TextWidthFunc& measure) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (;;) {
        const std::size_t eol = text.find("\r\n", from);
        // For the last line eol is npos, which as a count makes substr take all that is left.
        const std::string line = text.substr(from, eol == std::string::npos ? eol : eol - from);
        if (line.empty() || measure(line) <= nMaxWidth) {
            lines.push_back(line);
        } else {
            for (std::size_t start = 0; start < line.size();) {
                const std::size_t length = FittingPiece(line, start, nMaxWidth, measure);
                lines.push_back(line.substr(start, length));
                start += length;
            }
        }
        if (eol == std::string::npos) {
            return lines;
        }
        from = eol + 2;
    }
}
