#pragma once

#include "model/Settings.h"
#include "ui/rules/ConditionDlgRules.h"
#include "ui/rules/MainWindowRules.h"
#include "ui/rules/OptionDlgRules.h"

#include <optional>
#include <string>
#include <vector>

// The main window's data without the window: the settings it loads at start and saves at exit
// (conditions, histories, options, its own placement), the groups list with its selected entry,
// and the items of the run in progress. The window shows what this holds and turns the user's
// commands into calls on it; its groups list only shows the groups kept here.
//
// The groups list always starts with entry 0, which stands for every condition and is never
// renamed, moved or deleted, and holds at most MAX_GROUP_ENTRIES entries. A condition's nGroup
// is the position of its group in the list; 0 is none, and a number outside the list (only a
// hand-edited file holds one) shows the condition under entry 0 alone.
class CMainState {
public:
    CMainState();

    // Replaces everything with what the settings file at strPath holds (LoadSettings) and
    // selects entry 0; what kept the file from being read otherwise.
    SettingsResult Load(const std::string& strPath, int nDefaultRight, int nDefaultBottom);
    SettingsResult Save(const std::string& strPath, SaveMode mode) const;
    // Takes the stamps another process (a scheduled run) has written into the file since it was
    // read; true when a condition changed. A file that cannot be read changes nothing.
    bool ReadNewerStamps(const std::string& strPath);

    CSettings& GetSettings() { return settings; }
    const CSettings& GetSettings() const { return settings; }
    CConditionList& GetConditions() { return settings.listCondition; }
    const CConditionList& GetConditions() const { return settings.listCondition; }
    CHistoryList& GetHistTo() { return settings.histTo; }
    CHistoryList& GetHistTarget() { return settings.histTarget; }
    CHistoryList& GetHistExclude() { return settings.histExclude; }

    // The main window's outer rectangle as the settings file keeps it.
    WindowRect GetWindowRect() const;
    void SetWindowRect(const WindowRect& rect);

    // The groups list: entry 0 first, as the settings file gives them.
    const std::vector<std::string>& GetGroups() const { return settings.listGroup; }
    int GetGroupCount() const { return static_cast<int>(settings.listGroup.size()); }
    // What the groups list shows for entry k: the window's own words for entry 0.
    std::string GetGroupText(int k) const;
    // The entry selected in the window's list (-1 while the list has none).
    int GetSelectedGroup() const { return nGroupSel; }
    void SelectGroup(int k) { nGroupSel = k; }
    bool CanAddGroup() const;
    // Appends a group; false at the limit.
    bool AddGroup(std::string strName);
    // false for entry 0 and for an entry that is not there.
    bool RenameGroup(int k, std::string strName);
    // Entry k (> 0) goes; its conditions join the group above it, the groups below keep theirs,
    // and entry 0 is selected.
    bool DeleteGroup(int k);
    // Entry k (> 0) changes places with the entry next to it (nTo = k - 1 or k + 1, never 0):
    // the two groups exchange their conditions' numbers, and the selection goes with entry k.
    bool MoveGroup(int k, int nTo);
    // Orders the conditions by group (ungrouped first, or last with bSortNoGroup); false when
    // there is no group to sort by.
    bool SortByGroup();
    // Puts the conditions into group k (0: out of every group); false for a k outside the list.
    bool AssignGroup(const std::vector<BackupCondition*>& conditions, int k);
    // The conditions the selected entry shows, in list order.
    std::vector<BackupCondition*> GetShownConditions() const;
    GroupButtonState GetGroupButtons() const;

    // A new condition belongs to the group shown.
    BackupCondition NewCondition() const;
    bool IsFull() const { return settings.listCondition.IsFull(); }
    BackupCondition* AddCondition(const BackupCondition& condition);
    void RemoveCondition(const BackupCondition* pCondition);

    // What the condition dialog opens with for condition: its fields, the dialog's place and
    // stacking as last left, the histories, and the path of a drop onto the window that waits
    // for it (taken here).
    ConditionDlgInput OpenConditionDlg(const BackupCondition& condition);
    // The dialog has closed: where it was and its stacking are kept for the next one, whatever
    // its result.
    void TakeConditionDlgPlacement(const ConditionDlgResult& result);
    // After OK: the edited fields go into condition (a destination entered again forgets the
    // drive it was on), and what is worth remembering into the histories: the destination
    // browsed for, picked or dropped, the target and exclude patterns.
    void ApplyConditionEdit(const ConditionDlgResult& result, BackupCondition& condition);

    // The option dialog's values, and the ones it confirmed.
    OptionDlgValues GetOptionValues() const { return OptionDlgValuesFrom(settings); }
    void SetOptionValues(const OptionDlgValues& values) { ApplyOptionDlgValues(values, settings); }

    // The first path of a drop onto the window, kept until the condition dialog the drop opens
    // takes it, or until the command is refused.
    void SetDropPath(std::string strPath) { strDropPath = std::move(strPath); }
    bool HasDropPath() const { return strDropPath.has_value(); }
    std::optional<std::string> TakeDropPath();
    void DiscardDropPath() { strDropPath.reset(); }

    // The run in progress. Its items are the list positions of its conditions in run order;
    // the run controller's condition indexes count in them.
    void SetRunItems(std::vector<int> items) { listRunItem = std::move(items); }
    const std::vector<int>& GetRunItems() const { return listRunItem; }
    // A restore (kept by a planned run, which goes on as its plan was made).
    void SetRestoreRun(bool bRestore) { bRestoreRun = bRestore; }
    bool IsRestoreRun() const { return bRestoreRun; }
    // A worker starts: no condition is being processed yet, and nothing is aborted.
    void StartRun();
    // The run reaches condition nIndex; the list position to show as running, or -1.
    int BeginRunItem(int nIndex);
    // The index of the condition being processed, -1 before the first.
    int GetRunIndex() const { return nRunIndex; }
    // Whether the end of condition nIndex leaves a stamp to show (a restore never stamps).
    bool ShowsStampAtEnd(int nIndex) const;
    void SetAborted() { bAborted = true; }
    // Whether the last run was aborted.
    bool WasAborted() const { return bAborted; }
    void EndRun() { listRunItem.clear(); }

private:
    bool IsRunItem(int nIndex) const;

    CSettings settings;
    int nGroupSel = 0;
    std::optional<std::string> strDropPath;
    std::vector<int> listRunItem;
    int nRunIndex = -1;
    bool bAborted = false;
    bool bRestoreRun = false;
};
