/*
 * Checks how a copy of a backup record is turned into its restore: source and destination change
 * places, and the two filters and the sync flag survive only if chosen. The other fields set here
 * pass through untouched.
 */
#include "run/RestoreOptions.h"

#include <gtest/gtest.h>

TEST(RestoreOptionsTest, RestoreCopyExchangesFoldersAndKeepsOnlyChosenSettings) {
    BackupCondition original;
    original.strName = "写真";
    original.tmLast = 1234567890123;
    original.strFrom = "/home/a/src";
    original.strTo = "/media/b/dst";
    original.strTarget = "*.jpg";
    original.strExclude = "*.tmp";
    original.bSync = 1;
    original.bSubFolder = 1;
    original.nGroup = 3;

    // The options stand in the order target filter, exclude filter, sync. A filter not chosen
    // becomes empty, and sync becomes 0.
    const struct {
        RestoreOptions options;
        const char* strTarget;
        const char* strExclude;
        int bSync;
    } cases[] = {
        {{0, 0, 0}, "", "", 0}, {{1, 0, 0}, "*.jpg", "", 0},      {{0, 1, 0}, "", "*.tmp", 0},
        {{0, 0, 1}, "", "", 1}, {{1, 1, 1}, "*.jpg", "*.tmp", 1},
    };
    for (const auto& c : cases) {
        // Each case needs a fresh copy, because the adjustment changes it in place and a second
        // exchange would put the folders back.
        BackupCondition copy;
        copy.CopyFrom(original);
        AdjustRestoreCopy(copy, c.options);
        EXPECT_EQ(copy.strFrom, "/media/b/dst");
        EXPECT_EQ(copy.strTo, "/home/a/src");
        EXPECT_EQ(copy.strTarget, c.strTarget);
        EXPECT_EQ(copy.strExclude, c.strExclude);
        EXPECT_EQ(copy.bSync, c.bSync);
        EXPECT_EQ(copy.bSubFolder, 1);
        EXPECT_EQ(copy.strName, "写真");
        EXPECT_EQ(copy.tmLast, 1234567890123);
        EXPECT_EQ(copy.nGroup, 3);
    }
}

// Sync holds only if the record had it and the option is set, so choosing it with bSync 0 leaves
// 0.
TEST(RestoreOptionsTest, ChoosingSyncNeverAddsIt) {
    BackupCondition copy;
    copy.strFrom = "/a";
    copy.strTo = "/b";
    copy.bSync = 0;
    AdjustRestoreCopy(copy, {1, 1, 1});
    EXPECT_EQ(copy.bSync, 0);
}
