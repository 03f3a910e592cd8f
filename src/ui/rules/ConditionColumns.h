#pragma once

#include "model/BackupCondition.h"
#include "platform/DateTimeText.h"
#include "ui/rules/WindowTexts.h"

#include <functional>
#include <string>
#include <vector>

// The columns of the condition list and their arithmetic, free of any toolkit.

enum class ColumnKind { Name, Folder, Option, Date };

// Room a text keeps in its column: 6 pixels at the left, 5 at the right; a fitted column is
// its widest text plus 12.
inline constexpr int COLUMN_TEXT_LEFT = 6;
inline constexpr int COLUMN_TEXT_RIGHT = 5;
inline constexpr int COLUMN_FIT_MARGIN = 12;

inline constexpr const char* HEADER_NAME_DATE = WINDOW_TEXT("WindowTexts", "名前 / 実行日時");
inline constexpr const char* HEADER_NAME = WINDOW_TEXT("WindowTexts", "名前");
inline constexpr const char* HEADER_FOLDER = WINDOW_TEXT("WindowTexts", "元フォルダ / 先フォルダ");
inline constexpr const char* HEADER_OPTION = WINDOW_TEXT("WindowTexts", "オプション");
inline constexpr const char* HEADER_DATE = WINDOW_TEXT("WindowTexts", "実行日時");
inline constexpr const char* TEXT_SUBFOLDER = WINDOW_TEXT("WindowTexts", "サブ");
inline constexpr const char* TEXT_SYNC = WINDOW_TEXT("WindowTexts", "同期");

// Stored modes brought into range: an option mode other than 1 is 0, a date mode outside
// 0 to 3 is 0.
int NormalizeOptionMode(int nOptionMode);
int NormalizeDateMode(int nDateMode);

// The columns shown for the modes, by index.
std::vector<ColumnKind> GetColumnLayout(int nOptionMode, int nDateMode);
// Heading of column 0.
const char* GetNameHeader(int nDateMode);
const char* GetColumnHeader(ColumnKind kind, int nDateMode);
// Index the date column has, or would have, with this option mode.
int GetDateColumnIndex(int nOptionMode);

// The header of a list as the mode switches change it; each call takes effect at once, so
// a later step sees the columns as the earlier steps left them.
class IColumnHeader {
public:
    virtual ~IColumnHeader() = default;
    virtual int GetColumnWidth(int nIndex) const = 0;
    virtual void InsertColumn(int nIndex, const std::string& strText, int nWidth) = 0;
    virtual void DeleteColumn(int nIndex) = 0;
    virtual void SetColumnText(int nIndex, const std::string& strText) = 0;
};

// The display modes now shown and the widths the hidden columns get when shown next.
struct ColumnModes {
    int nCurOptionMode = -1; // -1: none shown yet
    int nCurDateMode = -1;
    int nOptionWidth = 36;
    int nDateWidth = 100;

    // The option column is handled first, so a date column that exists already has its new
    // index by the time the date column is looked at.
    void SetDisplayModes(int nOptionMode, int nDateMode, IColumnHeader& header);
    // Current widths of shown columns, remembered widths of hidden ones.
    void GetColumnWidths(const IColumnHeader& header, int& nNameCol, int& nFolderCol,
                         int& nOptionCol, int& nDateCol) const;
};

// The two lines of one cell. A condition that has never run (tmLast 0) has no last-run text.
struct CellLines {
    std::string strUpper;
    std::string strLower;
    bool bLowerRight = false; // the lower line is right-aligned (date mode 1)
};
CellLines GetCellLines(ColumnKind kind, const BackupCondition& condition, int nDateMode,
                       const ILocaleFormat& format);

// Text width in pixels in the list's font.
using TextWidthFunc = std::function<int(const std::string&)>;

// The widest FormatDate or FormatTime over the conditions that have run; 0 without any.
int GetWidestDateOrTime(const std::vector<const BackupCondition*>& conditions,
                        const ILocaleFormat& format, const TextWidthFunc& measure);

// The widest line a column shows over all conditions (W): a divider double-click sets the
// column to W + 12.
int GetWidestColumnText(ColumnKind kind, const std::vector<const BackupCondition*>& conditions,
                        int nDateMode, const ILocaleFormat& format, const TextWidthFunc& measure);

// Which system colours a row is drawn in. While a run goes on, only the running row keeps
// the highlight; the other selected rows get the button face.
enum class RowColors { Window, Highlight, ButtonFace };
RowColors GetRowColors(bool bSelected, int nRow, int nRunningItem);
