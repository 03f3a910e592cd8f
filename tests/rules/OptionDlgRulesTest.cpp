/*
 * Checks the way of the options from the settings into the dialog and back. OptionDlgValuesFrom
 * makes the dialog's values, ApplyOptionDlgValues writes them to a settings object, and small
 * functions turn a stored mode into a radio button id and the buttons back into a mode. A date or
 * symbolic link mode without a button selects none and is kept, so an OK without a choice does not
 * change it. The option mode and the version switch, in contrast, are reduced to 0 or 1.
 */
#include "ui/rules/OptionDlgRules.h"

#include <gtest/gtest.h>

TEST(OptionDlgRulesTest, OpensWithTheStoredOptions) {
    CSettings settings;
    settings.bTrushSync = 1;
    settings.bTrushRenew = 0;
    settings.bSyncWarn = 1;
    settings.bSortNoGroup = 1;
    settings.bNoHideMain = 0;
    settings.nDateMode = 2;
    const struct {
        int nOptionMode;
        int bShowOptionColumn;
    } cases[] = {{0, 0}, {1, 1}, {2, 1}, {-1, 1}};
    // Any mode but 0 shows the option column, -1 included. The other fields are checked in each
    // round to show that they do not depend on it.
    for (const auto& c : cases) {
        settings.nOptionMode = c.nOptionMode;
        const OptionDlgValues values = OptionDlgValuesFrom(settings);
        EXPECT_EQ(values.bShowOptionColumn, c.bShowOptionColumn) << c.nOptionMode;
        EXPECT_EQ(values.bTrushSync, 1);
        EXPECT_EQ(values.bTrushRenew, 0);
        EXPECT_EQ(values.bSyncWarn, 1);
        EXPECT_EQ(values.bSortNoGroup, 1);
        EXPECT_EQ(values.bNoHideMain, 0);
        EXPECT_EQ(values.nDateMode, 2);
    }
}

TEST(OptionDlgRulesTest, ApplyReducesTheOptionModeToZeroOrOne) {
    CSettings settings;
    settings.nOptionMode = 2;
    OptionDlgValues values = OptionDlgValuesFrom(settings);
    values.bTrushRenew = 1;
    // 7 belongs to no radio button and still has to reach the settings, while the option mode 2
    // comes back as 1, since the dialog holds only a yes or no for it.
    values.nDateMode = 7;
    ApplyOptionDlgValues(values, settings);
    EXPECT_EQ(settings.nOptionMode, 1);
    EXPECT_EQ(settings.bTrushRenew, 1);
    EXPECT_EQ(settings.nDateMode, 7);

    // The same values are applied a second time with the box cleared, so the 1 just stored has to
    // turn into 0.
    values.bShowOptionColumn = 0;
    ApplyOptionDlgValues(values, settings);
    EXPECT_EQ(settings.nOptionMode, 0);
}

TEST(OptionDlgRulesTest, SizeOptionGoesBothWays) {
    CSettings settings;
    EXPECT_EQ(OptionDlgValuesFrom(settings).bSizeChange, 0);
    settings.bSizeChange = 1;
    OptionDlgValues values = OptionDlgValuesFrom(settings);
    EXPECT_EQ(values.bSizeChange, 1);
    // Cleared in the dialog's values while the settings still hold 1, so the final 0 can only come
    // from applying them.
    values.bSizeChange = 0;
    ApplyOptionDlgValues(values, settings);
    EXPECT_EQ(settings.bSizeChange, 0);
}

