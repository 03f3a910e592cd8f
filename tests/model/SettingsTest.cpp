/*
 * Checks how the program's settings and its backup conditions travel to and from an INI file. Most
 * tests write a file or fill a CSettings object, call LoadSettings or SaveSettings, and compare
 * the fields or the text that comes out. A later group lets two parties share one file: one object
 * plays the open window, another a scheduled run that stamps times through SaveConditionStamps,
 * and the identity a condition got on loading ties the two together. The others cover failures and
 * oversized counts, two of them in a child process so that a changed user or memory limit does not
 * reach the test runner.
 */
#include "model/Settings.h"

#include "model/IniFile.h"

#include "../support/Sanitizers.h"
#include "../support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>

namespace {

// These two go to LoadSettings as its last arguments and come back as nMainRight and nMainBottom
// when the file has no such keys. They differ, so an exchange of the two would show.
constexpr int kTemplateRight = 640;
constexpr int kTemplateBottom = 480;

// A file as the program writes it, every section in its write order.
const std::string kRealisticFile = "[Option]\n"
                                   "bTrushSync=1\n"
                                   "bTrushRenew=0\n"
                                   "nKeepVersions=0\n"
                                   "nVersionDays=30\n"
                                   "nVersionCount=0\n"
                                   "bSyncWarn=0\n"
                                   "bSortNoGroup=1\n"
                                   "bNoHideMain=0\n"
                                   "nOptionMode=1\n"
                                   "nDateMode=2\n"
                                   "nThreads=4\n"
                                   "bSizeChange=1\n"
                                   "nSymlinkMode=1\n"
                                   "strVersionsFolder=\n"
                                   "[Window]\n"
                                   "nMainLeft=10\n"
                                   "nMainTop=20\n"
                                   "nMainRight=650\n"
                                   "nMainBottom=500\n"
                                   "nNameCol=180\n"
                                   "nFolderCol=350\n"
                                   "nOptionCol=40\n"
                                   "nDateCol=90\n"
                                   "nSetLeft=110\n"
                                   "nSetTop=120\n"
                                   "bTopMost=0\n"
                                   "[Group]\n"
                                   "nGroup=2\n"
                                   "strGroup1=仕事\n"
                                   "strGroup2=Photos\n"
                                   "[History]\n"
                                   "nTo=2\n"
                                   "strTo0=/mnt/backup\n"
                                   "strTo1=C:\\Backup\\\n"
                                   "nTarget=1\n"
                                   "strTarget0=*.txt;*.doc\n"
                                   "nExclude=0\n"
                                   "[Data]\n"
                                   "nData=2\n"
                                   "[Data000]\n"
                                   "strName=文書\n"
                                   "tmLast=1700000000\n"
                                   "strFrom=/home/user/文書\n"
                                   "strTo=/mnt/backup/文書\n"
                                   "strTarget=\n"
                                   "strExclude=*.tmp\n"
                                   "bSync=1\n"
                                   "bSubFolder=1\n"
                                   "nGroup=1\n"
                                   "[Data001]\n"
                                   "strName=Photos \"2024\"\n"
                                   "tmLast=0\n"
                                   "strFrom=/home/user/Pictures\n"
                                   "strTo=/media/usb/Pictures\n"
                                   "strTarget=*.jpg\n"
                                   "strExclude=\n"
                                   "bSync=0\n"
                                   "bSubFolder=1\n"
                                   "nGroup=2\n";

std::unique_ptr<BackupCondition> Condition(const std::string& name, std::int64_t tmLast = 0) {
    // The other fields keep the defaults of BackupCondition. The record is a unique_ptr because
    // AddTail takes it over from the caller.
    auto record = std::make_unique<BackupCondition>();
    record->strName = name;
    record->tmLast = tmLast;
    return record;
}

// Loads text as a settings file.
void LoadText(const TempFolder& temp, const std::string& text, CSettings& settings) {
    const std::string path = temp.Path("load.ini");
    TempFolder::WriteText(path, text);
    // A fatal failure here leaves only this helper; the calling test goes on with what the object
    // then holds.
    ASSERT_TRUE(LoadSettings(path, settings, kTemplateRight, kTemplateBottom));
}

std::string SaveText(const TempFolder& temp, const CSettings& settings,
                     const std::string& existing = "") {
    const std::string path = temp.Path("save.ini");
    // A save keeps keys it finds in the file, so the text of an earlier call in the same test must
    // go first. With an empty "existing" the save starts without a file.
    std::filesystem::remove(path);
    if (!existing.empty()) {
        TempFolder::WriteText(path, existing);
    }
    const SettingsResult saved = SaveSettings(path, settings);
    EXPECT_TRUE(saved.Ok()) << saved.reason.Message();
    return TempFolder::ReadText(path);
}

} // namespace

TEST(SettingsTest, ConstructorSetsHistoryMaximaAndTheAllGroup) {
    const CSettings settings;
    EXPECT_EQ(settings.histTo.GetMaxCount(), 8);
    EXPECT_EQ(settings.histTarget.GetMaxCount(), 8);
    EXPECT_EQ(settings.histExclude.GetMaxCount(), 8);
    // The built-in group takes index 0 before anything is loaded, which is why the file's names
    // start at strGroup1.
    ASSERT_EQ(settings.listGroup.size(), 1u);
    EXPECT_EQ(settings.listGroup[0], "(すべて)");
}

TEST(SettingsTest, WithoutAFileEveryKeyTakesItsDefault) {
    TempFolder temp;
    CSettings settings;
    // No file stands at this path, yet the load reports success and fills in the defaults.
    ASSERT_TRUE(LoadSettings(temp.Path("Quillfen.ini"), settings, kTemplateRight, kTemplateBottom));
    EXPECT_EQ(settings.bTrushSync, 0);
    EXPECT_EQ(settings.bTrushRenew, 0);
    EXPECT_EQ(settings.bSyncWarn, 1);
    EXPECT_EQ(settings.bSortNoGroup, 0);
    EXPECT_EQ(settings.bNoHideMain, 0);
    EXPECT_EQ(settings.nOptionMode, 0);
    EXPECT_EQ(settings.nDateMode, 0);
    EXPECT_EQ(settings.nThreads, 0);     // one thread per core
    EXPECT_EQ(settings.bSizeChange, 0);  // the times alone decide
    EXPECT_EQ(settings.nSymlinkMode, 0); // links stay links where the destination holds them
    EXPECT_EQ(settings.nMainLeft, 0);
    EXPECT_EQ(settings.nMainTop, 0);
    // Right and bottom have no fixed default; they are the two values handed to LoadSettings.
    EXPECT_EQ(settings.nMainRight, kTemplateRight);
    EXPECT_EQ(settings.nMainBottom, kTemplateBottom);
    EXPECT_EQ(settings.nNameCol, 200);
    EXPECT_EQ(settings.nFolderCol, 400);
    EXPECT_EQ(settings.nOptionCol, 36);
    EXPECT_EQ(settings.nDateCol, 100);
    EXPECT_EQ(settings.nSetLeft, 100);
    EXPECT_EQ(settings.nSetTop, 100);
    EXPECT_EQ(settings.bTopMost, 1);
    EXPECT_EQ(settings.listGroup, std::vector<std::string>{"(すべて)"});
    EXPECT_EQ(settings.histTo.GetSize(), 0);
    EXPECT_EQ(settings.histTarget.GetSize(), 0);
    EXPECT_EQ(settings.histExclude.GetSize(), 0);
    EXPECT_EQ(settings.listCondition.GetCount(), 0u);
    // Loading only reads: it must not leave a file behind.
    EXPECT_FALSE(std::filesystem::exists(temp.Path("Quillfen.ini")));
}

