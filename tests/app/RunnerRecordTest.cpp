/*
 * Checks, through direct calls and without starting a runner or a session bus, whether a finished
 * run is notified and what the notification says. The exit code and the notify mode decide the
 * first; the body is built from the result text, one line per condition and the log path. A run
 * that never got as far as its conditions is described by its parsed selection instead.
 */
#include "app/RunnerRecord.h"

#include "app/RunnerOutput.h"

#include <gtest/gtest.h>

namespace {

TEST(RunnerRecordTest, OnlyWhatNeedsTheUserIsNotifiedByDefault) {
    struct Case {
        int nExit;
        bool bNever;
        // An abort stays silent in this mode although its exit code is not that of a success.
        bool bErrors;
        bool bAlways;
    } cases[] = {
        {EXIT_DONE, false, false, true},    {EXIT_ERRORS, false, true, true},
        {EXIT_USAGE, false, true, true}, // the settings file or a name not found
        {EXIT_ABORTED, false, false, true}, {EXIT_IN_USE, false, true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShouldNotify(NotifyMode::Never, c.nExit), c.bNever) << c.nExit;
        EXPECT_EQ(ShouldNotify(NotifyMode::Errors, c.nExit), c.bErrors) << c.nExit;
        EXPECT_EQ(ShouldNotify(NotifyMode::Always, c.nExit), c.bAlways) << c.nExit;
    }
}

TEST(RunnerRecordTest, TheBodyNamesTheConditionsConcernedAndTheLog) {
    const std::vector<std::string> conditions = {"写真 - 成功", "文書 - エラー: 2",
                                                 "音楽 - エラー: 1 (バックアップ先のドライブが"
                                                 "見つかりません: /media/usb)"};
    // With the flag true the successful condition is left out, so two of the three lines remain.
    EXPECT_EQ(RunNotificationBody("終了(エラー: 3)", conditions, true, "/l/a.log"),
              "quillfen-run: 終了(エラー: 3)\n"
              "文書 - エラー: 2\n"
              "音楽 - エラー: 1 (バックアップ先のドライブが見つかりません: /media/usb)\n"
              "ログ: /l/a.log");
    // With the flag false the success is listed, and an empty log path drops the log line together
    // with its line break.
    EXPECT_EQ(RunNotificationBody("バックアップ成功", {"写真 - 成功"}, false, ""),
              "quillfen-run: バックアップ成功\n写真 - 成功");

    // Five at most, and how many more; a name cannot break a line.
    std::vector<std::string> many;
    for (int i = 0; i < 8; ++i) {
        many.push_back("条件" + std::to_string(i) + (i == 0 ? "\n偽の行" : "") + " - エラー: 1");
    }
    // Of the eight failures 0 to 4 are printed and 8 - 5 = 3 are counted. The real newline in the
    // first name comes out as a backslash and an n.
    EXPECT_EQ(RunNotificationBody("終了(エラー: 8)", many, true, "/l/b.log"),
              "quillfen-run: 終了(エラー: 8)\n"
              "条件0\\n偽の行 - エラー: 1\n条件1 - エラー: 1\n条件2 - エラー: 1\n"
              "条件3 - エラー: 1\n条件4 - エラー: 1\n"
              "ほか 3 件\n"
              "ログ: /l/b.log");
}

TEST(RunnerRecordTest, ARunThatCouldNotStartNamesWhatItWasAskedFor) {
    // One object serves all three parses, so a selection left over from an earlier case could show
    // in the next text.
    RunnerOptions options;
    std::string error;
    struct Case {
        std::vector<std::string> args;
        const char* expected;
    } cases[] = {
        {{"--all"}, "すべての条件"},
        {{"--group", "日次"}, "グループ: 日次"},
        {{"文書", "写真"}, "条件: 文書, 写真"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(ParseRunnerOptions(c.args, options, error)) << error;
        EXPECT_EQ(SelectionText(options), c.expected);
    }
}

} // namespace
