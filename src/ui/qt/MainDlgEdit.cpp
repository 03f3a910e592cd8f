#include "ui/qt/MainDlg.h"

#include "platform/MessageIds.h"
#include "ui/qt/ConditionDlg.h"
#include "ui/qt/ConditionListCtrl.h"
#include "ui/qt/DialogBuilder.h"
#include "ui/qt/MessageBox.h"
#include "ui/qt/NameDlg.h"
#include "ui/rules/ConditionMoves.h"
#include "ui/rules/ContextMenuRules.h"
#include "ui/rules/GroupRules.h"
#include "ui/rules/MainWindowRules.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QSignalBlocker>

#include <memory>
#include <string>
#include <vector>

// Editing of conditions and groups in the main window.

namespace {

std::string ToUtf8(const QString& text) {
    return text.toStdString();
}
QString FromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

void CMainDlg::OnEdit() {
    if (IsRunInProgress() || viewCondition->GetSelectedCount() != 1) {
        return;
    }
    EditCondition(viewCondition->GetSelectedItems().front());
}

void CMainDlg::OnNew() {
    if (IsRunInProgress()) {
        bDropPending = 0;
        return;
    }
    if (listCondition.IsFull()) {
        // A path waiting from a drop is discarded with the refused command.
        bDropPending = 0;
        AfxMessageBox(this, QStringLiteral("これ以上条件を追加することはできません。"), MB_OK);
        return;
    }
    EditCondition(-1);
}

void CMainDlg::EditCondition(int nItem) {
    // Owned by the main window only while that stays in sight, which the dialog then blocks;
    // with the main window hidden it is a window of its own, with its own taskbar entry.
    CConditionDlg dlg(settings.bNoHideMain ? this : nullptr);
    std::unique_ptr<BackupCondition> pNew;
    BackupCondition* pCondition = nullptr;
    if (nItem == -1) {
        pNew = std::make_unique<BackupCondition>();
        pNew->nGroup = std::max(0, listGroup->currentRow());
        pCondition = pNew.get();
    } else {
        pCondition = viewCondition->GetItemData(nItem);
        if (!pCondition) {
            return;
        }
    }

    dlg.strName = FromUtf8(pCondition->strName);
    dlg.strFrom = FromUtf8(pCondition->strFrom);
    dlg.strTo = FromUtf8(pCondition->strTo);
    dlg.strTarget = FromUtf8(pCondition->strTarget);
    dlg.strExclude = FromUtf8(pCondition->strExclude);
    dlg.bSync = pCondition->bSync;
    dlg.bSubFolder = pCondition->bSubFolder;
    dlg.bTopMost = settings.bTopMost;
    dlg.nSetLeft = settings.nSetLeft;
    dlg.nSetTop = settings.nSetTop;
    dlg.pHistTo = &histTo;
    dlg.pHistTarget = &histTarget;
    dlg.pHistExclude = &histExclude;
    if (bDropPending) {
        dlg.pszDropPath = &szDropPath;
        dlg.dwDropAttributes = GetFileAttributes(szDropPath);
        bDropPending = 0;
    }

    if (!settings.bNoHideMain) {
        hide();
    }
    if (dlg.DoModal() == IDOK) {
        if (pNew) {
            const int n = viewCondition->GetItemCount();
            pCondition = listCondition.AddTail(std::move(pNew));
            viewCondition->InsertCondition(n, pCondition);
            viewCondition->clearSelection();
            viewCondition->SetItemSelected(n, true);
            viewCondition->EnsureItemVisible(n);
        }
        pCondition->strName = ToUtf8(dlg.strName);
        pCondition->strFrom = ToUtf8(dlg.strFrom);
        // A destination entered again names the drive it is on now: the next run learns it
        // anew instead of holding the one it was on before against it.
        if (dlg.bEnteredTo || pCondition->strTo != ToUtf8(dlg.strTo)) {
            pCondition->strToDrive.clear();
        }
        pCondition->strTo = ToUtf8(dlg.strTo);
        pCondition->strTarget = ToUtf8(dlg.strTarget);
        pCondition->strExclude = ToUtf8(dlg.strExclude);
        pCondition->bSync = dlg.bSync;
        pCondition->bSubFolder = dlg.bSubFolder;

        // Only a destination that was browsed for, picked or dropped is worth remembering.
        if (!dlg.strPickedTo.isEmpty()) {
            histTo.Lookup(ToUtf8(dlg.strPickedTo), true);
        }
        if (!dlg.strTarget.isEmpty()) {
            histTarget.Lookup(ToUtf8(dlg.strTarget), true);
        }
        if (!dlg.strExclude.isEmpty()) {
            histExclude.Lookup(ToUtf8(dlg.strExclude), true);
        }
        viewCondition->viewport()->update();
    }
    // A cancelled new record is freed with pNew.

    settings.bTopMost = dlg.bTopMost;
    settings.nSetLeft = dlg.nSetLeft;
    settings.nSetTop = dlg.nSetTop;
    show();
}

void CMainDlg::OnDelete() {
    const std::vector<int> selected = viewCondition->GetSelectedItems();
    if (IsRunInProgress() || selected.empty()) {
        return;
    }
    if (AfxMessageBox(this, QStringLiteral("選択された設定を削除します。\nよろしいですか？"),
                      MB_YESNO) != IDYES) {
        return;
    }
    for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
        BackupCondition* pCondition = viewCondition->GetItemData(*it);
        viewCondition->DeleteItem(*it);
        listCondition.Remove(pCondition);
    }
}

