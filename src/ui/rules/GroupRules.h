#pragma once

#include "model/ConditionList.h"

#include <string>
#include <vector>

// The groups list holds "(すべて)" and at most 15 groups; a condition's nGroup is the position
// of its group in that list, 0 meaning no group.
inline constexpr int MAX_GROUP_ENTRIES = 16;

inline bool CanAddGroup(int nEntries) {
    return nEntries < MAX_GROUP_ENTRIES;
}

// After entry s (> 0) is deleted: every nGroup >= s goes down by one, so the conditions of the
// deleted group join the group just above it and the groups below keep their conditions.
void RenumberAfterGroupDelete(CConditionList& list, int s);

// Group number a becomes b and b becomes a in every record; other numbers stay.
void SwapGroupNumbers(CConditionList& list, int a, int b);

// The group number the sort files a record under: a number outside 0..nEntries-1 (only a
// hand-edited settings file holds one) counts as no group.
int SortGroupOf(const BackupCondition& record, int nEntries);

// Stable bucket sort of the list by group number. Ungrouped records go first, or last with
// bSortNoGroup. Nothing happens with nEntries <= 1. Returns true when the list was reordered.
bool SortByGroup(CConditionList& list, int nEntries, bool bSortNoGroup);

// Whether a record is shown while entry s is selected (0 shows every record).
inline bool IsShownInGroup(const BackupCondition& record, int s) {
    return s <= 0 || record.nGroup == s;
}

// Moves the entry at from to to in a list of group entries (texts only).
void MoveGroupEntry(std::vector<std::string>& entries, int from, int to);
