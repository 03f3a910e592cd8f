#include "app/RunnerTexts.h"

#include "../support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

// quillfen-run's words for each way the settings file can fail it: the headline, then the file
// system's reason after a line break (printed as two lines).
TEST(RunnerTextsTest, EachSettingsProblemHasItsHeadlineAndTheReason) {
    TempFolder temp;
    const std::string folder = temp.Path("folder.ini");
    std::filesystem::create_directory(folder);
    const std::string fifo = temp.Path("fifo.ini");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string isFolder =
        std::string("cannot read ") + folder + ": " + std::strerror(EISDIR);
    CSettings settings;
    struct Case {
        const char* what;
        SettingsResult result;
        std::string text;
    };
    const Case cases[] = {
        {"load", LoadSettings(folder, settings, 0, 0),
         "設定ファイルを読み込めませんでした。\n" + isFolder},
        {"check", CheckSettingsFile(fifo),
         "設定ファイルを読み込めませんでした。\ncannot read " + fifo +
             ": a FIFO, not a regular file"},
        {"memory", SettingsResult{SettingsProblem::NoMemory, {}}, "メモリ確保に失敗しました。"},
        {"fine", CheckSettingsFile(temp.Path("missing.ini")), ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SettingsFailureText(c.result), c.text) << c.what;
    }
    // The stamps of a run that cannot be written say the file system's reason alone.
    const SettingsResult stamps = SaveConditionStamps(folder, {});
    EXPECT_EQ(SettingsNotWrittenText(stamps.reason.Message()),
              "設定ファイルを書き込めませんでした: " + isFolder);
}

// A lock file that cannot be used is named with what kept it from use.
TEST(RunnerTextsTest, EachLockProblemIsSaid) {
    TempFolder temp;
    TempFolder::WriteText(temp.Path("precious.txt"), "keep me\n");
    ASSERT_EQ(link(temp.Path("precious.txt").c_str(), temp.Path("hard.lock").c_str()), 0);
    ASSERT_EQ(mkfifo(temp.Path("fifo.lock").c_str(), 0600), 0);
    struct Case {
        std::string strPath;
        std::string reason;
    };
    const Case cases[] = {
        {temp.Path("hard.lock"),
         "ハードリンクで別の名前を持つファイルのため、ロックファイルとして使えません"},
        {temp.Path("fifo.lock"), "通常のファイルではないため、ロックファイルとして使えません"},
        {temp.Path("missing/x.lock"), std::strerror(ENOENT)},
    };
    for (const Case& c : cases) {
        CInstanceLock lock(c.strPath);
        EXPECT_FALSE(lock.Acquire(CInstanceLock::Kind::Runner)) << c.strPath;
        EXPECT_EQ(LockNotOpenedText(lock.GetError()),
                  "ロックファイルを開けませんでした: " + c.strPath + ": " + c.reason);
    }
}