namespace {

// The view's records in row order and the selected flag of each row.
void ReadRows(const CConditionListCtrl* view, std::vector<BackupCondition*>& items,
              std::vector<bool>& selected) {
    const int n = view->GetItemCount();
    items.clear();
    selected.clear();
    for (int i = 0; i < n; ++i) {
        items.push_back(view->GetItemData(i));
        selected.push_back(view->IsItemSelected(i));
    }
}

void WriteSelection(CConditionListCtrl* view, const std::vector<bool>& selected) {
    for (int i = 0; i < static_cast<int>(selected.size()); ++i) {
        if (view->IsItemSelected(i) != selected[static_cast<std::size_t>(i)]) {
            view->SetItemSelected(i, selected[static_cast<std::size_t>(i)]);
        }
    }
    view->viewport()->update();
}

} // namespace

void CMainDlg::OnUp() {
    if (IsRunInProgress() || viewCondition->GetSelectedCount() == 0) {
        return;
    }
    std::vector<BackupCondition*> items;
    std::vector<bool> selected;
    ReadRows(viewCondition, items, selected);
    if (MoveSelectionUp(items, selected) > 0) {
        WriteSelection(viewCondition, selected);
    }
}

void CMainDlg::OnDown() {
    if (IsRunInProgress() || viewCondition->GetSelectedCount() == 0) {
        return;
    }
    std::vector<BackupCondition*> items;
    std::vector<bool> selected;
    ReadRows(viewCondition, items, selected);
    if (MoveSelectionDown(items, selected) > 0) {
        WriteSelection(viewCondition, selected);
    }
}

void CMainDlg::ShowGroupConditions() {
    const int s = listGroup->currentRow();
    viewCondition->DeleteAllItems();
    int n = 0;
    for (BackupCondition* pCondition : listCondition) {
        if (IsShownInGroup(*pCondition, s)) {
            viewCondition->InsertCondition(n++, pCondition);
        }
    }
    // The refilled view has nothing selected, and the group buttons follow the new entry:
    // the availability is decided anew, not only when the view ends up empty.
    UpdateControls(n == 0 ? MODE_NONE : MODE_FROM_SELECTION);
}

void CMainDlg::OnGroupSelChange() {
    ShowGroupConditions();
}

void CMainDlg::OnGroupAdd() {
    if (IsRunInProgress()) {
        return;
    }
    if (!CanAddGroup(listGroup->count())) {
        AfxMessageBox(this, QStringLiteral("これ以上グループを増やすことはできません。"), MB_OK);
        return;
    }
    CNameDlg dlg(this);
    if (dlg.DoModal() == IDOK) {
        listGroup->addItem(dlg.strText);
    }
}

void CMainDlg::OnGroupRename() {
    const int s = listGroup->currentRow();
    if (IsRunInProgress() || s <= 0) {
        return;
    }
    CNameDlg dlg(this);
    dlg.strText = listGroup->item(s)->text();
    if (dlg.DoModal() == IDOK) {
        // The entry keeps its place and its selection; the view stays as it is.
        listGroup->item(s)->setText(dlg.strText);
    }
}

void CMainDlg::OnGroupDelete() {
    const int s = listGroup->currentRow();
    if (IsRunInProgress() || s <= 0) {
        return;
    }
    if (AfxMessageBox(this, QStringLiteral("グループを削除します。\nよろしいですか？"), MB_YESNO) !=
        IDYES) {
        return;
    }
    RenumberAfterGroupDelete(listCondition, s);
    {
        const QSignalBlocker blocker(listGroup);
        delete listGroup->takeItem(s);
        listGroup->setCurrentRow(0);
    }
    ShowGroupConditions();
}

void CMainDlg::OnGroupUp() {
    const int s = listGroup->currentRow();
    if (IsRunInProgress() || s <= 1) {
        return;
    }
    SwapGroupNumbers(listCondition, s, s - 1);
    {
        // The view showed group s, whose conditions now carry s - 1: no refill.
        const QSignalBlocker blocker(listGroup);
        QListWidgetItem* item = listGroup->takeItem(s);
        listGroup->insertItem(s - 1, item);
        listGroup->setCurrentRow(s - 1);
    }
    UpdateGroupButtons();
}

