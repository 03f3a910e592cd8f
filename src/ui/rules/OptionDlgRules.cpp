/*
 * Carries the options between the settings and the dialog's values, maps mode numbers to radio
 * buttons and back, and reads the number fields. A mode without a button gives id 0, and with no
 * button checked the old mode is handed back, so an OK does not disturb it. Applying the values
 * writes just the fields the dialog holds and leaves the other settings alone.
 */
#include "ui/rules/OptionDlgRules.h"

OptionDlgValues OptionDlgValuesFrom(const CSettings& settings) {
    OptionDlgValues values;
    values.bTrushSync = settings.bTrushSync;
    values.bTrushRenew = settings.bTrushRenew;
    values.bSyncWarn = settings.bSyncWarn;
    values.bSortNoGroup = settings.bSortNoGroup;
    values.bNoHideMain = settings.bNoHideMain;
    // Any non-zero mode collapses to 1 here, so a stored 2 comes back as 1 once the values are
    // applied.
    values.bShowOptionColumn = settings.nOptionMode != 0 ? 1 : 0;
    values.nDateMode = settings.nDateMode;
    values.bSizeChange = settings.bSizeChange;
    values.nSymlinkMode = settings.nSymlinkMode;
    values.bKeepVersions = settings.nKeepVersions != 0 ? 1 : 0;
    values.nVersionDays = settings.nVersionDays;
    values.nVersionCount = settings.nVersionCount;
    values.strVersionsFolder = settings.strVersionsFolder;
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
    settings.nKeepVersions = values.bKeepVersions != 0 ? 1 : 0;
    settings.nVersionDays = values.nVersionDays;
    settings.nVersionCount = values.nVersionCount;
    settings.strVersionsFolder = values.strVersionsFolder;
}

int DateModeRadioId(int nDateMode) {
    // The check also guards the array index below.
    if (nDateMode < 0 || nDateMode > 3) {
        return 0;
    }
    return kDateModeRadioIds[nDateMode];
}

// The loop does not stop at the first hit, so the last checked button wins: with 0 and 2 checked
// the result is 2.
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

bool VersionFieldsEnabled(int bKeepVersions) {
    return bKeepVersions != 0;
}

// Blanks are trimmed from both ends only, so " 30 " gives 30, while "3 0", "-5" and "+5" keep
// nOld.
int VersionNumberFromText(std::string_view text, int nOld) {
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    if (text.empty()) {
        return nOld;
    }
    int nValue = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return nOld;
        }
        nValue = nValue * 10 + (c - '0');
        // Testing after each digit keeps nValue at 99999 or less before the next multiplication,
        // so a long text cannot overflow int. Leading zeros do no harm: "000012" gives 12.
        if (nValue > kVersionNumberMax) {
            return nOld;
        }
    }
    return nValue;
}