TEST(OptionDlgRulesTest, DateModeSelectsItsRadioButtonOrNone) {
    // The ids have gaps, 1043 being followed by 1045 and 1048, so they cannot be counted up from
    // the mode. 0 stands for no button.
    const struct {
        int nDateMode;
        int nId;
    } cases[] = {{0, 1042}, {1, 1043}, {2, 1045}, {3, 1048}, {4, 0}, {7, 0}, {-1, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(DateModeRadioId(c.nDateMode), c.nId) << c.nDateMode;
    }
}

TEST(OptionDlgRulesTest, NoSelectedRadioButtonKeepsTheMode) {
    // One flag per button in the order of the modes: the index of the set flag is the mode, and
    // the second argument comes back if none is set.
    const bool none[4] = {false, false, false, false};
    EXPECT_EQ(DateModeFromRadios(none, 7), 7);
    EXPECT_EQ(DateModeFromRadios(none, 1), 1);
    const bool third[4] = {false, false, true, false};
    EXPECT_EQ(DateModeFromRadios(third, 7), 2);
    const bool first[4] = {true, false, false, false};
    EXPECT_EQ(DateModeFromRadios(first, 3), 0);
}

// The symbolic link mode goes into the dialog and back as stored; a mode outside 0 to 2
// selects no button and survives an OK without a choice.
TEST(OptionDlgRulesTest, SymlinkModeGoesInAndOutAsStored) {
    for (const int nMode : {0, 1, 2, 9}) {
        CSettings settings;
        settings.nSymlinkMode = nMode;
        OptionDlgValues values = OptionDlgValuesFrom(settings);
        EXPECT_EQ(values.nSymlinkMode, nMode);
        // Another settings object takes the values, so the mode must have travelled through them
        // and not just remained where it was read.
        CSettings applied;
        ApplyOptionDlgValues(values, applied);
        EXPECT_EQ(applied.nSymlinkMode, nMode);
    }
    const struct {
        int nMode;
        int nId;
    } cases[] = {{0, 1052}, {1, 1053}, {2, 1054}, {3, 0}, {-1, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(SymlinkModeRadioId(c.nMode), c.nId) << c.nMode;
    }
    const bool none[3] = {false, false, false};
    const bool skip[3] = {false, false, true};
    // 9 has no button and comes back as the old mode; with the third button set, the old 0 gives
    // way to 2.
    EXPECT_EQ(SymlinkModeFromRadios(none, 9), 9);
    EXPECT_EQ(SymlinkModeFromRadios(skip, 0), 2);
}

TEST(OptionDlgRulesTest, VersionOptionsGoBothWays) {
    CSettings settings;
    OptionDlgValues values = OptionDlgValuesFrom(settings);
    // These come from an untouched settings object, so a changed default there needs a change here
    // too.
    EXPECT_EQ(values.bKeepVersions, 0);
    EXPECT_EQ(values.nVersionDays, 30);
    EXPECT_EQ(values.nVersionCount, 0);
    EXPECT_EQ(values.strVersionsFolder, "");
    settings.nKeepVersions = 2; // any non-zero stored value keeps versions
    settings.nVersionDays = 0;
    settings.nVersionCount = 5;
    settings.strVersionsFolder = "/media/usb/versions";
    values = OptionDlgValuesFrom(settings);
    EXPECT_EQ(values.bKeepVersions, 1);
    // The numbers pass through as stored, a 0 for the days included; only the switch above is
    // reduced, from 2 to 1.
    EXPECT_EQ(values.nVersionDays, 0);
    EXPECT_EQ(values.nVersionCount, 5);
    EXPECT_EQ(values.strVersionsFolder, "/media/usb/versions");
    values.bKeepVersions = 0;
    values.nVersionDays = 7;
    values.nVersionCount = 0;
    values.strVersionsFolder.clear();
    // Writes back all four version fields; the emptied folder replaces the stored path and is not
    // taken as unchanged.
    ApplyOptionDlgValues(values, settings);
    EXPECT_EQ(settings.nKeepVersions, 0);
    EXPECT_EQ(settings.nVersionDays, 7);
    EXPECT_EQ(settings.nVersionCount, 0);
    EXPECT_EQ(settings.strVersionsFolder, "");
}

// The box counts as a truth value, so 2 enables the fields just as 1 does.
TEST(OptionDlgRulesTest, VersionFieldsFollowTheCheckBox) {
    EXPECT_FALSE(VersionFieldsEnabled(0));
    EXPECT_TRUE(VersionFieldsEnabled(1));
    EXPECT_TRUE(VersionFieldsEnabled(2));
}

TEST(OptionDlgRulesTest, VersionNumberTakesDigitsOnly) {
    // Spaces around the number and a tab before it are skipped, and leading zeros are allowed, so
    // 007 gives 7. The largest number taken here is 99999; 100000, a sign, a point, a letter or a
    // text without digits gives the old value back. The 20-digit text exceeds 64 bits and has to
    // be refused, not wrapped round to some smaller number.
    const struct {
        const char* text;
        int nResult; // with 42 as the old value
    } cases[] = {
        {"0", 0},       {"7", 7},
        {" 30 ", 30},   {"99999", 99999},
        {"100000", 42}, {"", 42},
        {"  ", 42},     {"-1", 42},
        {"1.5", 42},    {"abc", 42},
        {"12a", 42},    {"007", 7},
        {"\t3", 3},     {"99999999999999999999", 42},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VersionNumberFromText(c.text, 42), c.nResult) << '"' << c.text << '"';
    }
}