TEST(SettingsTest, LoadsARealisticFile) {
    TempFolder temp;
    CSettings settings;
    LoadText(temp, kRealisticFile, settings);
    EXPECT_EQ(settings.bTrushSync, 1);
    EXPECT_EQ(settings.bSyncWarn, 0);
    EXPECT_EQ(settings.bSortNoGroup, 1);
    EXPECT_EQ(settings.nOptionMode, 1);
    EXPECT_EQ(settings.nDateMode, 2);
    EXPECT_EQ(settings.nThreads, 4);
    EXPECT_EQ(settings.bSizeChange, 1);
    EXPECT_EQ(settings.nSymlinkMode, 1);
    EXPECT_EQ(settings.nMainLeft, 10);
    EXPECT_EQ(settings.nMainTop, 20);
    EXPECT_EQ(settings.nMainRight, 650);
    EXPECT_EQ(settings.nMainBottom, 500);
    EXPECT_EQ(settings.nNameCol, 180);
    EXPECT_EQ(settings.nFolderCol, 350);
    EXPECT_EQ(settings.nOptionCol, 40);
    EXPECT_EQ(settings.nDateCol, 90);
    EXPECT_EQ(settings.nSetLeft, 110);
    EXPECT_EQ(settings.nSetTop, 120);
    EXPECT_EQ(settings.bTopMost, 0);
    // nGroup=2 counts the stored names alone, so with the built-in group in front the list has
    // three entries.
    EXPECT_EQ(settings.listGroup, (std::vector<std::string>{"(すべて)", "仕事", "Photos"}));
    // The entries keep the order of their numbers, strTo0 first, and a backslash at the end of a
    // value is plain text.
    EXPECT_EQ(settings.histTo.GetEntries(),
              (std::vector<std::string>{"/mnt/backup", "C:\\Backup\\"}));
    EXPECT_EQ(settings.histTarget.GetEntries(), std::vector<std::string>{"*.txt;*.doc"});
    EXPECT_EQ(settings.histExclude.GetSize(), 0);

    ASSERT_EQ(settings.listCondition.GetCount(), 2u);
    const BackupCondition& first = *settings.listCondition.GetAt(0);
    EXPECT_EQ(first.strName, "文書");
    EXPECT_EQ(first.tmLast, 1700000000);
    EXPECT_EQ(first.strFrom, "/home/user/文書");
    EXPECT_EQ(first.strTo, "/mnt/backup/文書");
    EXPECT_EQ(first.strTarget, "");
    EXPECT_EQ(first.strExclude, "*.tmp");
    EXPECT_EQ(first.bSync, 1);
    EXPECT_EQ(first.bSubFolder, 1);
    EXPECT_EQ(first.nGroup, 1);
    const BackupCondition& second = *settings.listCondition.GetAt(1);
    // The quotes stand around a part of the value and not around the whole, so reading keeps them.
    EXPECT_EQ(second.strName, "Photos \"2024\"");
    EXPECT_EQ(second.nGroup, 2);
}

TEST(SettingsTest, SavesEveryKeyInItsOrder) {
    TempFolder temp;
    CSettings settings;
    // These values repeat those of kRealisticFile. Fields not set here, such as nVersionDays with
    // its 30, are expected in the file with the value the constructor gave them, so a changed
    // default fails this test as well.
    settings.bTrushSync = 1;
    settings.bSyncWarn = 0;
    settings.bSortNoGroup = 1;
    settings.nOptionMode = 1;
    settings.nDateMode = 2;
    settings.nThreads = 4;
    settings.bSizeChange = 1;
    settings.nSymlinkMode = 1;
    settings.nMainLeft = 10;
    settings.nMainTop = 20;
    settings.nMainRight = 650;
    settings.nMainBottom = 500;
    settings.nNameCol = 180;
    settings.nFolderCol = 350;
    settings.nOptionCol = 40;
    settings.nDateCol = 90;
    settings.nSetLeft = 110;
    settings.nSetTop = 120;
    settings.bTopMost = 0;
    settings.listGroup = {"(すべて)", "仕事", "Photos"};
    // Push appends, so the first text pushed becomes strTo0 and the second strTo1.
    settings.histTo.Push("/mnt/backup");
    settings.histTo.Push("C:\\Backup\\");
    settings.histTarget.Push("*.txt;*.doc");
    auto first = Condition("文書", 1700000000);
    first->strFrom = "/home/user/文書";
    first->strTo = "/mnt/backup/文書";
    first->strExclude = "*.tmp";
    first->bSync = 1;
    first->bSubFolder = 1;
    first->nGroup = 1;
    // The fields are filled in before this line because the pointer gives up its record here.
    settings.listCondition.AddTail(std::move(first));
    auto second = Condition("Photos \"2024\"");
    second->strFrom = "/home/user/Pictures";
    second->strTo = "/media/usb/Pictures";
    second->strTarget = "*.jpg";
    second->bSubFolder = 1;
    second->nGroup = 2;
    settings.listCondition.AddTail(std::move(second));

    // No file exists before this save, so the text holds just what the writer puts out, in its own
    // order.
    EXPECT_EQ(SaveText(temp, settings), kRealisticFile);
    // The caller keeps its records.
    EXPECT_EQ(settings.listCondition.GetCount(), 2u);
}

TEST(SettingsTest, LoadThenSaveGivesTheSameFile) {
    TempFolder temp;
    CSettings settings;
    LoadText(temp, kRealisticFile, settings);
    // Here the save meets a file that already holds each key, so it has to change them in place
    // and append nothing.
    EXPECT_EQ(SaveText(temp, settings, kRealisticFile), kRealisticFile);
}

// A file of a version without nSymlinkMode keeps links as links; each mode comes back as
// stored, and the key joins the file at its place in [Option].
TEST(SettingsTest, TheSymlinkModeComesBackAndOlderFilesKeepLinks) {
    TempFolder temp;
    CSettings older;
    LoadText(temp, "[Option]\nnThreads=2\n", older);
    EXPECT_EQ(older.nSymlinkMode, 0);
    // The line breaks on both sides pin a whole line; without them "nSymlinkMode=0" could also
    // match the start of a longer value.
    EXPECT_NE(SaveText(temp, older).find("\nnSymlinkMode=0\n"), std::string::npos);
    for (const int nMode : {0, 1, 2}) {
        CSettings settings;
        settings.nSymlinkMode = nMode;
        // A second object does the reading, so the mode can come only from the file and not from
        // the object that was saved.
        CSettings reread;
        LoadText(temp, SaveText(temp, settings), reread);
        EXPECT_EQ(reread.nSymlinkMode, nMode);
    }
}

TEST(SettingsTest, NegativeWidthsFallBackToTheOlderKeys) {
    struct Case {
        const char* window;
        int name, folder, option, date;
    };
    // A name, folder or date width that is absent or below 0 falls back to nLvcCol0, nLvcCol1 or
    // nLvcCol2, and then to the default. The older value is taken as it stands: nDateCol=-1 with
    // nLvcCol2=-4 gives -4. A width of 0 counts as set, so nNameCol=0 wins over 150. nOptionCol
    // has no older key and keeps its -1.
    const Case cases[] = {
        {"", 200, 400, 36, 100},
        {"nLvcCol0=150\n", 150, 400, 36, 100},
        {"nNameCol=-1\nnOptionCol=-1\n", 200, 400, -1, 100},
        {"nNameCol=120\nnLvcCol0=150\n", 120, 400, 36, 100},
        {"nFolderCol=-5\nnLvcCol1=333\nnDateCol=-1\nnLvcCol2=-4\n", 200, 333, 36, -4},
        {"nNameCol=0\nnLvcCol0=150\nnDateCol=-2\nnLvcCol2=77\n", 0, 400, 36, 77},
    };
    TempFolder temp;
    for (const auto& c : cases) {
        CSettings settings;
        LoadText(temp, std::string("[Window]\n") + c.window, settings);
        EXPECT_EQ(settings.nNameCol, c.name) << c.window;
        EXPECT_EQ(settings.nFolderCol, c.folder) << c.window;
        EXPECT_EQ(settings.nOptionCol, c.option) << c.window;
        EXPECT_EQ(settings.nDateCol, c.date) << c.window;
    }
}

