/*
 * Owns conditions in a linked list and hands out raw pointers that double as their identity for
 * lookup, removal and reordering. Changes to other records leave a record at its address. Removing
 * it or clearing the list frees it, so pointers kept elsewhere must be dropped by then.
 */
#include "model/ConditionList.h"

#include <algorithm>
#include <unordered_map>

BackupCondition* CConditionList::AddTail(std::unique_ptr<BackupCondition> record) {
    // The limit behind IsFull is not tested here; a caller creating a condition has to ask first.
    records.push_back(std::move(record));
    return records.back().get();
}

BackupCondition* CConditionList::AddTail(const BackupCondition& record) {
    auto copy = std::make_unique<BackupCondition>();
    copy->CopyFrom(record);
    return AddTail(std::move(copy));
}

bool CConditionList::Remove(const BackupCondition* record) {
    const auto it = std::find_if(records.begin(), records.end(),
                                 [record](const auto& p) { return p.get() == record; });
    if (it == records.end()) {
        return false;
    }
    records.erase(it);
    return true;
}

void CConditionList::RemoveAll() {
    records.clear();
}

int CConditionList::IndexOf(const BackupCondition* record) const {
    int index = 0;
    for (const auto& p : records) {
        if (p.get() == record) {
            return index;
        }
        ++index;
    }
    return -1;
}

BackupCondition* CConditionList::GetAt(std::size_t index) const {
    if (index >= records.size()) {
        return nullptr;
    }
    auto it = records.begin();
    std::advance(it, static_cast<std::ptrdiff_t>(index));
    return it->get();
}

std::vector<BackupCondition*> CConditionList::GetAll() const {
    std::vector<BackupCondition*> all;
    all.reserve(records.size());
    for (const auto& p : records) {
        all.push_back(p.get());
    }
    return all;
}

bool CConditionList::SetOrder(const std::vector<BackupCondition*>& order) {
    if (order.size() != records.size()) {
        return false;
    }
    std::unordered_map<const BackupCondition*,
                       std::list<std::unique_ptr<BackupCondition>>::iterator>
        nodes;
    for (auto it = records.begin(); it != records.end(); ++it) {
        nodes.emplace(it->get(), it);
    }
    // The sizes already match, so with no stranger and no repeat the order names each record once:
    // for A, B, C the order A, A, C fails at the second A. Checking ends before the first move, so
    // a refusal leaves the list unchanged.
    std::unordered_map<const BackupCondition*, int> seen;
    for (const auto* record : order) {
        if (nodes.find(record) == nodes.end() || seen[record]++ > 0) {
            return false;
        }
    }
    // Move each node to the tail in the wanted order; splice keeps the records in place.
    std::list<std::unique_ptr<BackupCondition>> sorted;
    for (const auto* record : order) {
        auto found = nodes.find(record);
        sorted.splice(sorted.end(), records, found->second);
        nodes.erase(found);
    }
    // Every node has been spliced out by now, so records is empty before the swap.
    records.swap(sorted);
    return true;
}
