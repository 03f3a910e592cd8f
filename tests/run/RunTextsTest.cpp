/*
 * Checks the words shown for a run: its phases, its outcome, and the reasons why settings or a log
 * file failed. The status texts follow from plain flags and counts, the settings messages from
 * real failures in a temporary folder, and the log messages from results built by hand. Success
 * gives an empty text for both kinds of failure message.
 */
#include "run/RunTexts.h"
#include "platform/FsProbe.h"

#include "../support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

// The flag picks the sync phase or the update phase, for verifying and for processing alike.
TEST(RunTextsTest, StatusTexts) {
    EXPECT_EQ(VerifyStatusText(true), "同期データ検証中...");
    EXPECT_EQ(VerifyStatusText(false), "更新データ検証中...");
    EXPECT_EQ(ProcessStatusText(true), "同期データ削除中...");
    EXPECT_EQ(ProcessStatusText(false), "更新データコピー中...");
}

// Backup or restore shows only when the count is 0; with one error or more both kinds get the same
// text. The count is printed without digit grouping, as 12345 shows.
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

// What the window and quillfen-run say for each way the settings file can fail them: the
// headline, then the file system's reason after a line break.
TEST(RunTextsTest, EachSettingsProblemHasItsHeadlineAndTheReason) {
    TempFolder temp;
    const std::string folder = temp.Path("folder.ini");
    std::filesystem::create_directory(folder);
    const std::string fifo = temp.Path("fifo.ini");
    // If this failed, the path would be missing, which CheckSettingsFile reports as no problem,
    // and the "check" case would fail for the wrong reason.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string isFolder =
        std::string("cannot read ") + folder + ": " + std::strerror(EISDIR);
    CSettings settings;
    struct Case {
        const char* what;
        SettingsResult result;
        std::string text;
    };
    // Load and save meet the same folder and share its reason, so only the headline tells them
    // apart. The "memory" result carries no reason, and its text is the headline alone, without a
    // line break.
    const Case cases[] = {
        {"load", LoadSettings(folder, settings, 0, 0),
         "設定ファイルを読み込めませんでした。\n" + isFolder},
        {"check", CheckSettingsFile(fifo),
         "設定ファイルを読み込めませんでした。\ncannot read " + fifo +
             ": a FIFO, not a regular file"},
        {"save", SaveSettings(folder, settings),
         "設定ファイルを保存できませんでした。\n" + isFolder},
        {"memory", SettingsResult{SettingsProblem::NoMemory, {}}, "メモリ確保に失敗しました。"},
        {"fine", CheckSettingsFile(temp.Path("missing.ini")), ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SettingsProblemText(c.result), c.text) << c.what;
    }
}

// Why a run's log was not written, as both front ends print it after their headline.
TEST(RunTextsTest, EachRunLogFailureNamesItsCause) {
    // The path in a message comes from the FsResult, as the third member is empty in each failure.
    // A failed folder or write adds the system's reason, while NoFreeName names just the folder
    // and drops EEXIST. On success the text stays empty although a path is present.
    const struct {
        RunLogWritten written;
        std::string text;
    } cases[] = {
        {{RunLogFailure::None, FsResult::Success(), "/logs/a.log"}, ""},
        {{RunLogFailure::Folder, FsResult::Error(EACCES, "/logs"), {}},
         "フォルダを作成できません: /logs: " + SystemErrorText(EACCES)},
        {{RunLogFailure::Write, FsResult::Error(ENOSPC, "/logs/a.log"), {}},
         "/logs/a.log: " + std::string(std::strerror(ENOSPC))},
        {{RunLogFailure::NoFreeName, FsResult::Error(EEXIST, "/logs"), {}},
         "ログファイルに使える名前がありません: /logs"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RunLogFailureText(c.written), c.text);
    }
}
