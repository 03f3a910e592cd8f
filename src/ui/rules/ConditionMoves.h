#pragma once

#include "model/BackupCondition.h"

#include <vector>

// Moving the selected rows of the condition view one place up or down. items are the records
// shown by the view's rows, in row order; selected holds one flag per row and is updated to
// follow the moved conditions. Contents move through CopyFrom: the records (and so the view's
// item data and the list's nodes) stay where they are. A block of selected rows already at the
// top (bottom) stays. Returns the number of exchanges made.
int MoveSelectionUp(const std::vector<BackupCondition*>& items, std::vector<bool>& selected);
int MoveSelectionDown(const std::vector<BackupCondition*>& items, std::vector<bool>& selected);

// Exchanges every field of two records through a scratch record.
void ExchangeConditions(BackupCondition& a, BackupCondition& b);
