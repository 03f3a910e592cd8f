/*
 * Exercises CHistoryList, a bounded text history ordered from oldest at index 0 to newest at the
 * end. Push appends without looking for duplicates, whereas Lookup ignores case and can move a
 * match to the newest place. The maximum takes effect when an entry is added, so it has to be set
 * before a list is filled.
 */
#include "model/HistoryList.h"

#include <gtest/gtest.h>

namespace {

// The maximum is set before the first Push because a new list holds one entry, and filling it
// earlier would leave just the last text.
CHistoryList MakeList(std::initializer_list<const char*> texts, int max = 8) {
    CHistoryList list;
    list.SetMaxCount(max);
    for (const char* t : texts) {
        list.Push(t);
    }
    return list;
}

std::vector<std::string> Entries(const CHistoryList& list) {
    return list.GetEntries();
}

} // namespace

TEST(HistoryListTest, NewListKeepsOneAndRefusesNonPositiveMaximum) {
    CHistoryList list;
    EXPECT_EQ(list.GetMaxCount(), 1);
    EXPECT_FALSE(list.SetMaxCount(0));
    EXPECT_FALSE(list.SetMaxCount(-3));
    EXPECT_EQ(list.GetMaxCount(), 1);
    list.Push("a");
    list.Push("b");
    EXPECT_EQ(Entries(list), (std::vector<std::string>{"b"}));
}

TEST(HistoryListTest, PushDropsOldestWhenFullAndKeepsDuplicates) {
    CHistoryList list = MakeList({"1", "2", "3", "4", "5", "6", "7", "8"});
    // Push returns the index of the new entry: "1" is dropped, the rest shift down, and "9" lands
    // at 7.
    EXPECT_EQ(list.Push("9"), 7);
    EXPECT_EQ(list.GetSize(), 8);
    EXPECT_EQ(list.GetAt(0), "2");
    EXPECT_EQ(list.GetAt(7), "9");

    CHistoryList dup = MakeList({"x", "X", "", "x"});
    EXPECT_EQ(Entries(dup), (std::vector<std::string>{"x", "X", "", "x"}));
}

TEST(HistoryListTest, MaximumIsNotAppliedBackwards) {
    CHistoryList list = MakeList({"1", "2", "3", "4"});
    ASSERT_TRUE(list.SetMaxCount(2));
    EXPECT_EQ(list.GetSize(), 4);
    // With four entries and a maximum of 2, "1" goes and "5" comes, so the size stays at 4 instead
    // of shrinking to 2.
    list.Push("5"); // drops a single entry only
    EXPECT_EQ(Entries(list), (std::vector<std::string>{"2", "3", "4", "5"}));
}

TEST(HistoryListTest, LookupMovesFoundEntryInItsStoredCase) {
    struct Case {
        const char* name;
        std::vector<const char*> before;
        const char* text;
        bool bAdd;
        // Index of the match before any move, or -1 if the text was not there, even when bAdd then
        // adds it. In the first case "/Home/Backup" is found at 2 and ends up at 4.
        int result;
        std::vector<std::string> after;
    };
    // The searched text differs in case from the stored one in most rows, so the expected lists
    // show that a match keeps its stored spelling. In the last row "X" matches "x" at 0 first, and
    // that entry moves behind "y" while the exact "X" stays.
    const std::vector<Case> cases = {
        {"latin, moved to newest",
         {"/a", "/b", "/Home/Backup", "/c", "/d"},
         "/home/BACKUP",
         true,
         2,
         {"/a", "/b", "/c", "/d", "/Home/Backup"}},
        {"without bAdd nothing moves",
         {"/a", "/Home/Backup", "/c"},
         "/HOME/backup",
         false,
         1,
         {"/a", "/Home/Backup", "/c"}},
        {"newest stays", {"/a", "/b"}, "/B", true, 1, {"/a", "/b"}},
        {"new text on full list",
         {"1", "2", "3", "4", "5", "6", "7", "8"},
         "9",
         true,
         -1,
         {"2", "3", "4", "5", "6", "7", "8", "9"}},
        {"new text without bAdd", {"1"}, "2", false, -1, {"1"}},
        {"full-width latin", {"ＡＢＣ", "x"}, "ａｂｃ", true, 0, {"x", "ＡＢＣ"}},
        {"greek and cyrillic", {"Ωμέγα", "Привет"}, "ωΜΈΓΑ", true, 0, {"Привет", "Ωμέγα"}},
        {"cyrillic", {"Привет", "a"}, "пРИВЕТ", false, 0, {"Привет", "a"}},
        {"japanese kana has no case",
         {"バックアップ", "ばっくあっぷ"},
         "ばっくあっぷ",
         true,
         1,
         {"バックアップ", "ばっくあっぷ"}},
        {"japanese with latin",
         {"D:\\データ\\Work"},
         "d:\\データ\\WORK",
         true,
         0,
         {"D:\\データ\\Work"}},
        {"first of duplicates", {"x", "X", "y"}, "X", true, 0, {"X", "y", "x"}},
    };
    for (const Case& c : cases) {
        CHistoryList list;
        // Eight matches the row with eight entries, where adding "9" must push out "1".
        list.SetMaxCount(8);
        for (const char* t : c.before) {
            list.Push(t);
        }
        // Lookup runs before the entries are compared because it may reorder the list; the case
        // name identifies a failing row.
        EXPECT_EQ(list.Lookup(c.text, c.bAdd), c.result) << c.name;
        EXPECT_EQ(Entries(list), c.after) << c.name;
    }
}
