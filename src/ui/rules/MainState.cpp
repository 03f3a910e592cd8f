/*
 * Holds the main window's data and applies the user's actions to it: the settings with their
 * groups and conditions, the selected group, a waiting drop path and the position in a run. A
 * record's nGroup is an index into settings.listGroup, so actions that shift entries must change
 * records and list together; entry 0 stands for all groups and cannot be renamed, moved or
 * deleted. OpenConditionDlg hands out copies, and ApplyConditionEdit writes the result back.
 * StartRun comes before the first BeginRunItem of a run.
 */
#include "ui/rules/MainState.h"

#include "ui/rules/GroupRules.h"
#include "ui/rules/WindowTexts.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace {

// The file gives the groups without entry 0; a list that lacks it gets it back.
void EnsureGroupAll(std::vector<std::string>& groups) {
    // Without this entry every group would sit one position lower than the nGroup of its records
    // says.
    if (groups.empty() || groups.front() != GROUP_ALL) {
        groups.insert(groups.begin(), GROUP_ALL);
    }
}

} // namespace

CMainState::CMainState() {
    EnsureGroupAll(settings.listGroup);
}

SettingsResult CMainState::Load(const std::string& strPath, int nDefaultRight, int nDefaultBottom) {
    SettingsResult loaded = LoadSettings(strPath, settings, nDefaultRight, nDefaultBottom);
    // Done whatever LoadSettings reports, so entry 0 exists even after a failed load.
    EnsureGroupAll(settings.listGroup);
    // The old selection may point past the end of the newly loaded list.
    nGroupSel = 0;
    return loaded;
}

SettingsResult CMainState::Save(const std::string& strPath, SaveMode mode) const {
    return SaveSettings(strPath, settings, mode);
}

bool CMainState::ReadNewerStamps(const std::string& strPath) {
    bool bChanged = false;
    // The leading :: picks the free function; without it the name would mean this method. The
    // result is true only when the call succeeds and also reports a change.
    return ::ReadNewerStamps(strPath, settings.listCondition, &bChanged) && bChanged;
}

WindowRect CMainState::GetWindowRect() const {
    return {settings.nMainLeft, settings.nMainTop, settings.nMainRight, settings.nMainBottom};
}

void CMainState::SetWindowRect(const WindowRect& rect) {
    settings.nMainLeft = rect.left;
    settings.nMainTop = rect.top;
    settings.nMainRight = rect.right;
    settings.nMainBottom = rect.bottom;
}

std::string CMainState::GetGroupText(int k) const {
    // The text shown for entry 0 is looked up, while the list keeps GROUP_ALL, the value
    // EnsureGroupAll compares with.
    if (k == 0) {
        return WindowTextOf(kTextGroupAll);
    }
    // An index outside the list throws std::out_of_range; a negative one becomes a huge number in
    // the cast and throws too.
    return settings.listGroup.at(static_cast<std::size_t>(k));
}

bool CMainState::CanAddGroup() const {
    return ::CanAddGroup(GetGroupCount());
}

bool CMainState::AddGroup(std::string strName) {
    if (!CanAddGroup()) {
        return false;
    }
    // Adding at the end leaves the positions of the other groups, and so every nGroup, as they
    // are.
    settings.listGroup.push_back(std::move(strName));
    return true;
}

bool CMainState::RenameGroup(int k, std::string strName) {
    if (k <= 0 || k >= GetGroupCount()) {
        return false;
    }
    settings.listGroup[static_cast<std::size_t>(k)] = std::move(strName);
    return true;
}

bool CMainState::DeleteGroup(int k) {
    if (k <= 0 || k >= GetGroupCount()) {
        return false;
    }
    // Records and list change together. Deleting entry 2 turns nGroup 3 into 2, which is where the
    // old entry 3 lies after the erase.
    RenumberAfterGroupDelete(settings.listCondition, k);
    settings.listGroup.erase(settings.listGroup.begin() + k);
    nGroupSel = 0;
    return true;
}

bool CMainState::MoveGroup(int k, int nTo) {
    const int n = GetGroupCount();
    // Only neighbours may change places. Moving 1 to 3 would also shift entry 2, and swapping just
    // two numbers would then leave its records in the wrong group.
    if (k <= 0 || nTo <= 0 || k >= n || nTo >= n || std::abs(k - nTo) != 1) {
        return false;
    }
    SwapGroupNumbers(settings.listCondition, k, nTo);
    MoveGroupEntry(settings.listGroup, k, nTo);
    // The selection follows its group to the new position, whichever of the two was selected.
    if (nGroupSel == k) {
        nGroupSel = nTo;
    } else if (nGroupSel == nTo) {
        nGroupSel = k;
    }
    return true;
}

bool CMainState::SortByGroup() {
    if (GetGroupCount() <= 1) {
        return false;
    }
    ::SortByGroup(settings.listCondition, GetGroupCount(), settings.bSortNoGroup != 0);
    // True means the sort was carried out, not that the order changed: the result of ::SortByGroup
    // is dropped.
    return true;
}

