#pragma once

#include "model/BackupCondition.h"

#include <cstddef>
#include <list>
#include <memory>
#include <vector>

// The ordered list that owns every condition. Records are heap objects whose addresses stay
// valid for as long as they are in the list, so views may keep pointers to them.
class CConditionList {
public:
    // Creating a condition is refused once the list holds this many (loading is not limited).
    static constexpr std::size_t MAX_CONDITION = 256;

    CConditionList() = default;
    CConditionList(const CConditionList&) = delete;
    CConditionList& operator=(const CConditionList&) = delete;

    // Appends at the tail and returns the record's stable address.
    BackupCondition* AddTail(std::unique_ptr<BackupCondition> record);
    BackupCondition* AddTail(const BackupCondition& record);

    // Removes and frees one record by identity; false when it is not in the list.
    bool Remove(const BackupCondition* record);
    void RemoveAll();

    std::size_t GetCount() const { return records.size(); }
    bool IsEmpty() const { return records.empty(); }
    bool IsFull() const { return records.size() >= MAX_CONDITION; }

    // Position of a record from the head, or -1.
    int IndexOf(const BackupCondition* record) const;
    BackupCondition* GetAt(std::size_t index) const;

    // The records from head to tail.
    std::vector<BackupCondition*> GetAll() const;

    // Rebuilds the node order; order must hold exactly the records of the list.
    bool SetOrder(const std::vector<BackupCondition*>& order);

    // Walk from head to tail.
    class const_iterator {
    public:
        using Inner = std::list<std::unique_ptr<BackupCondition>>::const_iterator;
        explicit const_iterator(Inner inner) : it(inner) {}
        BackupCondition* operator*() const { return it->get(); }
        const_iterator& operator++() {
            ++it;
            return *this;
        }
        bool operator==(const const_iterator& other) const { return it == other.it; }
        bool operator!=(const const_iterator& other) const { return it != other.it; }

    private:
        Inner it;
    };
    const_iterator begin() const { return const_iterator(records.begin()); }
    const_iterator end() const { return const_iterator(records.end()); }

private:
    std::list<std::unique_ptr<BackupCondition>> records;
};