TEST(SettingsTest, AnOlderWidthIsSavedUnderTheNewKeyAndTheOldKeyStays) {
    TempFolder temp;
    const std::string old = "[Window]\nnLvcCol0=150\n";
    CSettings settings;
    LoadText(temp, old, settings);
    const CIniFile saved = [&] {
        CIniFile file;
        // The older text is put in the file first, so the save adds to it as it would for a user
        // with such a file.
        file.Parse(SaveText(temp, settings, old));
        return file;
    }();
    // 150 came in through nLvcCol0 and goes out as nNameCol. The next load takes the new key,
    // since it is not negative, and the older one stays because a save deletes no keys.
    EXPECT_EQ(saved.GetSettingInt("Window", "nNameCol", 0), 150);
    EXPECT_EQ(saved.GetSettingInt("Window", "nLvcCol0", 0), 150);
}

TEST(SettingsTest, GroupCountsAndMissingNames) {
    struct Case {
        const char* group;
        std::vector<std::string> expected;
    };
    // The count decides how many names are read. With nGroup=3 and no strGroup2 the gap becomes an
    // empty name, so "C" keeps index 3. Names above the count are ignored, and a count that is
    // zero, negative or absent leaves the built-in group alone. In the last row the quotes protect
    // the outer blanks.
    const Case cases[] = {
        {"nGroup=3\nstrGroup1=A\nstrGroup3=C\n", {"(すべて)", "A", "", "C"}},
        {"nGroup=0\nstrGroup1=A\n", {"(すべて)"}},
        {"nGroup=-2\nstrGroup1=A\n", {"(すべて)"}},
        {"strGroup1=A\n", {"(すべて)"}},
        {"nGroup=1\nstrGroup1=\"  quoted  \"\nstrGroup2=B\n", {"(すべて)", "  quoted  "}},
    };
    TempFolder temp;
    for (const auto& c : cases) {
        CSettings settings;
        LoadText(temp, std::string("[Group]\n") + c.group, settings);
        EXPECT_EQ(settings.listGroup, c.expected) << c.group;
    }
}

TEST(SettingsTest, ALongHistoryKeepsItsLastEightAndOldKeysStay) {
    std::string text = "[History]\nnTo=10\n";
    // Ten entries are two more than a history holds, so loading has to drop some.
    for (int i = 0; i < 10; ++i) {
        text += "strTo" + std::to_string(i) + "=/to/" + std::to_string(i) + "\n";
    }
    text += "nTarget=2\nstrTarget0=*.a\nnExclude=-1\nstrExclude0=*.b\n";
    TempFolder temp;
    CSettings settings;
    LoadText(temp, text, settings);
    ASSERT_EQ(settings.histTo.GetSize(), 8);
    for (int i = 0; i < 8; ++i) {
        // The entries go in from the lowest number up and the oldest fall out: /to/0 and /to/1 are
        // gone, and index 0 holds /to/2.
        EXPECT_EQ(settings.histTo.GetAt(i), "/to/" + std::to_string(i + 2));
    }
    // A missing entry below the count is an empty one.
    EXPECT_EQ(settings.histTarget.GetEntries(), (std::vector<std::string>{"*.a", ""}));
    // A count of -1 loads nothing, although strExclude0 is there.
    EXPECT_EQ(settings.histExclude.GetSize(), 0);

    CIniFile saved;
    saved.Parse(SaveText(temp, settings, text));
    // The save numbers the remaining entries from 0 again, so strTo0 now holds /to/2, and it
    // stores 8 as the count.
    EXPECT_EQ(saved.GetSettingInt("History", "nTo", 0), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(saved.GetSettingString("History", "strTo" + std::to_string(i), ""),
                  "/to/" + std::to_string(i + 2));
    }
    // The save writes strTo0 to strTo7 only. The two keys above keep their old texts, and the
    // count of 8 stops the loader before them.
    EXPECT_EQ(saved.GetSettingString("History", "strTo8", ""), "/to/8");
    EXPECT_EQ(saved.GetSettingString("History", "strTo9", ""), "/to/9");
    // The stored count is the number of entries held, so the -1 of the old file turns into 0.
    EXPECT_EQ(saved.GetSettingInt("History", "nExclude", 9), 0);
}

TEST(SettingsTest, ADeletedConditionsSectionStaysButIsNotRead) {
    TempFolder temp;
    CSettings settings;
    for (const char* name : {"one", "two", "three"}) {
        settings.listCondition.AddTail(Condition(name));
    }
    const std::string path = temp.Path("Quillfen.ini");
    ASSERT_TRUE(SaveSettings(path, settings));
    // Sections are numbered by position, so removing "one" moves "two" to Data000 and "three" to
    // Data001.
    settings.listCondition.Remove(settings.listCondition.GetAt(0));
    ASSERT_TRUE(SaveSettings(path, settings));

    CIniFile saved;
    saved.Parse(TempFolder::ReadText(path));
    EXPECT_EQ(saved.GetSettingInt("Data", "nData", 0), 2);
    EXPECT_EQ(saved.GetSettingString("Data000", "strName", ""), "two");
    EXPECT_EQ(saved.GetSettingString("Data001", "strName", ""), "three");
    // Data002 is left from the first save and repeats "three". Only nData=2 keeps it from being
    // loaded as a third condition.
    EXPECT_EQ(saved.GetSettingString("Data002", "strName", ""), "three");

    CSettings reloaded;
    ASSERT_TRUE(LoadSettings(path, reloaded, kTemplateRight, kTemplateBottom));
    EXPECT_EQ(reloaded.listCondition.GetCount(), 2u);
}

TEST(SettingsTest, ConditionSectionsAreNumberedWithAtLeastThreeDigits) {
    // The number is filled with zeros to three digits and simply grows wider from 1000 on; nothing
    // is cut off.
    EXPECT_EQ(ConditionSectionName(0), "Data000");
    EXPECT_EQ(ConditionSectionName(7), "Data007");
    EXPECT_EQ(ConditionSectionName(999), "Data999");
    EXPECT_EQ(ConditionSectionName(1000), "Data1000");

    // More conditions than can be created still load, the 1001st from Data1000.
    TempFolder temp;
    // 1001 records go past the list's own limit, which AddTail does not enforce, and reach the
    // first name with four digits.
    CSettings settings;
    for (int i = 0; i < 1001; ++i) {
        settings.listCondition.AddTail(Condition("c" + std::to_string(i)));
    }
    const std::string path = temp.Path("Quillfen.ini");
    ASSERT_TRUE(SaveSettings(path, settings));
    EXPECT_EQ(GetSettingString(path, "Data1000", "strName", ""), "c1000");
    CSettings reloaded;
    ASSERT_TRUE(LoadSettings(path, reloaded, kTemplateRight, kTemplateBottom));
    ASSERT_EQ(reloaded.listCondition.GetCount(), 1001u);
    EXPECT_EQ(reloaded.listCondition.GetAt(1000)->strName, "c1000");
    // The list counts as full above its limit too, not just when it is reached exactly.
    EXPECT_TRUE(reloaded.listCondition.IsFull());
}

