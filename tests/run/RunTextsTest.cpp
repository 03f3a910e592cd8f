#include "run/RunTexts.h"

#include <gtest/gtest.h>

TEST(RunTextsTest, StatusTexts) {
    EXPECT_EQ(VerifyStatusText(true), "同期データ検証中...");
    EXPECT_EQ(VerifyStatusText(false), "更新データ検証中...");
    EXPECT_EQ(ProcessStatusText(true), "同期データ削除中...");
    EXPECT_EQ(ProcessStatusText(false), "更新データコピー中...");
}

TEST(RunTextsTest, DoneTextPutsErrorsBeforeTheKindOfRun) {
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