bool CMainState::AssignGroup(const std::vector<BackupCondition*>& conditions, int k) {
    // Checked before the loop, so a bad k changes no record. Here 0 is allowed and takes the
    // records out of their group.
    if (k < 0 || k >= GetGroupCount()) {
        return false;
    }
    for (BackupCondition* pCondition : conditions) {
        pCondition->nGroup = k;
    }
    return true;
}

std::vector<BackupCondition*> CMainState::GetShownConditions() const {
    std::vector<BackupCondition*> shown;
    for (BackupCondition* pCondition : settings.listCondition) {
        if (IsShownInGroup(*pCondition, nGroupSel)) {
            // These are the list's own records, not copies, so a change made through them changes
            // the settings.
            shown.push_back(pCondition);
        }
    }
    return shown;
}

GroupButtonState CMainState::GetGroupButtons() const {
    return GetGroupButtonState(nGroupSel, GetGroupCount());
}

BackupCondition CMainState::NewCondition() const {
    BackupCondition condition;
    // A negative selection shows all records, as 0 does, and gives a new condition no group.
    condition.nGroup = std::max(0, nGroupSel);
    return condition;
}

BackupCondition* CMainState::AddCondition(const BackupCondition& condition) {
    return settings.listCondition.AddTail(condition);
}

void CMainState::RemoveCondition(const BackupCondition* pCondition) {
    settings.listCondition.Remove(pCondition);
}

ConditionDlgInput CMainState::OpenConditionDlg(const BackupCondition& condition) {
    ConditionDlgInput input;
    input.condition = condition;
    input.bTopMost = settings.bTopMost;
    input.nSetLeft = settings.nSetLeft;
    input.nSetTop = settings.nSetTop;
    input.listHistTo = settings.histTo.GetEntries();
    input.listHistTarget = settings.histTarget.GetEntries();
    input.listHistExclude = settings.histExclude.GetEntries();
    // This takes the path out of the state, so a second call finds none.
    input.strDropPath = TakeDropPath();
    return input;
}

void CMainState::TakeConditionDlgPlacement(const ConditionDlgResult& result) {
    // Takes no field of the condition; ApplyConditionEdit does that, so either can be used without
    // the other.
    settings.bTopMost = result.bTopMost;
    settings.nSetLeft = result.nSetLeft;
    settings.nSetTop = result.nSetTop;
}

void CMainState::ApplyConditionEdit(const ConditionDlgResult& result, BackupCondition& condition) {
    // The fields are copied one by one because a whole assignment would also overwrite what the
    // edit should leave alone, such as nGroup and tmLast.
    const BackupCondition& edited = result.condition;
    condition.strName = edited.strName;
    condition.strFrom = edited.strFrom;
    // A destination entered again names the drive it is on now: the next run learns it anew
    // instead of holding the one it was on before against it.
    if (result.bEnteredTo || condition.strTo != edited.strTo) {
        condition.strToDrive.clear();
    }
    // Must come after the comparison above, which needs the old destination.
    condition.strTo = edited.strTo;
    condition.strTarget = edited.strTarget;
    condition.strExclude = edited.strExclude;
    condition.bSync = edited.bSync;
    condition.bSubFolder = edited.bSubFolder;

    // Only a destination that was browsed for, picked or dropped is worth remembering.
    if (!result.strPickedTo.empty()) {
        settings.histTo.Lookup(result.strPickedTo, true);
    }
    // Empty texts are kept out of the histories.
    if (!edited.strTarget.empty()) {
        settings.histTarget.Lookup(edited.strTarget, true);
    }
    if (!edited.strExclude.empty()) {
        settings.histExclude.Lookup(edited.strExclude, true);
    }
}

std::optional<std::string> CMainState::TakeDropPath() {
    // The exchange leaves the member without a value. Moving from it alone would leave an optional
    // that still counts as filled.
    return std::exchange(strDropPath, std::nullopt);
}

void CMainState::StartRun() {
    // -1 is no valid position, so no item counts as running until BeginRunItem sets one. The list
    // of items itself is left as it is.
    nRunIndex = -1;
    bAborted = false;
}

bool CMainState::IsRunItem(int nIndex) const {
    return nIndex >= 0 && nIndex < static_cast<int>(listRunItem.size());
}

int CMainState::BeginRunItem(int nIndex) {
    // Stored even when nIndex is out of range; the caller learns that from the -1 returned.
    nRunIndex = nIndex;
    return IsRunItem(nIndex) ? listRunItem[static_cast<std::size_t>(nIndex)] : -1;
}

bool CMainState::ShowsStampAtEnd(int nIndex) const {
    // A restore run shows no stamp, whatever the index.
    return !bRestoreRun && IsRunItem(nIndex);
}