TEST(SettingsTest, TextsAndTimesComeBackWhole) {
    TempFolder temp;
    CSettings settings;
    std::string longName;
    for (int i = 0; i < 100; ++i) {
        // The character takes three bytes in UTF-8, so a hundred of them make 300; the size check
        // after loading would show a text cut short.
        longName += "名"; // 300 bytes
    }
    // Put out plainly, this name would start a section and a key of its own in the middle of the
    // file.
    const std::string brokenName = "first line\r\n[Option]\nbSyncWarn=0";
    settings.listCondition.AddTail(Condition(longName, 4102444800LL)); // 2100-01-01
    // A negative time must come back as it is, and the next one, two to the power of 40, does not
    // fit in 32 bits.
    settings.listCondition.AddTail(Condition(brokenName, -1));
    settings.listCondition.AddTail(Condition(" padded ", 1LL << 40));
    settings.bSyncWarn = 1;
    // Enclosing quotes in a group name and a line break in a history entry check that these texts
    // are encoded like the names of conditions.
    settings.listGroup.push_back("'quoted'");
    settings.histExclude.Push("*.bak\n*.tmp");
    const std::string path = temp.Path("Quillfen.ini");
    ASSERT_TRUE(SaveSettings(path, settings));

    CSettings reloaded;
    ASSERT_TRUE(LoadSettings(path, reloaded, kTemplateRight, kTemplateBottom));
    ASSERT_EQ(reloaded.listCondition.GetCount(), 3u);
    EXPECT_EQ(reloaded.listCondition.GetAt(0)->strName.size(), 300u);
    EXPECT_EQ(reloaded.listCondition.GetAt(0)->strName, longName);
    EXPECT_EQ(reloaded.listCondition.GetAt(0)->tmLast, 4102444800LL);
    EXPECT_EQ(reloaded.listCondition.GetAt(1)->strName, brokenName);
    EXPECT_EQ(reloaded.listCondition.GetAt(1)->tmLast, -1);
    EXPECT_EQ(reloaded.listCondition.GetAt(2)->strName, " padded ");
    EXPECT_EQ(reloaded.listCondition.GetAt(2)->tmLast, 1LL << 40);
    EXPECT_EQ(reloaded.bSyncWarn, 1);
    EXPECT_EQ(reloaded.listGroup.back(), "'quoted'");
    EXPECT_EQ(reloaded.histExclude.GetEntries(), std::vector<std::string>{"*.bak\n*.tmp"});
    // The line break injected no key and no section: every line starts a key of its own.
    const std::string text = TempFolder::ReadText(path);
    // The real [Option] is the first line of the file and has no line break before it, so a match
    // could only be the injected one. Likewise bSyncWarn was saved as 1, so a line with 0 could
    // only come from the name.
    EXPECT_EQ(text.find("\n[Option]"), std::string::npos);
    EXPECT_EQ(text.find("\nbSyncWarn=0"), std::string::npos);
}

TEST(SettingsTest, VersionKeysRoundTripAndOlderFilesReadTheirDefaults) {
    TempFolder temp;
    // A file of an older version: no version keys at all.
    const std::string path = temp.Path("old.ini");
    TempFolder::WriteText(path, "[Option]\nbTrushSync=1\n");
    CSettings old;
    ASSERT_TRUE(LoadSettings(path, old, kTemplateRight, kTemplateBottom));
    // An absent nVersionDays reads as 30 and not as 0, while the other two read as 0.
    EXPECT_EQ(std::tie(old.nKeepVersions, old.nVersionDays, old.nVersionCount),
              std::make_tuple(0, 30, 0));
    EXPECT_EQ(old.strVersionsFolder, "");
    CSettings settings;
    settings.nKeepVersions = 1;
    settings.nVersionDays = 7;
    settings.nVersionCount = 3;
    // The folder text carries a line break and something that looks like a key, so this setting
    // has to go through the encoding too.
    settings.strVersionsFolder = "/mnt/versions\nbTrushSync=1";
    const std::string saved = temp.Path("saved.ini");
    ASSERT_TRUE(SaveSettings(saved, settings));
    CSettings reloaded;
    ASSERT_TRUE(LoadSettings(saved, reloaded, kTemplateRight, kTemplateBottom));
    EXPECT_EQ(std::tie(reloaded.nKeepVersions, reloaded.nVersionDays, reloaded.nVersionCount),
              std::make_tuple(1, 7, 3));
    EXPECT_EQ(reloaded.strVersionsFolder, settings.strVersionsFolder);
    EXPECT_EQ(reloaded.bTrushSync, 0);
}

TEST(SettingsTest, SavingKeepsUnknownSectionsAndStaleKeys) {
    TempFolder temp;
    const std::string existing = "[Option]\nbTrushSync=1\nbRetired=1\n[Custom]\nkey=value\n";
    CSettings settings;
    const std::string saved = SaveText(temp, settings, existing);
    // Comparing rfind from position 0 with 0 asks whether the file begins with this text.
    // bTrushSync changes on its own line, the unknown bRetired stays behind it, and keys the
    // section lacked follow after.
    EXPECT_EQ(saved.rfind("[Option]\nbTrushSync=0\nbRetired=1\nbTrushRenew=0\n", 0), 0u) << saved;
    // [Custom] keeps its place, and [Window], which the file did not have, is appended behind it.
    EXPECT_NE(saved.find("[Custom]\nkey=value\n[Window]\n"), std::string::npos) << saved;
}

TEST(SettingsTest, AFailedSaveIsReportedAndLeavesTheOldFile) {
    TempFolder temp;
    CSettings settings;
    settings.listCondition.AddTail(Condition("new"));

    // The target is a folder.
    std::filesystem::create_directory(temp.Path("folder.ini"));
    const SettingsResult onFolder = SaveSettings(temp.Path("folder.ini"), settings);
    // The result names the kind of problem in eProblem, and the system's error code and the path
    // in reason, so a caller can tell the user both what failed and why.
    EXPECT_EQ(onFolder.eProblem, SettingsProblem::NotSaved);
    EXPECT_EQ(onFolder.reason.nCode, EISDIR);
    EXPECT_EQ(onFolder.reason.strPath, temp.Path("folder.ini"));
    EXPECT_TRUE(std::filesystem::is_directory(temp.Path("folder.ini")));

    // A file stands where the folder should be.
    TempFolder::WriteText(temp.Path("file"), "old");
    const SettingsResult inFile = SaveSettings(temp.Path("file/Quillfen.ini"), settings);
    EXPECT_EQ(inFile.eProblem, SettingsProblem::NotSaved);
    // Only a failing reason is asked for here, with no fixed error code.
    EXPECT_FALSE(inFile.reason.Ok());
    EXPECT_EQ(TempFolder::ReadText(temp.Path("file")), "old");
}

TEST(SettingsTest, ASaveIntoAFolderThatCannotBeWrittenFailsAndKeepsTheOldFile) {
    TempFolder temp;
    const std::string folder = temp.Path("locked");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string path = folder + "/Quillfen.ini";
    const std::string old = "[Data]\nnData=0\n";
    TempFolder::WriteText(path, old);
    // The file itself may be written; only the folder refuses a new name.
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    // Without write permission the folder can still be listed and its file read, but no new name
    // can be made in it.
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    // The unprivileged user must be able to pass through the outer folder; otherwise the save
    // would fail there and not at the locked one.
    ASSERT_EQ(chmod(temp.Path().c_str(), 0755), 0);

    // Root ignores permission bits, so the save runs as an unprivileged user.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group has to change before the user, because a process that has given up root may no
        // longer change its group. A test already run without root skips both calls.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
            _exit(3);
        }
        CSettings settings;
        settings.listCondition.AddTail(Condition("new"));
        const SettingsResult saved = SaveSettings(path, settings);
        // The exit code carries the outcome, since expectations recorded in the child would not
        // reach the parent. _exit runs no destructors, so the child does not tear down objects,
        // such as the temporary folder, that the parent still uses.
        _exit(saved ? 1
                    : (saved.eProblem != SettingsProblem::NotSaved || saved.reason.Ok() ? 2 : 0));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Write permission returns before the assertions, which may leave the test early, so that the
    // folder can be emptied in any case.
    chmod(folder.c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: saved, 2: no reason, 3: no unprivileged user";
    EXPECT_EQ(TempFolder::ReadText(path), old);
    // The one entry is the old file; a temporary file left by the failed save would make it two.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(SettingsTest, AFileThatCannotBeReadIsReportedAndAMissingOneIsNot) {
    TempFolder temp;
    std::filesystem::create_directory(temp.Path("folder.ini"));
    CSettings settings;
    // A folder exists at the path but cannot be read as a file, so it is an error and must not be
    // taken for a first start with default settings.
    const SettingsResult folder =
        LoadSettings(temp.Path("folder.ini"), settings, kTemplateRight, kTemplateBottom);
    EXPECT_EQ(folder.eProblem, SettingsProblem::NotRead);
    EXPECT_EQ(folder.reason.nCode, EISDIR);
    EXPECT_EQ(folder.reason.strPath, temp.Path("folder.ini"));

    TempFolder::WriteText(temp.Path("file"), "x");
    // Here a regular file stands where a folder is needed. Nothing can exist below it, so the
    // settings file counts as absent and the defaults apply.
    const SettingsResult missing =
        LoadSettings(temp.Path("file/Quillfen.ini"), settings, kTemplateRight, kTemplateBottom);
    EXPECT_TRUE(missing.Ok());
    EXPECT_TRUE(missing.reason.Ok());
    EXPECT_EQ(settings.bSyncWarn, 1);
}

