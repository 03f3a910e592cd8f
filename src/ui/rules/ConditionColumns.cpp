/*
 * Decides which columns the condition list has, what their cells say, how wide their texts are and
 * how a row is coloured. Two modes drive it: option mode 1 adds a column at index 2, and the date
 * mode puts the last run under the name (0 and 1), in a column of its own (2) or nowhere (3).
 * ColumnModes applies a change of modes to a live header and remembers the widths of the columns
 * it removes. The other functions keep no state and work from their arguments.
 */
#include "ui/rules/ConditionColumns.h"

#include <algorithm>

int NormalizeOptionMode(int nOptionMode) {
    return nOptionMode == 1 ? 1 : 0;
}

int NormalizeDateMode(int nDateMode) {
    return nDateMode >= 0 && nDateMode <= 3 ? nDateMode : 0;
}

// Modes 1 and 2 give Name, Folder, Option, Date; modes 0 and 2 give Name, Folder, Date, with the
// date at index 2. GetDateColumnIndex must agree with this order.
std::vector<ColumnKind> GetColumnLayout(int nOptionMode, int nDateMode) {
    std::vector<ColumnKind> columns{ColumnKind::Name, ColumnKind::Folder};
    if (nOptionMode == 1) {
        columns.push_back(ColumnKind::Option);
    }
    if (nDateMode == 2) {
        columns.push_back(ColumnKind::Date);
    }
    return columns;
}

const char* GetNameHeader(int nDateMode) {
    return nDateMode < 2 ? HEADER_NAME_DATE : HEADER_NAME;
}

const char* GetColumnHeader(ColumnKind kind, int nDateMode) {
    switch (kind) {
    case ColumnKind::Name:
        return GetNameHeader(nDateMode);
    case ColumnKind::Folder:
        return HEADER_FOLDER;
    case ColumnKind::Option:
        return HEADER_OPTION;
    case ColumnKind::Date:
        return HEADER_DATE;
    }
    return "";
}

// Expects an option mode already brought to 0 or 1.
int GetDateColumnIndex(int nOptionMode) {
    return nOptionMode != 0 ? 3 : 2;
}

// Works on the difference between the modes shown and the new ones, so repeating a call inserts
// and deletes nothing. The initial -1 counts as hidden, so the first call inserts whatever its
// modes need.
void ColumnModes::SetDisplayModes(int nOptionMode, int nDateMode, IColumnHeader& header) {
    if (nCurOptionMode != 1 && nOptionMode == 1) {
        header.InsertColumn(2, HEADER_OPTION, nOptionWidth);
    }
    if (nCurOptionMode == 1 && nOptionMode != 1) {
        // The width must be read before the column goes; it is used when the column is next
        // inserted.
        nOptionWidth = header.GetColumnWidth(2);
        header.DeleteColumn(2);
    }
    nCurOptionMode = nOptionMode;

    // The index follows the new option mode because the option column has already been changed.
    // Going from modes 1 and 2 to 0 and 0, the option column at 2 is deleted, the date column
    // slides from 3 to 2, and k is 2.
    const int k = GetDateColumnIndex(nOptionMode);
    if (nCurDateMode != 2 && nDateMode == 2) {
        header.InsertColumn(k, HEADER_DATE, nDateWidth);
    }
    if (nCurDateMode == 2 && nDateMode != 2) {
        nDateWidth = header.GetColumnWidth(k);
        header.DeleteColumn(k);
    }
    // Set on every call, since the heading changes between date modes below 2 and the others
    // without any column being inserted.
    header.SetColumnText(0, GetNameHeader(nDateMode));
    nCurDateMode = nDateMode;
}

// Call it after SetDisplayModes, with the same header: the current modes decide which indexes are
// read.
void ColumnModes::GetColumnWidths(const IColumnHeader& header, int& nNameCol, int& nFolderCol,
                                  int& nOptionCol, int& nDateCol) const {
    nNameCol = header.GetColumnWidth(0);
    nFolderCol = header.GetColumnWidth(1);
    nOptionCol = nCurOptionMode != 0 ? header.GetColumnWidth(2) : nOptionWidth;
    nDateCol =
        nCurDateMode == 2 ? header.GetColumnWidth(GetDateColumnIndex(nCurOptionMode)) : nDateWidth;
}

CellLines GetCellLines(ColumnKind kind, const BackupCondition& condition, int nDateMode,
                       const ILocaleFormat& format) {
    const bool bHasRun = condition.tmLast != 0;
    switch (kind) {
    case ColumnKind::Name: {
        CellLines lines{condition.strName, {}, nDateMode == 1};
        // Date modes 2 and 3 leave the lower line empty, as does a condition that has never run.
        if (bHasRun && (nDateMode == 0 || nDateMode == 1)) {
            lines.strLower = FormatDateTime(condition.tmLast, format);
        }
        return lines;
    }
    case ColumnKind::Folder:
        return {condition.strFrom, condition.strTo, false};
    case ColumnKind::Option:
        // Each flag has its own line, so a condition with bSync alone has an empty upper line.
        return {condition.bSubFolder != 0 ? WindowTextOf(TEXT_SUBFOLDER) : std::string(),
                condition.bSync != 0 ? WindowTextOf(TEXT_SYNC) : std::string(), false};
    case ColumnKind::Date:
        if (!bHasRun) {
            return {};
        }
        return {FormatDate(condition.tmLast, format), FormatTime(condition.tmLast, format), false};
    }
    return {};
}

int GetWidestDateOrTime(const std::vector<const BackupCondition*>& conditions,
                        const ILocaleFormat& format, const TextWidthFunc& measure) {
    int nWidest = 0;
    for (const BackupCondition* condition : conditions) {
        if (condition->tmLast != 0) {
            // Date and time are measured apart because the date column puts them on separate
            // lines; the name column shows both on one line and is measured with FormatDateTime.
            nWidest = std::max({nWidest, measure(FormatDate(condition->tmLast, format)),
                                measure(FormatTime(condition->tmLast, format))});
        }
    }
    return nWidest;
}

int GetWidestColumnText(ColumnKind kind, const std::vector<const BackupCondition*>& conditions,
                        int nDateMode, const ILocaleFormat& format, const TextWidthFunc& measure) {
    int nWidest = 0;
    switch (kind) {
    case ColumnKind::Name:
        for (const BackupCondition* condition : conditions) {
            nWidest = std::max(nWidest, measure(condition->strName));
            // The same limit as in GetNameHeader: only below 2 does the name column show the last
            // run.
            if (condition->tmLast != 0 && nDateMode < 2) {
                nWidest = std::max(nWidest, measure(FormatDateTime(condition->tmLast, format)));
            }
        }
        return nWidest;
    case ColumnKind::Folder:
        for (const BackupCondition* condition : conditions) {
            nWidest = std::max({nWidest, measure(condition->strFrom), measure(condition->strTo)});
        }
        return nWidest;
    case ColumnKind::Option:
        return measure(TEXT_SYNC);
    case ColumnKind::Date:
        return GetWidestDateOrTime(conditions, format, measure);
    }
    return 0;
}

RowColors GetRowColors(bool bSelected, int nRow, int nRunningItem) {
    if (!bSelected) {
        return RowColors::Window;
    }
    // -1 means that no run is going on. With rows 2 and 5 selected and row 5 running, row 5 gets
    // Highlight and row 2 ButtonFace.
    return nRunningItem == -1 || nRow == nRunningItem ? RowColors::Highlight
                                                      : RowColors::ButtonFace;
}
