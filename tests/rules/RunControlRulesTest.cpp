#include "ui/rules/RunControlRules.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

TEST(RunControlRulesTest, StatusTexts) {
    EXPECT_EQ(VerifyStatusText(true), "同期データ検証中...");
    EXPECT_EQ(VerifyStatusText(false), "更新データ検証中...");
    EXPECT_EQ(ProcessStatusText(true), "同期データ削除中...");
    EXPECT_EQ(ProcessStatusText(false), "更新データコピー中...");
}

TEST(RunControlRulesTest, DoneTextPutsErrorsBeforeTheKindOfRun) {
    const struct {
        int nErrorCount;
        bool bRestore;
        const char* text;
    } cases[] = {
        {0, false, "バックアップ成功"},        {0, true, "復元成功"},
        {3, false, "終了(エラー: 3)"},         {1, true, "終了(エラー: 1)"},
        {12345, false, "終了(エラー: 12345)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DoneStatusText(c.nErrorCount, c.bRestore), c.text);
    }
}

TEST(RunControlRulesTest, RestoreCopyExchangesFoldersAndKeepsOnlyChosenSettings) {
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

TEST(RunControlRulesTest, ChoosingSyncNeverAddsIt) {
    BackupCondition copy;
    copy.strFrom = "/a";
    copy.strTo = "/b";
    copy.bSync = 0;
    AdjustRestoreCopy(copy, {1, 1, 1});
    EXPECT_EQ(copy.bSync, 0);
}

TEST(RunControlRulesTest, ProgressFitsTheBarBeyondTwoTebibytes) {
    const struct {
        std::int64_t nRange;
        std::int64_t nProgress;
        int nMax;
        int nValue;
    } cases[] = {
        {0, 0, 0, 0},
        {1000, 500, 1000, 500},
        {1000, 1008, 1000, 1000}, // a created destination root adds 8 beyond the range
        {1000, -5, 1000, 0},
        {INT_MAX, INT_MAX, INT_MAX, INT_MAX},
        {std::int64_t{INT_MAX} + 1, std::int64_t{INT_MAX} + 1, 1 << 30, 1 << 30},
        {std::int64_t{1} << 40, std::int64_t{1} << 39, 1 << 30, 1 << 29},
    };
    for (const auto& c : cases) {
        const ProgressScale scale = ScaleProgressRange(c.nRange);
        EXPECT_EQ(scale.nMax, c.nMax) << c.nRange;
        EXPECT_EQ(ScaleProgressValue(scale, c.nProgress), c.nValue) << c.nRange;
    }
}