// The settings folder is made by the first save, with private permissions.
TEST(SettingsTest, TheFirstSaveMakesTheSettingsFolder) {
    TempFolder temp;
    CSettings settings;
    settings.listCondition.AddTail(Condition("new"));
    // Neither "config" nor "quillfen" exists yet, so the save has to make two levels.
    const std::string path = temp.Path("config/quillfen/Quillfen.ini");
    const SettingsResult saved = SaveSettings(path, settings);
    ASSERT_TRUE(saved.Ok()) << saved.reason.Message();
    struct stat st {};
    ASSERT_EQ(stat(temp.Path("config/quillfen").c_str(), &st), 0);
    // The mask leaves out the file type and keeps the permission bits; 0700 gives access to the
    // owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    CSettings loaded;
    ASSERT_TRUE(LoadSettings(path, loaded, kTemplateRight, kTemplateBottom));
    EXPECT_EQ(loaded.listCondition.GetCount(), 1u);
}

// Stamps change only the tmLast keys of sections whose condition is still there; every other
// line stays as it was, and a file with nothing to change is not rewritten.
TEST(SettingsTest, StampsChangeOnlyTmLastOfMatchingSections) {
    TempFolder temp;
    const std::string path = temp.Path("Quillfen.ini");
    const std::string before = "; kept\n"
                               "[Data]\n"
                               "nData=2\n"
                               "[Data000]\n"
                               "strName=一\n"
                               "tmLast=5\n"
                               "strFrom=/a\n"
                               "[Data001]\n"
                               "strName=edited\n"
                               "tmLast=6\n";
    TempFolder::WriteText(path, before);
    // No section has this name, so there is nothing to stamp: the call still succeeds and the text
    // stays as it was.
    ASSERT_TRUE(SaveConditionStamps(path, {{{"二", "", "", 0}, 1700000000}}));
    EXPECT_EQ(TempFolder::ReadText(path), before);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The number of the file on disk is kept so that the next step can tell a replaced file from
    // one written in place.
    const ino_t inode = st.st_ino;

    // The second stamp belongs to a condition that is not in the file; it is passed over and does
    // not stop the first. The section has no strTo key, which matches the empty destination of the
    // identity.
    ASSERT_TRUE(SaveConditionStamps(
        path, {{{"一", "/a", "", 0}, 1700000000}, {{"二", "", "", 0}, 1700000001}}));
    std::string expected = before;
    // Eight is the length of "tmLast=5". All other lines, the comment at the top included, must be
    // the same.
    expected.replace(expected.find("tmLast=5"), 8, "tmLast=1700000000");
    EXPECT_EQ(TempFolder::ReadText(path), expected);
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // A new inode shows that the new text came in as a new file under the old name, not by writing
    // into the old one.
    EXPECT_NE(st.st_ino, inode);

    // A stamp that knows the destination's drive writes it too.
    ASSERT_TRUE(
        SaveConditionStamps(path, {{{"一", "/a", "", 0}, 1700000002, "UUID=6F2F-CE51|/a"}}));
    // "tmLast=1700000000" has 17 characters.
    expected.replace(expected.find("tmLast=1700000000"), 17, "tmLast=1700000002");
    // "strFrom=/a" and its line break take 11 characters, so the text is inserted just behind
    // them. The section had no strToDrive, and a new key goes after its last one.
    expected.replace(expected.find("strFrom=/a\n") + 11, 0, "strToDrive=UUID=6F2F-CE51|/a\n");
    EXPECT_EQ(TempFolder::ReadText(path), expected);

    std::filesystem::create_directory(temp.Path("folder.ini"));
    const SettingsResult onFolder =
        SaveConditionStamps(temp.Path("folder.ini"), {{{"一", "/a", "", 0}, 1}});
    // Stamps are merged into what the file holds, so a target that cannot be read fails as
    // NotRead, where SaveSettings on a folder gives NotSaved.
    EXPECT_EQ(onFolder.eProblem, SettingsProblem::NotRead);
    EXPECT_EQ(onFolder.reason.nCode, EISDIR);
}

namespace {

// Three conditions as the window finds them when it opens.
const std::string kThreeRun = "[Data]\nnData=3\n"
                              "[Data000]\nstrName=A\ntmLast=100\nstrFrom=/a\nstrTo=/backup/a\n"
                              "[Data001]\nstrName=B\ntmLast=100\nstrFrom=/b\nstrTo=/backup/b\n"
                              "[Data002]\nstrName=C\ntmLast=100\nstrFrom=/c\nstrTo=/backup/c\n";

// Name, tmLast, target patterns and drive of each condition of the file, in order.
using ConditionRow = std::tuple<std::string, std::int64_t, std::string, std::string>;

std::vector<ConditionRow> Rows(const std::string& path) {
    // A fresh load shows what is stored in the file and not what some object still holds. The
    // check below is an EXPECT because an ASSERT cannot be used in a function that returns a
    // value.
    CSettings settings;
    EXPECT_TRUE(LoadSettings(path, settings, kTemplateRight, kTemplateBottom));
    std::vector<ConditionRow> rows;
    for (const BackupCondition* record : settings.listCondition) {
        rows.emplace_back(record->strName, record->tmLast, record->strTarget, record->strToDrive);
    }
    return rows;
}

BackupCondition* Named(CConditionList& list, const std::string& name) {
    // Gives the first record of that name, still owned by the list, or nullptr. The callers use
    // the result unchecked, so they must ask for names that are there.
    for (BackupCondition* record : list) {
        if (record->strName == name) {
            return record;
        }
    }
    return nullptr;
}

} // namespace

