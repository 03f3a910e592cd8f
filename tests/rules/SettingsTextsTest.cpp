/*
 * Provokes real failures of the settings functions on a temporary folder and compares the message
 * built from each result. A directory and a FIFO stand where a regular file is expected, so the
 * reasons come from the file system itself.
 */
#include "ui/rules/SettingsTexts.h"

#include "../support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

// The window's words for each way the settings file can fail it: the headline, then the file
// system's reason on a line of its own.
TEST(SettingsTextsTest, EachProblemHasItsHeadlineAndTheReason) {
    TempFolder temp;
    const std::string folder = temp.Path("folder.ini");
    std::filesystem::create_directory(folder);
    const std::string fifo = temp.Path("fifo.ini");
    // Must succeed before going on: a missing path counts as fine, so without the FIFO the "check"
    // case would get an empty text.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string isFolder =
        std::string("cannot read ") + folder + ": " + std::strerror(EISDIR);
    CSettings settings;
    struct Case {
        const char* what;
        SettingsResult result;
        std::string text;
    };
    // The calls run here, while the array is filled; the loop only compares texts. Saving onto a
    // folder also gives the "cannot read" reason, under the headline for saving.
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
