/*
 * Compares the complete text of a run's log with the record it is formatted from: a header of
 * times, settings and outcome, then the errors, then the tree. Parts with nothing to say are left
 * out, and a size limit shortens a long tree. The times are printed in local time, so the tests
 * run under a fixed zone.
 */
#include "run/RunLogText.h"

#include "../support/TimeZone.h"

#include <gtest/gtest.h>

namespace {

class RunLogTextTest : public ::testing::Test {
protected:
    // POSIX zone strings count westward, so "JST-9" is nine hours ahead of UTC and prints as
    // +0900. Without it the expected times would depend on the machine.
    CScopedTimeZone tz{"JST-9"};
};

TEST_F(RunLogTextTest, TheFileSaysWhenWhatWithWhichSettingsAndHowItEnded) {
    RunLogRecord record;
    record.strProgram = "quillfen-run";
    record.tmStart = 1797733800; // 2026-12-20 11:30:00 in Tokyo
    // 72 seconds after the start, hence 11:31:12.
    record.tmEnd = 1797733872;
    record.strSettingsPath = "/home/u/.config/quillfen/Quillfen.ini";
    // The tab here and the line break in the error below come out as the two characters \t and \n,
    // which keeps each entry on one line. Line breaks in the tree stay as they are.
    record.listArgument = {"--quiet", "--group", "日次\t夜"};
    record.strStatus = "終了(エラー: 1)";
    record.nExit = 1;
    record.listError = {"/home/u/文書/a\nb: Permission denied"};
    record.strTree = "文書 - エラー: 1\n  バックアップしたファイル: 1\n";
    EXPECT_EQ(FormatRunLog(record), std::string("quillfen-run ") + QUILLFEN_VERSION +
                                        "\n"
                                        "開始: 2026-12-20 11:30:00 +0900\n"
                                        "終了: 2026-12-20 11:31:12 +0900\n"
                                        "設定ファイル: /home/u/.config/quillfen/Quillfen.ini\n"
                                        "コマンドライン: --quiet --group 日次\\t夜\n"
                                        "結果: 終了(エラー: 1)\n"
                                        "終了コード: 1\n"
                                        "\n"
                                        "エラー:\n"
                                        "  /home/u/文書/a\\nb: Permission denied\n"
                                        "\n"
                                        "文書 - エラー: 1\n"
                                        "  バックアップしたファイル: 1\n");

    // The window's run: no command line, no errors.
    RunLogRecord window;
    window.strProgram = "quillfen";
    window.tmStart = window.tmEnd = 1797733800;
    window.strSettingsPath = "/s.ini";
    window.strStatus = "バックアップ成功";
    // This tree lacks its final line break and the text still ends with one; the tree above has
    // one and gets no second.
    window.strTree = "文書 - 成功";
    EXPECT_EQ(FormatRunLog(window), std::string("quillfen ") + QUILLFEN_VERSION +
                                        "\n"
                                        "開始: 2026-12-20 11:30:00 +0900\n"
                                        "終了: 2026-12-20 11:30:00 +0900\n"
                                        "設定ファイル: /s.ini\n"
                                        "結果: バックアップ成功\n"
                                        "終了コード: 0\n"
                                        "\n"
                                        "文書 - 成功\n");
}

TEST_F(RunLogTextTest, AHugeLogIsCutAtALineAndSaysSo) {
    RunLogRecord record;
    record.strProgram = "quillfen-run";
    for (int i = 0; i < 10000; ++i) {
        // The 10000 lines add up to 148890 bytes, far more than the 4096 allowed below, yet within
        // the default limit used in the last check.
        record.strTree += "  file" + std::to_string(i) + ".txt\n";
    }
    const std::size_t nMax = 4096;
    const std::string text = FormatRunLog(record, nMax);
    // The limit covers the closing note too, so room for it has to come out of the tree.
    EXPECT_LE(text.size(), nMax);
    const std::size_t note = text.rfind("(ログが長すぎるため、残りの ");
    // Must hold before note - 1 is used as an index.
    ASSERT_NE(note, std::string::npos) << text;
    EXPECT_EQ(text[note - 1], '\n') << "cut at a line's end";
    EXPECT_TRUE(text.ends_with(" 行を省略しました)\n")) << text;
    EXPECT_EQ(FormatRunLog(record).find("省略"), std::string::npos) << "well below the limit";
}

} // namespace