// The window opens, a scheduled run stamps B in the file, the window changes its own list
// meanwhile and then saves: the run's stamp lands on the condition it was written for, whatever
// the window did, and the window's edits win for everything else.
TEST(SettingsTest, TheWindowsSaveKeepsAStampWrittenMeanwhile) {
    const std::string drive = "UUID=6F2F-CE51|/backup/b";
    struct Case {
        const char* what;
        // Applied to the window's list after the stamp is in the file and before the window saves.
        // "expected" is what a new load of the file then gives.
        std::function<void(CConditionList&)> edit;
        std::vector<ConditionRow> expected;
        SaveMode mode = SaveMode::KeepOtherKeys;
    };
    // The later time wins: with 3000 in the window against 2000 in the file the window's time
    // stays, and the run's drive is not taken. In the other rows the file's 2000 is later and
    // comes with its drive. If B was removed, the stamp does not bring it back.
    const Case cases[] = {
        {"nothing changed",
         [](CConditionList&) {},
         {{"A", 100, "", ""}, {"B", 2000, "", drive}, {"C", 100, "", ""}}},
        {"the window ran B later",
         [](CConditionList& list) { Named(list, "B")->tmLast = 3000; },
         {{"A", 100, "", ""}, {"B", 3000, "", ""}, {"C", 100, "", ""}}},
        {"edited",
         [](CConditionList& list) { Named(list, "B")->strTarget = "*.txt"; },
         {{"A", 100, "", ""}, {"B", 2000, "*.txt", drive}, {"C", 100, "", ""}}},
        {"renamed and sent elsewhere",
         [](CConditionList& list) {
             // The next line has to look for "B2", as the rename is already done. The stamp still
             // arrives, since the identity from loading holds the old name and folders.
             Named(list, "B")->strName = "B2";
             Named(list, "B2")->strTo = "/elsewhere";
         },
         {{"A", 100, "", ""}, {"B2", 2000, "", drive}, {"C", 100, "", ""}}},
        {"one added in front, the same as B",
         [](CConditionList& list) {
             BackupCondition* added = list.AddTail(*Named(list, "A"));
             // AddTail copied A with its identity. Cleared, the record counts as one that the file
             // does not know, so it takes no stamp, even though its name and folders will equal
             // those of B.
             added->idInFile.reset();
             added->strName = "B";
             added->strFrom = "/b";
             added->strTo = "/backup/b";
             added->tmLast = 0;
             std::vector<BackupCondition*> order = list.GetAll();
             // Turning the reversed order by one brings the last to the front: A, B, C, new
             // becomes new, A, B, C.
             std::rotate(order.rbegin(), order.rbegin() + 1, order.rend());
             list.SetOrder(order);
         },
         {{"B", 0, "", ""}, {"A", 100, "", ""}, {"B", 2000, "", drive}, {"C", 100, "", ""}}},
        {"moved to the end",
         [](CConditionList& list) {
             std::vector<BackupCondition*> order = list.GetAll();
             // Only the part behind A is turned, which makes A, B, C into A, C, B.
             std::rotate(order.begin() + 1, order.begin() + 2, order.end());
             list.SetOrder(order);
         },
         {{"A", 100, "", ""}, {"C", 100, "", ""}, {"B", 2000, "", drive}}},
        {"exchanged with A, as the window's up button does",
         [](CConditionList& list) {
             // The records keep their places and exchange their contents through a third. The
             // stamp ends up at the front with B, so CopyFrom has to carry the identity along.
             BackupCondition scratch;
             scratch.CopyFrom(*list.GetAt(0));
             list.GetAt(0)->CopyFrom(*list.GetAt(1));
             list.GetAt(1)->CopyFrom(scratch);
         },
         {{"B", 2000, "", drive}, {"A", 100, "", ""}, {"C", 100, "", ""}}},
        {"removed",
         [](CConditionList& list) { list.Remove(Named(list, "B")); },
         {{"A", 100, "", ""}, {"C", 100, "", ""}}},
        {"another removed before it",
         [](CConditionList& list) { list.Remove(Named(list, "A")); },
         {{"B", 2000, "", drive}, {"C", 100, "", ""}}},
        {"a fresh file (exit with Shift)",
         [](CConditionList&) {},
         {{"A", 100, "", ""}, {"B", 2000, "", drive}, {"C", 100, "", ""}},
         SaveMode::Fresh},
    };
    TempFolder temp;
    const std::string path = temp.Path("Quillfen.ini");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row starts from the same file, since the one before has stamped and saved it.
        TempFolder::WriteText(path, kThreeRun);
        // The window loads before the stamp is written, so it holds 100 for B and learns of the
        // 2000 only through the save.
        CSettings window;
        ASSERT_TRUE(LoadSettings(path, window, kTemplateRight, kTemplateBottom));
        CSettings runner;
        ASSERT_TRUE(LoadSettings(path, runner, kTemplateRight, kTemplateBottom));
        const BackupCondition* ran = Named(runner.listCondition, "B");
        // The run passes the identity from its own load, as a separate process would; nothing but
        // the file links it to the window.
        ASSERT_TRUE(SaveConditionStamps(path, {{*ran->idInFile, 2000, drive}}));

        c.edit(window.listCondition);
        // The stamps in the file have to be looked up in each mode, also for a fresh file: the
        // last row still expects 2000.
        const SettingsResult saved = SaveSettings(path, window, c.mode);
        ASSERT_TRUE(saved.Ok()) << saved.reason.Message();
        EXPECT_EQ(Rows(path), c.expected);
    }
}

// A run stamps the file as it is when the run ends: its condition is found by name, source
// and destination, wherever it stands then, and nothing else is touched.
TEST(SettingsTest, ARunsStampFindsItsConditionWhereverItStandsNow) {
    // Name, source and destination of a condition of the file.
    using Folders = std::tuple<std::string, std::string, std::string>;
    // The identity needs all three parts to match. A changed name or destination in the rows below
    // therefore leaves the time at 100.
    const Folders a{"A", "/a", "/backup/a"};
    const Folders b{"B", "/b", "/backup/b"};
    const Folders c{"C", "/c", "/backup/c"};
    struct Case {
        const char* what;
        std::vector<Folders> now; // the file's conditions when the run ends
        std::vector<std::int64_t> expected;
    };
    const Case cases[] = {
        {"as it was", {a, b, c}, {100, 2000, 100}},
        {"moved", {c, a, b}, {100, 100, 2000}},
        {"another added in front", {{"new", "/n", "/backup/n"}, a, b, c}, {100, 100, 2000, 100}},
        {"removed", {a, c}, {100, 100}},
        {"renamed", {a, {"B2", "/b", "/backup/b"}, c}, {100, 100, 100}},
        {"sent elsewhere", {a, {"B", "/b", "/elsewhere"}, c}, {100, 100, 100}},
    };
    TempFolder temp;
    const std::string path = temp.Path("Quillfen.ini");
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        TempFolder::WriteText(path, kThreeRun);
        CSettings runner;
        ASSERT_TRUE(LoadSettings(path, runner, kTemplateRight, kTemplateBottom));
        CSettings window;
        // Builds the file as it stands when the run ends. The times are again 100, so a 2000 can
        // only be the stamp.
        for (const auto& [name, from, to] : test.now) {
            auto record = Condition(name, 100);
            record->strFrom = from;
            record->strTo = to;
            window.listCondition.AddTail(std::move(record));
        }
        ASSERT_TRUE(SaveSettings(path, window, SaveMode::Fresh));
        const std::string before = TempFolder::ReadText(path);

        // Taken from the run's own load, before the conditions were moved or changed. It does not
        // help to know the old section number: in the row "moved", B has gone from Data001 to
        // Data002.
        const ConditionIdentity ran = *Named(runner.listCondition, "B")->idInFile;
        ASSERT_TRUE(SaveConditionStamps(path, {{ran, 2000}}));
        std::vector<std::int64_t> stamps;
        for (const ConditionRow& row : Rows(path)) {
            // Element 1 of a row is tmLast.
            stamps.push_back(std::get<1>(row));
        }
        EXPECT_EQ(stamps, test.expected);
        // No 2000 means that B was not found, and then the text has to be the same byte for byte.
        if (std::count(stamps.begin(), stamps.end(), 2000) == 0) {
            EXPECT_EQ(TempFolder::ReadText(path), before) << "nothing to stamp, nothing written";
        }
    }
}

// Two conditions alike in name, source and destination keep their own stamps.
TEST(SettingsTest, ConditionsAlikeInEverythingKeepTheirOwnStamps) {
    TempFolder temp;
    const std::string path = temp.Path("Quillfen.ini");
    TempFolder::WriteText(path, "[Data]\nnData=2\n"
                                "[Data000]\nstrName=X\ntmLast=1\nstrFrom=/x\nstrTo=/y\n"
                                "[Data001]\nstrName=X\ntmLast=2\nstrFrom=/x\nstrTo=/y\n");
    CSettings runner;
    ASSERT_TRUE(LoadSettings(path, runner, kTemplateRight, kTemplateBottom));
    // Name and folders are the same in both, so the identity must hold something more to tell them
    // apart. The stamp of 50 belongs to the second and must leave the 1 of the first alone.
    ASSERT_TRUE(SaveConditionStamps(path, {{*runner.listCondition.GetAt(1)->idInFile, 50}}));
    EXPECT_EQ(Rows(path), (std::vector<ConditionRow>{{"X", 1, "", ""}, {"X", 50, "", ""}}));
}

