#include "app/RunnerTexts.h"

#include "model/Settings.h"

#include "../support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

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

// The stamps of a run that cannot be written are said with the file system's reason alone.
TEST(RunnerTextsTest, StampsNotWrittenSayWhy) {
    TempFolder temp;
    const std::string folder = temp.Path("folder.ini");
    std::filesystem::create_directory(folder);
    const SettingsResult stamps = SaveConditionStamps(folder, {});
    EXPECT_EQ(SettingsNotWrittenText(stamps.reason.Message()),
              "設定ファイルを書き込めませんでした: cannot read " + folder + ": " +
                  std::strerror(EISDIR));
}
