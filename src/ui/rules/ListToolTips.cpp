#include "ui/rules/ListToolTips.h"

#include <algorithm>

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
    return nColumnWidth < nTextWidth + COLUMN_FIT_MARGIN;
}

std::string GetToolTipText(ColumnKind kind, const BackupCondition& condition, int nDateMode,
                           const ILocaleFormat& format) {
    const CellLines lines = GetCellLines(kind, condition, nDateMode, format);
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
