#include "ui/qt/ConditionListCtrl.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>

static constexpr int kRecordRole = Qt::UserRole + 1;

CConditionListCtrl::CConditionListCtrl(QWidget* parent) : QTreeWidget(parent) {
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAllColumnsShowFocus(true);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    header()->setSectionsClickable(false);
    header()->setSectionsMovable(false);
    header()->setStretchLastSection(false);
    header()->setSortIndicatorShown(false);
    setColumnCount(0);
}

CConditionListCtrl::~CConditionListCtrl() = default;

void CConditionListCtrl::SetupColumns(int nNameCol, int nFolderCol, int nOptionCol, int nDateCol,
                                      int nOptionMode, int nDateMode) {
    setColumnCount(2);
    setHeaderLabels({QString(), QStringLiteral("元フォルダ / 先フォルダ")});
    setColumnWidth(0, nNameCol);
    setColumnWidth(1, nFolderCol);
    EnableToolTips(true);
    nOptionWidth = nOptionCol;
    nDateWidth = nDateCol;
    SetDisplayModes(nOptionMode, nDateMode);
}

void CConditionListCtrl::SetDisplayModes(int nOptionMode, int nDateMode) {
    (void)nOptionMode;
    (void)nDateMode;
}

void CConditionListCtrl::GetColumnWidths(int& nNameCol, int& nFolderCol, int& nOptionCol,
                                         int& nDateCol) const {
    nNameCol = columnWidth(0);
    nFolderCol = columnWidth(1);
    nOptionCol = nOptionWidth;
    nDateCol = nDateWidth;
}

void CConditionListCtrl::InsertCondition(int nIndex, BackupCondition* pCondition) {
    auto* item = new QTreeWidgetItem();
    item->setData(0, kRecordRole, QVariant::fromValue(static_cast<void*>(pCondition)));
    insertTopLevelItem(std::clamp(nIndex, 0, topLevelItemCount()), item);
}

void CConditionListCtrl::SetRunningItem(int nIndex) {
    nRunningItem = nIndex;
    if (nIndex >= 0) {
        EnsureItemVisible(nIndex);
    }
    viewport()->repaint();
}

int CConditionListCtrl::GetItemCount() const {
    return topLevelItemCount();
}

BackupCondition* CConditionListCtrl::GetItemData(int nIndex) const {
    const QTreeWidgetItem* item = topLevelItem(nIndex);
    return item ? static_cast<BackupCondition*>(item->data(0, kRecordRole).value<void*>())
                : nullptr;
}

void CConditionListCtrl::SetItemData(int nIndex, BackupCondition* pCondition) {
    if (QTreeWidgetItem* item = topLevelItem(nIndex)) {
        item->setData(0, kRecordRole, QVariant::fromValue(static_cast<void*>(pCondition)));
    }
}

int CConditionListCtrl::FindItem(const BackupCondition* pCondition) const {
    for (int i = 0; i < topLevelItemCount(); ++i) {
        if (GetItemData(i) == pCondition) {
            return i;
        }
    }
    return -1;
}

int CConditionListCtrl::GetSelectedCount() const {
    return static_cast<int>(GetSelectedItems().size());
}

std::vector<int> CConditionListCtrl::GetSelectedItems() const {
    std::vector<int> items;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        if (topLevelItem(i)->isSelected()) {
            items.push_back(i);
        }
    }
    return items;
}

bool CConditionListCtrl::IsItemSelected(int nIndex) const {
    const QTreeWidgetItem* item = topLevelItem(nIndex);
    return item && item->isSelected();
}

void CConditionListCtrl::SetItemSelected(int nIndex, bool bSelected) {
    if (QTreeWidgetItem* item = topLevelItem(nIndex)) {
        item->setSelected(bSelected);
    }
}

void CConditionListCtrl::DeleteItem(int nIndex) {
    delete takeTopLevelItem(nIndex);
}

void CConditionListCtrl::DeleteAllItems() {
    clear();
}

void CConditionListCtrl::EnsureItemVisible(int nIndex) {
    if (QTreeWidgetItem* item = topLevelItem(nIndex)) {
        scrollToItem(item, QAbstractItemView::EnsureVisible);
    }
}

void CConditionListCtrl::EnableToolTips(bool bEnable) {
    bToolTips = bEnable;
}

void CConditionListCtrl::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_A && event->modifiers().testFlag(Qt::ControlModifier)) {
        for (int i = 0; i < topLevelItemCount(); ++i) {
            topLevelItem(i)->setSelected(true);
        }
        event->accept();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

void CConditionListCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
    QTreeWidget::mouseDoubleClickEvent(event);
    QTreeWidgetItem* item = itemAt(event->position().toPoint());
    emit itemDoubleClickedAt(item ? indexOfTopLevelItem(item) : -1);
}