// The window takes the stamps written meanwhile while it stays open: only a later tmLast and
// its drive, found by identity; its own edits and a condition it added stay as they are.
TEST(SettingsTest, NewerStampsAreReadIntoTheOpenWindow) {
    TempFolder temp;
    const std::string path = temp.Path("Quillfen.ini");
    TempFolder::WriteText(path, kThreeRun);
    CSettings window;
    ASSERT_TRUE(LoadSettings(path, window, kTemplateRight, kTemplateBottom));
    CSettings runner;
    ASSERT_TRUE(LoadSettings(path, runner, kTemplateRight, kTemplateBottom));
    // Set to true on purpose: the call has to clear it when it finds nothing newer.
    bool bChanged = true;
    ASSERT_TRUE(ReadNewerStamps(path, window.listCondition, &bChanged));
    EXPECT_FALSE(bChanged);

    // A stamp is written as given, even if it is earlier: A goes from 100 down to 50 in the file.
    ASSERT_TRUE(SaveConditionStamps(path, {{*runner.listCondition.GetAt(0)->idInFile, 50},
                                           {*runner.listCondition.GetAt(1)->idInFile, 2000, "D"},
                                           {*runner.listCondition.GetAt(2)->idInFile, 2000}}));
    // The window's 60 for A and 3000 for C are later than the file's 50 and 2000, so both stay.
    // Only B, at 100 against 2000, takes the newer time, and its identity finds it under the new
    // name "B2".
    Named(window.listCondition, "A")->tmLast = 60;
    Named(window.listCondition, "B")->strName = "B2";
    Named(window.listCondition, "C")->tmLast = 3000;
    BackupCondition* added = window.listCondition.AddTail(*Named(window.listCondition, "B2"));
    // Without this the copy would share B's identity and take the stamp as well; it has to keep
    // its 0 and its empty drive.
    added->idInFile.reset();
    added->tmLast = 0;
    const SettingsResult read = ReadNewerStamps(path, window.listCondition, &bChanged);
    ASSERT_TRUE(read.Ok()) << read.reason.Message();
    EXPECT_TRUE(bChanged);
    std::vector<std::tuple<std::string, std::int64_t, std::string>> rows;
    for (const BackupCondition* record : window.listCondition) {
        rows.emplace_back(record->strName, record->tmLast, record->strToDrive);
    }
    EXPECT_EQ(rows, (std::vector<std::tuple<std::string, std::int64_t, std::string>>{
                        {"A", 60, ""}, {"B2", 2000, "D"}, {"C", 3000, ""}, {"B2", 0, ""}}));

    std::filesystem::create_directory(temp.Path("folder.ini"));
    const SettingsResult onFolder =
        ReadNewerStamps(temp.Path("folder.ini"), window.listCondition, &bChanged);
    EXPECT_EQ(onFolder.eProblem, SettingsProblem::NotRead);
    EXPECT_EQ(onFolder.reason.nCode, EISDIR);
    // The flag was true from the call before, so a failed read has to clear it too.
    EXPECT_FALSE(bChanged);
}

TEST(SettingsTest, TheDestinationsDriveIsKeptOnlyOnceARunFoundIt) {
    TempFolder temp;
    const std::string base = "[Data]\nnData=2\n[Data000]\nstrName=a\nstrTo=/media/usb/a\n"
                             "strToDrive=UUID=6F2F-CE51|/media/usb/a\n[Data001]\nstrName=b\n";
    CSettings settings;
    LoadText(temp, base, settings);
    ASSERT_EQ(settings.listCondition.GetCount(), 2u);
    auto it = settings.listCondition.begin();
    EXPECT_EQ((*it)->strToDrive, "UUID=6F2F-CE51|/media/usb/a");
    ++it;
    EXPECT_EQ((*it)->strToDrive, "");
    // Written back where there is one; a condition without it gets no key.
    const std::string saved = SaveText(temp, settings);
    // strToDrive comes last in its section, behind nGroup, and the next section follows at once.
    EXPECT_NE(saved.find("nGroup=0\nstrToDrive=UUID=6F2F-CE51|/media/usb/a\n[Data001]"),
              std::string::npos)
        << saved;
    // The search starts at [Data001], so the key of the first condition is not found by mistake.
    EXPECT_EQ(saved.find("strToDrive", saved.find("[Data001]")), std::string::npos) << saved;

    // A section that held one for a condition deleted since is cleared, not inherited.
    CSettings fewer;
    LoadText(temp, base, fewer);
    // The new condition "b" takes position 0 and so the section that still holds the drive of the
    // deleted "a".
    fewer.listCondition.RemoveAll();
    fewer.listCondition.AddTail(Condition("b"));
    const std::string cleared = SaveText(temp, fewer, base);
    EXPECT_NE(cleared.find("[Data000]\nstrName=b\n"), std::string::npos) << cleared;
    CSettings reloaded;
    LoadText(temp, cleared, reloaded);
    // A drive left in the section would now be read as belonging to "b".
    EXPECT_EQ((*reloaded.listCondition.begin())->strToDrive, "");
}

TEST(SettingsTest, ACountBeyondTheLimitsHoldsOnlyAsFarAsTheFileHasEntries) {
    // Before the bound, each of these counts made the loader loop (and allocate) two billion
    // times.
    const std::string huge = "2147483647";
    std::string targets;
    // The targets get more entries than a history holds, strTo gets only three and strExclude
    // none, so each history meets the huge count in a different state.
    for (int i = 0; i < 10; ++i) {
        targets += "strTarget" + std::to_string(i) + "=*." + std::to_string(i) + "\n";
    }
    std::string text = "[Group]\nnGroup=" + huge + "\nstrGroup1=A\nstrGroup2=B\n" +
                       "[History]\nnTo=" + huge + "\nstrTo0=/a\nstrTo1=/b\nstrTo2=/c\n" +
                       "nTarget=" + huge + "\n" + targets + "nExclude=" + huge + "\n" +
                       "[Data]\nnData=" + huge + "\n[Data000]\nstrName=zero\n[Data001]\n" +
                       "strName=one\n";
    TempFolder temp;
    CSettings settings;
    LoadText(temp, text, settings);
    // Up to the window's own limits a count holds as stored, missing entries being empty.
    ASSERT_EQ(settings.listGroup.size(), 16u);
    // The size of 16 is the built-in group and 15 from the count. Two of those have names in the
    // file, the others are empty.
    EXPECT_EQ(settings.listGroup[1], "A");
    EXPECT_EQ(settings.listGroup[2], "B");
    EXPECT_EQ(settings.listGroup[15], "");
    EXPECT_EQ(settings.histTo.GetEntries(),
              (std::vector<std::string>{"/a", "/b", "/c", "", "", "", "", ""}));
    // Ten entries are there, so the count holds up to them and the last eight remain.
    EXPECT_EQ(settings.histTarget.GetEntries(),
              (std::vector<std::string>{"*.2", "*.3", "*.4", "*.5", "*.6", "*.7", "*.8", "*.9"}));
    // No strExclude key exists, so the eight entries are empty ones.
    EXPECT_EQ(settings.histExclude.GetSize(), 8);
    ASSERT_EQ(settings.listCondition.GetCount(), CConditionList::MAX_CONDITION);
    // Only Data000 and Data001 are in the file; the conditions after them load without a section
    // and have empty names.
    EXPECT_EQ(settings.listCondition.GetAt(0)->strName, "zero");
    EXPECT_EQ(settings.listCondition.GetAt(1)->strName, "one");
    EXPECT_EQ(settings.listCondition.GetAt(255)->strName, "");

    // The lowest count loads nothing (and computes nothing that overflows).
    CSettings lowest;
    // The smallest 32-bit value cannot be negated or lowered by one without overflow, so it has to
    // be sorted out before any arithmetic.
    LoadText(temp,
             "[Group]\nnGroup=-2147483648\nstrGroup1=A\n[History]\nnTo=-2147483648\n"
             "strTo0=/a\n[Data]\nnData=-2147483648\n[Data000]\n",
             lowest);
    EXPECT_EQ(lowest.listGroup.size(), 1u);
    EXPECT_EQ(lowest.histTo.GetSize(), 0);
    EXPECT_EQ(lowest.listCondition.GetCount(), 0u);
}

