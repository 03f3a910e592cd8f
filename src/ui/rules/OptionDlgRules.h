#pragma once

#include "ui/rules/ControlIds.h"

#include "model/Settings.h"

#include <string>
#include <string_view>

// The option settings dialog's values and how they map onto the program's options. The
// dialog itself only moves these values into and out of its controls.
struct OptionDlgValues {
    int bTrushSync = 0;
    int bTrushRenew = 0;
    int bSyncWarn = 0;
    int bSortNoGroup = 0;
    int bNoHideMain = 0;
    int bShowOptionColumn = 0;
    int nDateMode = 0;
    int bSizeChange = 0;
    int nSymlinkMode = 0;
    int bKeepVersions = 0;
    int nVersionDays = 30;
    int nVersionCount = 0;
    std::string strVersionsFolder;
};

// The date radio buttons, in the order the dialog looks at them; index = date mode.
inline constexpr int kDateModeRadioIds[4] = {IDC_DATE_LEFT, IDC_DATE_RIGHT, IDC_DATE_COLUMN,
                                             IDC_DATE_HIDDEN};

// The values the dialog opens with. The option column shows for any non-zero stored mode.
OptionDlgValues OptionDlgValuesFrom(const CSettings& settings);

// Stores confirmed values; the option mode becomes 0 or 1.
void ApplyOptionDlgValues(const OptionDlgValues& values, CSettings& settings);

// The radio button to select for a date mode, or 0 for a mode outside 0 to 3 (none selected).
int DateModeRadioId(int nDateMode);

// The date mode after OK: each selected button, in order, sets its mode; with none selected
// the mode keeps its value, so a stored mode of 7 survives an OK without a choice.
int DateModeFromRadios(const bool (&checked)[4], int nDateMode);

// The symbolic link radio buttons; index = nSymlinkMode (0 keep, 1 follow, 2 leave out).
inline constexpr int kSymlinkModeRadioIds[3] = {IDC_SYMLINK_KEEP, IDC_SYMLINK_FOLLOW,
                                                IDC_SYMLINK_SKIP};

// The button to select for a symbolic link mode, or 0 for a mode outside 0 to 2; after OK the
// selected button's mode, or the mode as it was with none selected (as for the date).
int SymlinkModeRadioId(int nSymlinkMode);
int SymlinkModeFromRadios(const bool (&checked)[3], int nSymlinkMode);

// The fields of the versions group, usable only while versions are kept.
inline constexpr int kVersionFieldIds[3] = {IDC_VERSION_DAYS, IDC_VERSION_COUNT,
                                            IDC_VERSIONS_FOLDER};
bool VersionFieldsEnabled(int bKeepVersions);

// The number a days or count field holds: decimal digits (blanks around them allowed) up to
// kVersionNumberMax; anything else keeps nOld, so a cleared field changes nothing.
inline constexpr int kVersionNumberMax = 99999;
int VersionNumberFromText(std::string_view text, int nOld);
