/*
 * Carries out the main window's editing commands on conditions and groups. The commands that
 * change conditions or groups first return if a run is in progress, then change the CMainState,
 * and after that bring the list widgets into line with it. Condition rows hold pointers to records
 * obtained from the state, so a row and its record must be added and removed together. An entry's
 * row in the groups list is also its group index in the state, with entry 0 standing for no group.
 * Context menu choices and dropped files end up in the same handlers as the buttons.
 */
#include "ui/qt/MainDlg.h"

#include "platform/MessageIds.h"
#include "ui/qt/ConditionDlg.h"
#include "ui/qt/ConditionListCtrl.h"
#include "ui/qt/DialogBuilder.h"
#include "ui/qt/MessageBox.h"
#include "ui/qt/NameDlg.h"
#include "ui/qt/WindowLanguage.h"
#include "ui/rules/ConditionMoves.h"
#include "ui/rules/ContextMenuRules.h"
#include "ui/rules/GroupRules.h"
#include "ui/rules/MainWindowRules.h"
#include "ui/rules/WindowTexts.h"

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

// The state and the rules take UTF-8 std::string while the widgets take QString; toStdString and
// fromStdString both use UTF-8, so names and paths outside ASCII survive the crossing.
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
    // A refused command also drops the waiting path, or a later New that has nothing to do with
    // the drop would still find it.
    if (IsRunInProgress()) {
        state.DiscardDropPath();
        return;
    }
    if (state.IsFull()) {
        // A path waiting from a drop is discarded with the refused command.
        state.DiscardDropPath();
        AfxMessageBox(this, WindowText(kTextConditionsFull), MB_OK);
        return;
    }
    EditCondition(-1);
}

// Does not check for a run or for a full list itself; OnEdit and OnNew do that before they call
// it. The dialog works on what OpenConditionDlg hands it, and the stored record changes only
// through ApplyConditionEdit after IDOK.
void CMainDlg::EditCondition(int nItem) {
    BackupCondition* pCondition = nullptr;
    // The same fresh value opens the dialog and is later added to the state, so the edit is
    // applied to the record the dialog started from.
    const BackupCondition fresh = state.NewCondition();
    if (nItem != -1) {
        pCondition = viewCondition->GetItemData(nItem);
        if (!pCondition) {
            return;
        }
    }
    const bool bNoHideMain = state.GetSettings().bNoHideMain != 0;
    // Owned by the main window only while that stays in sight, which the dialog then blocks;
    // with the main window hidden it is a window of its own, with its own taskbar entry.
    CConditionDlg dlg(state.OpenConditionDlg(pCondition ? *pCondition : fresh),
                      bNoHideMain ? this : nullptr);
    if (!bNoHideMain) {
        hide();
    }
    if (dlg.DoModal() == IDOK) {
        if (!pCondition) {
            // The count before the insertion is the index of the new row: with 4 rows, n is 4 and
            // the record becomes row 4. The old selection is cleared so that only the new row is
            // selected.
            const int n = viewCondition->GetItemCount();
            pCondition = state.AddCondition(fresh);
            viewCondition->InsertCondition(n, pCondition);
            viewCondition->clearSelection();
            viewCondition->SetItemSelected(n, true);
            viewCondition->EnsureItemVisible(n);
        }
        state.ApplyConditionEdit(dlg.GetResult(), *pCondition);
        viewCondition->viewport()->update();
    }
    // A cancelled new condition never joins the list.
    state.TakeConditionDlgPlacement(dlg.GetResult());
    // Reached after OK and after Cancel, so a window hidden above comes back either way; on a
    // window that is still visible it changes nothing.
    show();
}