TEST(SettingsTest, EntriesBeyondTheLimitsThatTheFileHoldsStillLoad) {
    struct Case {
        std::string text;
        std::size_t nGroups; // "(すべて)" included
        std::size_t nConditions;
        std::string strLast; // name of the last condition
    };
    std::string twenty;
    // Names count from 1, because index 0 is the built-in group.
    for (int k = 1; k <= 20; ++k) {
        twenty += "strGroup" + std::to_string(k) + "=G" + std::to_string(k) + "\n";
    }
    // With 20 names present, the counts 20 and 99 both give 21 groups with the built-in one, and
    // 18 gives 19. strGroup20 alone is one entry, so 99 falls to the limit of 15 and "T" is not
    // reached. In the same way 5000 falls to 256 conditions, [Data1000] stays unread, and the last
    // condition has an empty name.
    const Case cases[] = {
        // Twenty group names, and counts of them and beyond.
        {"[Group]\nnGroup=20\n" + twenty, 21, 0, ""},
        {"[Group]\nnGroup=99\n" + twenty, 21, 0, ""},
        {"[Group]\nnGroup=18\n" + twenty, 19, 0, ""},
        // Beyond the limits a count holds only as far as the file could hold entries.
        {"[Group]\nnGroup=99\nstrGroup20=T\n", 16, 0, ""},
        {"[Data]\nnData=5000\n[Data000]\nstrName=first\n[Data1000]\n", 1, 256, ""},
        // A count below what is present is taken as stored.
        {"[Data]\nnData=1\n[Data000]\nstrName=a\n[Data001]\nstrName=b\n", 1, 1, "a"},
        {"[Data]\nnData=-5\n[Data000]\n", 1, 0, ""},
    };
    TempFolder temp;
    for (const Case& c : cases) {
        CSettings settings;
        LoadText(temp, c.text, settings);
        EXPECT_EQ(settings.listGroup.size(), c.nGroups) << c.text;
        ASSERT_EQ(settings.listCondition.GetCount(), c.nConditions) << c.text;
        // With no condition, the unsigned count minus one would wrap around to a huge index.
        if (c.nConditions > 0) {
            EXPECT_EQ(settings.listCondition.GetAt(c.nConditions - 1)->strName, c.strLast);
        }
    }
    // 300 conditions as the program saves them, with their count and a larger one.
    std::string sections;
    for (int i = 0; i < 300; ++i) {
        sections += "[" + ConditionSectionName(i) + "]\nstrName=c" + std::to_string(i) + "\n";
    }
    // Both counts have to give 300. The entries are really there, so the limit of 256 does not cut
    // them, and the larger count ends where the sections end.
    for (const char* count : {"300", "2147483647"}) {
        CSettings many;
        LoadText(temp, std::string("[Data]\nnData=") + count + "\n" + sections, many);
        ASSERT_EQ(many.listCondition.GetCount(), 300u) << count;
        EXPECT_EQ(many.listCondition.GetAt(299)->strName, "c299");
    }
}

TEST(SettingsTest, RunningOutOfMemoryWhileLoadingIsReportedNotAnAbort) {
    if (const char* sanitizer = ActiveSanitizer()) {
        GTEST_SKIP() << "the " << sanitizer
                     << " sanitizer reserves more address space than the limit";
    }
    TempFolder temp;
    // A sparse file of 4 GiB: a regular file that no one can hold in 512 MiB.
    const std::string path = temp.Path("Quillfen.ini");
    TempFolder::WriteText(path, "[Data]\nnData=1\n");
    // Only the length grows; the added part reads as zero bytes and need not take up room on the
    // disk.
    ASSERT_EQ(truncate(path.c_str(), 4LL << 30), 0);

    // The limit is set in a child, since in this process it would hold for the tests that follow
    // as well.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // 512 shifted by 20 bits is 536870912 bytes, for the soft and the hard limit alike.
        const rlimit limit = {512u << 20, 512u << 20};
        if (setrlimit(RLIMIT_AS, &limit) != 0) {
            _exit(3);
        }
        try {
            CSettings settings;
            const SettingsResult loaded =
                LoadSettings(path, settings, kTemplateRight, kTemplateBottom);
            // Only NoMemory counts as success. An exception that gets out of the loader ends as
            // code 4 below and does not abort the child.
            _exit(loaded ? 1 : (loaded.eProblem == SettingsProblem::NoMemory ? 0 : 2));
        } catch (...) {
            _exit(4);
        }
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit code has a meaning only after a normal exit, so a child ended by a signal is sorted
    // out first.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: loaded, 2: another problem, 3: no limit, 4: thrown";
}

TEST(SettingsTest, ASettingsFileThatIsNoRegularFileIsRefusedWithoutBlocking) {
    TempFolder temp;
    const std::string fifo = temp.Path("Quillfen.ini");
    // A plain open of a FIFO for reading waits until somebody opens it for writing, and nobody
    // does here; a loader that opened it that way would hang.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const SettingsResult checked = CheckSettingsFile(fifo);
    EXPECT_EQ(checked.eProblem, SettingsProblem::NotRead);
    EXPECT_NE(checked.reason.Message().find("FIFO"), std::string::npos) << checked.reason.Message();
    EXPECT_NE(checked.reason.Message().find(fifo), std::string::npos) << checked.reason.Message();
    // A device is refused like a FIFO. An absent file passes on the next line, because before the
    // first save there is none.
    EXPECT_FALSE(CheckSettingsFile("/dev/null"));
    EXPECT_TRUE(CheckSettingsFile(temp.Path("missing.ini")));
    TempFolder::WriteText(temp.Path("file.ini"), "");
    EXPECT_TRUE(CheckSettingsFile(temp.Path("file.ini")));

    // The loader refuses it too, should it appear after the check; and a save never
    // replaces it.
    auto load = std::async(std::launch::async, [&] {
        CSettings settings;
        return LoadSettings(fifo, settings, kTemplateRight, kTemplateBottom);
    });
    if (load.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the load blocked on the FIFO";
        // Opening the write end wakes a reader stuck in its open, and closing it gives that reader
        // the end of the file, so get() below returns and the test ends. O_NONBLOCK keeps this
        // open from waiting itself.
        const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
            close(fd);
        }
    }
    EXPECT_FALSE(load.get());
    CSettings settings;
    EXPECT_FALSE(SaveSettings(fifo, settings));
    struct stat st = {};
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    // Still a FIFO: the save has not put a regular file under its name.
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(SettingsTest, AFileWithTwoByteOrderMarksMeansTheSameAfterASave) {
    const std::string bom = "\xEF\xBB\xBF";
    // Behind the second mark, [Data] is text of the first line, so no condition is there.
    const std::string text = bom + bom + "[Data]\nnData=1\n[Data000]\nstrName=hidden\n";
    TempFolder temp;
    const std::string path = temp.Path("Quillfen.ini");
    TempFolder::WriteText(path, text);
    CSettings first;
    ASSERT_TRUE(LoadSettings(path, first, kTemplateRight, kTemplateBottom));
    // No condition was loaded, so this save stores a count of 0 in a section [Data] of its own,
    // while the lines from the old text remain.
    ASSERT_TRUE(SaveSettings(path, first));
    CSettings second;
    ASSERT_TRUE(LoadSettings(path, second, kTemplateRight, kTemplateBottom));
    EXPECT_EQ(first.listCondition.GetCount(), 0u);
    EXPECT_EQ(second.listCondition.GetCount(), 0u);
    // Both marks must still be in front. With only one left, the first [Data] would become a
    // section, its nData=1 would count, and "hidden" would turn up as a condition.
    EXPECT_EQ(TempFolder::ReadText(path).rfind(bom + bom + "[Data]\n", 0), 0u);
}
