#pragma once

#include "model/BackupCondition.h"

#include <QPoint>
#include <QTreeWidget>

#include <vector>

// The main window's list of backup conditions (control 1018): a multi-selection report list
// whose rows are drawn here in two text lines each. Items only point to records owned by the
// main window; every text is read from the record when it is drawn or measured.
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
    int GetOptionMode() const { return nCurOptionMode; }
    int GetDateMode() const { return nCurDateMode; }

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

    // Tool tips are switched off by a click and on again by mouse movement or by Enter in
    // the main window.
    void EnableToolTips(bool bEnable);
    bool AreToolTipsEnabled() const { return bToolTips; }

signals:
    // A double click in the list; nItem is the row under the mouse or -1.
    void itemDoubleClickedAt(int nItem);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    int nRunningItem = -1;
    int nCurOptionMode = -1;
    int nCurDateMode = -1;
    int nOptionWidth = 36; // width the option column gets when it is shown next
    int nDateWidth = 100;  // width the date column gets when it is shown next
    bool bToolTips = false;
};