void CMainDlg::OnGroupDown() {
    const int s = listGroup->currentRow();
    if (IsRunInProgress() || s <= 0 || s >= listGroup->count() - 1) {
        return;
    }
    SwapGroupNumbers(listCondition, s, s + 1);
    {
        const QSignalBlocker blocker(listGroup);
        QListWidgetItem* item = listGroup->takeItem(s);
        listGroup->insertItem(s + 1, item);
        listGroup->setCurrentRow(s + 1);
    }
    UpdateGroupButtons();
}

void CMainDlg::OnGroupSort() {
    const int n = listGroup->count();
    if (IsRunInProgress() || n <= 1) {
        return;
    }
    SortByGroup(listCondition, n, settings.bSortNoGroup != 0);
    // A single group's view keeps its relative order and is left alone.
    if (listGroup->currentRow() == 0) {
        ShowGroupConditions();
    }
}

void CMainDlg::OnGroupAssign(int k) {
    if (IsRunInProgress() || k < 0 || k >= listGroup->count()) {
        return;
    }
    const std::vector<int> selected = viewCondition->GetSelectedItems();
    if (selected.empty()) {
        return;
    }
    for (int nItem : selected) {
        if (BackupCondition* pCondition = viewCondition->GetItemData(nItem)) {
            pCondition->nGroup = k;
        }
    }
    ShowGroupConditions();
}

QMenu* CMainDlg::CreateContextMenu() {
    if (IsRunInProgress()) {
        return nullptr;
    }
    auto* menu = new QMenu(this);
    std::vector<std::string> entries;
    entries.reserve(static_cast<std::size_t>(listGroup->count()));
    for (int i = 0; i < listGroup->count(); ++i) {
        entries.push_back(ToUtf8(listGroup->item(i)->text()));
    }
    auto* submenu = new QMenu(QStringLiteral("グループ"), menu);
    for (const ContextMenuItem& item : BuildGroupSubmenu(entries)) {
        submenu->addAction(FromUtf8(item.text))->setData(item.nCommand);
    }
    for (const ContextMenuItem& item : BuildContextMenu(viewCondition->GetSelectedCount())) {
        QAction* action =
            item.bPopup ? menu->addMenu(submenu) : menu->addAction(FromUtf8(item.text));
        action->setData(item.nCommand);
        action->setEnabled(!item.bGrayed);
    }
    return menu;
}

void CMainDlg::OnContextMenu(const QPoint& globalPos) {
    std::unique_ptr<QMenu> menu(CreateContextMenu());
    if (!menu) {
        return;
    }
    QAction* chosen = menu->exec(globalPos);
    const int nCommand = chosen ? chosen->data().toInt() : 0;
    // The command is carried out once the menu is gone, as any other command.
    menu.reset();
    if (nCommand != 0) {
        OnMenuCommand(nCommand);
    }
}

void CMainDlg::OnMenuCommand(int nCommand) {
    switch (nCommand) {
    case ID_MENU_RUN:
        OnExecute();
        return;
    case ID_MENU_RESTORE:
        OnRestore();
        return;
    case ID_MENU_VERIFY:
        OnVerifyContents();
        return;
    case ID_MENU_EDIT:
        OnEdit();
        return;
    case ID_MENU_NEW:
        OnNew();
        return;
    case ID_MENU_DELETE:
        OnDelete();
        return;
    case ID_MENU_UP:
        OnUp();
        return;
    case ID_MENU_DOWN:
        OnDown();
        return;
    default:
        break;
    }
    const int k = GroupOfCommand(nCommand);
    if (k >= 0) {
        OnGroupAssign(k);
    }
}

void CMainDlg::OnListDoubleClick(int nItem) {
    (void)nItem; // the selection decides, as for the edit button
    OnEdit();
}

void CMainDlg::OnDropFiles(const QStringList& paths) {
    if (IsRunInProgress() || paths.isEmpty()) {
        return;
    }
    // Only the first dropped item counts.
    szDropPath = paths.front();
    bDropPending = 1;
    OnNew();
    bDropPending = 0;
}

void CMainDlg::dragEnterEvent(QDragEnterEvent* event) {
    dragMoveEvent(event);
}

void CMainDlg::dragMoveEvent(QDragMoveEvent* event) {
    if (!IsRunInProgress() && !LocalDropPaths(event->mimeData()).isEmpty()) {
        AcceptDropAsCopy(event);
    } else {
        event->ignore();
    }
}

void CMainDlg::dropEvent(QDropEvent* event) {
    const QStringList paths = LocalDropPaths(event->mimeData());
    if (!paths.isEmpty() && AcceptDropAsCopy(event)) {
        // The dialog the drop opens runs after the drag has ended, not inside it.
        QMetaObject::invokeMethod(
            this, [this, paths] { OnDropFiles(paths); }, Qt::QueuedConnection);
    }
}
