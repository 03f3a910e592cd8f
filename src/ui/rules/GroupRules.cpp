/*
 * Keeps the group numbers of the conditions in step with the positions in the groups list, and
 * sorts conditions by them. The functions on records never touch the entry texts, and
 * MoveGroupEntry never touches records, so a change of the list needs both halves.
 */
#include "ui/rules/GroupRules.h"

#include <cstddef>

void RenumberAfterGroupDelete(CConditionList& list, int s) {
    if (s <= 0) {
        return;
    }
    for (BackupCondition* record : list) {
        // With s = 2, records of groups 2 and 3 become 1 and 2, and those of group 1 stay.
        // Deleting group 1 leaves its records without a group.
        if (record->nGroup >= s) {
            --record->nGroup;
        }
    }
}

void SwapGroupNumbers(CConditionList& list, int a, int b) {
    for (BackupCondition* record : list) {
        if (record->nGroup == a) {
            // The two cases exclude each other, so a record just changed to b is not turned back
            // into a.
            record->nGroup = b;
        } else if (record->nGroup == b) {
            record->nGroup = a;
        }
    }
}

int SortGroupOf(const BackupCondition& record, int nEntries) {
    return record.nGroup >= 0 && record.nGroup < nEntries ? record.nGroup : 0;
}

bool SortByGroup(CConditionList& list, int nEntries, bool bSortNoGroup) {
    if (nEntries <= 1) {
        return false;
    }
    // Records enter their bucket in list order, which keeps the sort stable.
    std::vector<std::vector<BackupCondition*>> buckets(static_cast<std::size_t>(nEntries));
    for (BackupCondition* record : list) {
        buckets[static_cast<std::size_t>(SortGroupOf(*record, nEntries))].push_back(record);
    }
    std::vector<BackupCondition*> order;
    order.reserve(list.GetCount());
    auto append = [&order](const std::vector<BackupCondition*>& bucket) {
        order.insert(order.end(), bucket.begin(), bucket.end());
    };
    if (!bSortNoGroup) {
        append(buckets[0]);
    }
    for (std::size_t k = 1; k < buckets.size(); ++k) {
        append(buckets[k]);
    }
    if (bSortNoGroup) {
        append(buckets[0]);
    }
    return list.SetOrder(order);
}

void MoveGroupEntry(std::vector<std::string>& entries, int from, int to) {
    const int n = static_cast<int>(entries.size());
    if (from < 0 || from >= n || to < 0 || to >= n || from == to) {
        return;
    }
    std::string text = entries[static_cast<std::size_t>(from)];
    entries.erase(entries.begin() + from);
    // The index to counts in the list already shortened by the erase, so the entry ends at to:
    // moving 1 to 3 in A B C D gives A C D B.
    entries.insert(entries.begin() + to, std::move(text));
}
