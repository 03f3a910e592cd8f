#include "ui/rules/OptionDlgRules.h"

OptionDlgValues OptionDlgValuesFrom(const CSettings& settings) {
    OptionDlgValues values;
    values.bTrushSync = settings.bTrushSync;
    values.bTrushRenew = settings.bTrushRenew;
    values.bSyncWarn = settings.bSyncWarn;
    values.bSortNoGroup = settings.bSortNoGroup;
    values.bNoHideMain = settings.bNoHideMain;
    values.bShowOptionColumn = settings.nOptionMode != 0 ? 1 : 0;
    values.nDateMode = settings.nDateMode;
    values.bSizeChange = settings.bSizeChange;
    values.nSymlinkMode = settings.nSymlinkMode;
    return values;
}

void ApplyOptionDlgValues(const OptionDlgValues& values, CSettings& settings) {
    settings.bTrushSync = values.bTrushSync;
    settings.bTrushRenew = values.bTrushRenew;
    settings.bSyncWarn = values.bSyncWarn;
    settings.bSortNoGroup = values.bSortNoGroup;
    settings.bNoHideMain = values.bNoHideMain;
    settings.nOptionMode = values.bShowOptionColumn != 0 ? 1 : 0;
    settings.nDateMode = values.nDateMode;
    settings.bSizeChange = values.bSizeChange;
    settings.nSymlinkMode = values.nSymlinkMode;
}

int DateModeRadioId(int nDateMode) {
    if (nDateMode < 0 || nDateMode > 3) {
        return 0;
    }
    return kDateModeRadioIds[nDateMode];
}

int DateModeFromRadios(const bool (&checked)[4], int nDateMode) {
    for (int i = 0; i < 4; ++i) {
        if (checked[i]) {
            nDateMode = i;
        }
    }
    return nDateMode;
}

int SymlinkModeRadioId(int nSymlinkMode) {
    if (nSymlinkMode < 0 || nSymlinkMode > 2) {
        return 0;
    }
    return kSymlinkModeRadioIds[nSymlinkMode];
}

int SymlinkModeFromRadios(const bool (&checked)[3], int nSymlinkMode) {
    for (int i = 0; i < 3; ++i) {
        if (checked[i]) {
            nSymlinkMode = i;
        }
    }
    return nSymlinkMode;
}
