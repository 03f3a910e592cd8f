#pragma once

#include "model/BackupCondition.h"

#include <cstdint>

// The choices of a restore, from the window's restore dialog or quillfen-run's options.
struct RestoreOptions {
    int bUseTarget = 0;
    int bUseExclude = 0;
    int bUseSync = 0;
    // The backup as it was at this time (seconds since 1970), from its versions; -1 the
    // latest backup.
    std::int64_t tmAsOf = -1;
};

// Turns a run copy into its restore: source and destination exchanged; the patterns and the
// synchronisation stay only when chosen (a choice never adds what the condition lacks).
void AdjustRestoreCopy(BackupCondition& copy, const RestoreOptions& options);
