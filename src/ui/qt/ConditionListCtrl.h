#pragma once

#include "model/BackupCondition.h"
#include "platform/DateTimeText.h"
#include "ui/rules/ConditionColumns.h"
#include "ui/rules/ListToolTips.h"

#include <QPersistentModelIndex>
#include <QPoint>
#include <QRect>
#include <QTimer>
#include <QTreeWidget>

#include <string>
#include <vector>

class QLabel;

// The main window's list of backup conditions (control 1018): a multi-selection report list
// whose rows are drawn here in two text lines each. Items only point to records owned by the
// main window; every text is read from the record when it is drawn or measured, so nothing
// is cached and the date texts follow the regional settings at the next repaint.
class CConditionListCtrl : public QTreeWidget {
    Q_OBJECT

public:
    explicit CConditionListCtrl(QWidget* parent = nullptr);
    ~CConditionListCtrl() override;

    // Once, before any item is inserted: the four stored widths and the two display modes.
    void SetupColumns(int nNameCol, int nFolderCol, int nOptionCol, int nDateCol, int nOptionMode,
                      int nDateMode);
    // Shows or hides the option and date columns; a hidden column keeps its last width.
    void SetDisplayModes(int nOptionMode, int nDateMode);
    // The current width of each shown column, the remembered width of a hidden one.
    void GetColumnWidths(int& nNameCol, int& nFolderCol, int& nOptionCol, int& nDateCol) const;
    int GetOptionMode() const { return modes.nCurOptionMode; }
    int GetDateMode() const { return modes.nCurDateMode; }
    // The columns shown now, by index.
    std::vector<ColumnKind> GetColumns() const;

    // Inserts an item at nIndex (clamped to the list) whose data is pCondition.
    void InsertCondition(int nIndex, BackupCondition* pCondition);
    // The item of the condition a run is processing, -1 when no run is going on.
    void SetRunningItem(int nIndex);
    int GetRunningItem() const { return nRunningItem; }

    // Item access by index, in the manner of the list's other users.
    int GetItemCount() const;
    BackupCondition* GetItemData(int nIndex) const;
    void SetItemData(int nIndex, BackupCondition* pCondition);
    int FindItem(const BackupCondition* pCondition) const;
    int GetSelectedCount() const;
    std::vector<int> GetSelectedItems() const; // ascending
    bool IsItemSelected(int nIndex) const;
    void SetItemSelected(int nIndex, bool bSelected);
    void DeleteItem(int nIndex);
    void DeleteAllItems();
    void EnsureItemVisible(int nIndex);
    // The records of every item, in list order.
    std::vector<const BackupCondition*> GetAllConditions() const;

    // Date and time forms; the desktop's locale unless a test hands in another.
    void SetLocaleFormat(const ILocaleFormat* format);
    const ILocaleFormat& GetLocaleFormat() const { return *localeFormat; }

    // Row height: two lines of the list's font, 2 * |h| + 1.
    int GetRowHeight() const;
    // Width in pixels of a text in the list's font.
    int MeasureText(const std::string& text) const;
    // A divider double-click: column c fits its widest text plus 12.
    void OnDividerDoubleClick(int nColumn);

    // Tool tips. A click switches them off until the mouse moves or Enter is pressed in the
    // main window.
    void EnableToolTips(bool bEnable);
    bool AreToolTipsEnabled() const { return bToolTips; }
    // The cell under a point of the viewport.
    CellHit CellHitTest(const QPoint& point) const;
    // The tool id of the cell under point when that cell needs a tip, else -1.
    int OnToolHitTest(const QPoint& point, QRect* cellRect = nullptr) const;
    // What a cell shows, its two lines joined by "\n" (the lower one left out when empty), as
    // a screen reader gets it.
    std::string GetCellText(int nRow, int nColumn) const;
    // The text of a tool (two lines joined by "\r\n"); empty for id 0.
    std::string GetToolTipText(int nId) const;
    // The tip window and the tool it shows now (0 for none).
    QLabel* GetToolTipWindow() const { return tipLabel; }
    int GetCurrentTool() const { return nCurrentTool; }
    void CancelToolTips();

signals:
    // A double click in the list; nItem is the row under the mouse or -1.
    void itemDoubleClickedAt(int nItem);

protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class CHeaderAdapter;
    int ColumnWidthAt(int nIndex) const;
    std::vector<int> GetColumnWidthList() const;
    void UpdateToolTip(const QPoint& point);
    void ShowToolTip(int nId);
    void FollowPointer();
    void RepaintNow();

    int nRunningItem = -1;
    ColumnModes modes; // nCurOptionMode, nCurDateMode, nOptionWidth, nDateWidth
    const ILocaleFormat* localeFormat;
    bool bToolTips = false;
    QLabel* tipLabel = nullptr;
    QTimer tipTimer;
    QTimer tipFollow;   // while a tip shows
    QPoint lastPointer; // where FollowPointer last saw the pointer, in the viewport
    int nCurrentTool = 0;
    // The current cell while the list is without the keyboard.
    QPersistentModelIndex leftCurrent;
};