void CMainDlg::OnDelete() {
    const std::vector<int> selected = viewCondition->GetSelectedItems();
    if (IsRunInProgress() || selected.empty()) {
        return;
    }
    if (AfxMessageBox(this, WindowText(kTextDeleteConditions), MB_YESNO) != IDYES) {
        return;
    }
    // Goes from the last row to the first because each deletion shifts the rows below it: with
    // rows 1 and 3 selected, deleting 1 first would turn row 3 into row 2. This relies on
    // GetSelectedItems giving ascending rows. The pointer is read before its row goes, and the row
    // goes before the record, so the view is not left pointing at a removed record.
    for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
        BackupCondition* pCondition = viewCondition->GetItemData(*it);
        viewCondition->DeleteItem(*it);
        state.RemoveCondition(pCondition);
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

// Sets just the rows whose flag differs: going from 0,1,1 to 1,1,0 touches rows 0 and 2 and leaves
// row 1 alone. The repaint is unconditional, since a row with an unchanged flag may still have
// different content to show.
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
    // Works on local copies of the row pointers and flags. The pointers are not written back to
    // the view, just the flags are; a result of 0 leaves the selection and the display untouched.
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

// Rebuilds the rows from the state and so loses the selection; callers that need the selected
// records must collect them first.
void CMainDlg::ShowGroupConditions() {
    viewCondition->DeleteAllItems();
    int n = 0;
    for (BackupCondition* pCondition : state.GetShownConditions()) {
        viewCondition->InsertCondition(n++, pCondition);
    }
    // The refilled view has nothing selected, and the group buttons follow the new entry:
    // the availability is decided anew, not only when the view ends up empty.
    UpdateControls(n == 0 ? MODE_NONE : MODE_FROM_SELECTION);
}

void CMainDlg::FillGroupList() {
    // Clearing and refilling move the current row. With signals on, OnGroupSelChange could store
    // such a passing row in the state before the last line reads the selected group from it.
    const QSignalBlocker blocker(listGroup);
    listGroup->clear();
    for (int k = 0; k < state.GetGroupCount(); ++k) {
        listGroup->addItem(FromUtf8(state.GetGroupText(k)));
    }
    listGroup->setCurrentRow(state.GetSelectedGroup());
}

void CMainDlg::ShowState() {
    FillGroupList();
    ShowGroupConditions();
}

void CMainDlg::OnGroupSelChange() {
    state.SelectGroup(listGroup->currentRow());
    ShowGroupConditions();
}

void CMainDlg::OnGroupAdd() {
    if (IsRunInProgress()) {
        return;
    }
    if (!state.CanAddGroup()) {
        AfxMessageBox(this, WindowText(kTextGroupsFull), MB_OK);
        return;
    }
    CNameDlg dlg(this);
    // The entry is added only if the state accepts the name, so a refused name leaves both sides
    // as they were.
    if (dlg.DoModal() == IDOK && state.AddGroup(ToUtf8(dlg.strText))) {
        listGroup->addItem(dlg.strText);
    }
}

void CMainDlg::OnGroupRename() {
    const int s = state.GetSelectedGroup();
    // Entry 0 is not a group that can be renamed, and -1 means no entry; both stop here, which
    // also keeps the index below valid.
    if (IsRunInProgress() || s <= 0) {
        return;
    }
    CNameDlg dlg(this);
    dlg.strText = FromUtf8(state.GetGroups()[static_cast<std::size_t>(s)]);
    if (dlg.DoModal() == IDOK && state.RenameGroup(s, ToUtf8(dlg.strText))) {
        // The entry keeps its place and its selection; the view stays as it is.
        listGroup->item(s)->setText(dlg.strText);
    }
}

void CMainDlg::OnGroupDelete() {
    const int s = state.GetSelectedGroup();
    if (IsRunInProgress() || s <= 0) {
        return;
    }
    if (AfxMessageBox(this, WindowText(kTextDeleteGroup), MB_YESNO) != IDYES) {
        return;
    }
    if (!state.DeleteGroup(s)) {
        return;
    }
    {
        const QSignalBlocker blocker(listGroup);
        // takeItem hands over ownership of the entry, so it has to be deleted here. Signals stay
        // blocked until the state's new selection is set; the refill then happens once, after the
        // block.
        delete listGroup->takeItem(s);
        listGroup->setCurrentRow(state.GetSelectedGroup());
    }
    ShowGroupConditions();
}

// Leaves the range check to MoveGroup: OnGroupUp on entry 0 passes -1, and a false result ends the
// command before the list is touched.
void CMainDlg::MoveSelectedGroup(int nTo) {
    const int s = state.GetSelectedGroup();
    if (IsRunInProgress() || !state.MoveGroup(s, nTo)) {
        return;
    }
    {
        // The view showed group s, whose conditions now carry nTo: no refill.
        const QSignalBlocker blocker(listGroup);
        QListWidgetItem* item = listGroup->takeItem(s);
        // The index is right in both directions for neighbours: moving C from 2 to 3 in A B C D
        // first leaves A B D, and inserting at 3 gives A B D C.
        listGroup->insertItem(nTo, item);
        listGroup->setCurrentRow(state.GetSelectedGroup());
    }
    // With the signals blocked no selection change is reported, so the buttons that depend on the
    // group's position are updated by hand.
    UpdateGroupButtons();
}

void CMainDlg::OnGroupUp() {
    MoveSelectedGroup(state.GetSelectedGroup() - 1);
}

void CMainDlg::OnGroupDown() {
    MoveSelectedGroup(state.GetSelectedGroup() + 1);
}

void CMainDlg::OnGroupSort() {
    if (IsRunInProgress() || !state.SortByGroup()) {
        return;
    }
    // A single group's view keeps its relative order and is left alone.
    if (state.GetSelectedGroup() == 0) {
        ShowGroupConditions();
    }
}

void CMainDlg::OnGroupAssign(int k) {
    if (IsRunInProgress() || k < 0 || k >= state.GetGroupCount()) {
        return;
    }
    const std::vector<int> selected = viewCondition->GetSelectedItems();
    if (selected.empty()) {
        return;
    }
    // The records are collected before the state changes, because the refill at the end removes
    // the rows they are read from. The refill is needed since a reassigned condition may no longer
    // belong to the group on view.
    std::vector<BackupCondition*> conditions;
    for (int nItem : selected) {
        if (BackupCondition* pCondition = viewCondition->GetItemData(nItem)) {
            conditions.push_back(pCondition);
        }
    }
    state.AssignGroup(conditions, k);
    ShowGroupConditions();
}

// The caller must delete the menu after use; otherwise it stays alive until the window, its
// parent, is destroyed. The submenu is a child of the menu and goes with it. Each action carries
// its command number as data, which OnContextMenu reads back.
QMenu* CMainDlg::CreateContextMenu() {
    if (IsRunInProgress()) {
        return nullptr;
    }
    auto* menu = new QMenu(this);
    auto* submenu = new QMenu(menu);
    for (const ContextMenuItem& item : BuildGroupSubmenu(state.GetGroups())) {
        submenu->addAction(FromUtf8(item.text))->setData(item.nCommand);
    }
    for (const ContextMenuItem& item : BuildContextMenu(viewCondition->GetSelectedCount())) {
        if (item.bPopup) {
            submenu->setTitle(FromUtf8(item.text));
        }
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
    // A menu closed without a choice gives a null action and thus command 0, which is not carried
    // out. The number is copied out now because the action dies with the menu.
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
    // Numbers outside the fixed commands are tried as group entries, 2200 + k, so 2203 assigns
    // group 3. Group 0 is a valid choice, hence the test for k >= 0; OnGroupAssign checks the
    // upper bound.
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
    // Checked again here because the call from dropEvent is queued, and a run may have started
    // since the drop.
    if (IsRunInProgress() || paths.isEmpty()) {
        return;
    }
    // Only the first dropped item counts.
    state.SetDropPath(ToUtf8(paths.front()));
    OnNew();
    // Clears the path once the dialog has closed, so it serves this one command and not the next
    // New.
    state.DiscardDropPath();
}

void CMainDlg::dragEnterEvent(QDragEnterEvent* event) {
    // Entering follows the same rule as moving; Qt sends no move events to a widget that ignored
    // the enter event.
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
