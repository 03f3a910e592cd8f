/*
 * Turns a copied condition around for a restore and clears each optional setting that was not
 * chosen.
 */
#include "run/RestoreOptions.h"

#include <utility>

void AdjustRestoreCopy(BackupCondition& copy, const RestoreOptions& options) {
    std::swap(copy.strFrom, copy.strTo);
    if (!options.bUseTarget) {
        copy.strTarget.clear();
    }
    if (!options.bUseExclude) {
        copy.strExclude.clear();
    }
    if (!options.bUseSync) {
        copy.bSync = 0;
    }
}
