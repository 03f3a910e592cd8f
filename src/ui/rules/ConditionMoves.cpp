/*
 * Moves the selected conditions one row by exchanging the contents of neighbouring records, with
 * the selection flags following. Both directions list the selected rows first, then start at the
 * end they move towards, so a selected row never changes places with another selected one.
 */
#include "ui/rules/ConditionMoves.h"

#include <cstddef>

void ExchangeConditions(BackupCondition& a, BackupCondition& b) {
    BackupCondition scratch;
    scratch.CopyFrom(a);
    a.CopyFrom(b);
    b.CopyFrom(scratch);
}

namespace {

std::vector<int> SelectedRows(const std::vector<bool>& selected) {
    std::vector<int> rows;
    for (std::size_t i = 0; i < selected.size(); ++i) {
        if (selected[i]) {
            rows.push_back(static_cast<int>(i));
        }
    }
    return rows;
}

} // namespace

int MoveSelectionUp(const std::vector<BackupCondition*>& items, std::vector<bool>& selected) {
    if (selected.size() != items.size()) {
        return 0;
    }
    // Listed before the loop, which changes the flags as it goes.
    const std::vector<int> s = SelectedRows(selected);
    int exchanges = 0;
    for (int i = 0; i < static_cast<int>(s.size()); ++i) {
        // s[i] <= i: part of the block of selected rows that already starts at the top.
        if (s[i] > i) {
            // With rows 1 and 2 selected, row 1 changes with 0, then row 2 with 1, and the
            // unselected condition ends up at row 2.
            ExchangeConditions(*items[s[i]], *items[s[i] - 1]);
            selected[s[i]] = false;
            selected[s[i] - 1] = true;
            ++exchanges;
        }
    }
    return exchanges;
}

int MoveSelectionDown(const std::vector<BackupCondition*>& items, std::vector<bool>& selected) {
    if (selected.size() != items.size()) {
        return 0;
    }
    const std::vector<int> s = SelectedRows(selected);
    const int n = static_cast<int>(items.size());
    const int k = static_cast<int>(s.size());
    int exchanges = 0;
    for (int j = k - 1; j >= 0; --j) {
        // n - (k - j) is the row that s[j] has when it and all later selected rows are packed at
        // the bottom. With n = 5 and rows 2 and 4 selected, row 4 stays (4 < 4 fails) and row 2
        // moves to 3 (2 < 3).
        if (s[j] < n - (k - j)) {
            ExchangeConditions(*items[s[j]], *items[s[j] + 1]);
            selected[s[j]] = false;
            selected[s[j] + 1] = true;
            ++exchanges;
        }
    }
    return exchanges;
}
