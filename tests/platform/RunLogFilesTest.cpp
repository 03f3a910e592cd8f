/*
 * Checks how run logs are named, written, pruned and found again, in a temporary folder and with a
 * fixed present time. The start time in the file name carries the meaning: the expected results
 * for pruning and for the latest log are worked out from names. MakeLog plants files under the
 * names that RunLogFileName gives, and Names reads the folder back as a set. Modification times
 * are set by hand for the unfinished writes alone.
 */
#include "platform/RunLogFiles.h"

#include "../support/TempFolder.h"
#include "../support/TimeZone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kDay = 24 * 60 * 60;
// 2026-12-20 02:30:00 UTC.
constexpr std::int64_t kNow = 1797733800;

// The tests read and write names in UTC.
class RunLogFilesTest : public ::testing::Test {
protected:
    // Sets the path without making the folder, so a test can also see what happens when there is
    // none.
    void SetUp() override { folder = temp / "logs"; }
    // A log of a run that started nAgo seconds before kNow.
    std::string MakeLog(std::int64_t nAgo, const char* program = kRunnerLogProgram) {
        fs::create_directories(folder);
        // The same age and program give the same name and so a single file; callers have to keep
        // the ages apart.
        const std::string name = RunLogFileName(kNow - nAgo, program);
        TempFolder::WriteText(folder + "/" + name, "log");
        return name;
    }
    std::set<std::string> Names() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    TempFolder temp;
    std::string folder;
    // Expected names such as 2026-12-20T023000 hold only in this zone.
    CScopedTimeZone tz{"UTC"};
};

TEST_F(RunLogFilesTest, TheFolderFollowsTheStateHome) {
    struct Case {
        const char* state;
        const char* home;
        const char* expected;
    } cases[] = {
        {"/s", "/home/u", "/s/quillfen/logs"},
        {"", "/home/u", "/home/u/.local/state/quillfen/logs"},
        {"relative/state", "/home/u", "/home/u/.local/state/quillfen/logs"},
        {"", "", "/.local/state/quillfen/logs"},
    };
    // Only an absolute state path is used. An empty or relative one falls back to .local/state
    // under the home, and an empty home leaves that path at the root.
    for (const Case& c : cases) {
        EXPECT_EQ(ChooseRunLogFolder(c.state, c.home), c.expected) << c.state << " " << c.home;
    }
}

TEST_F(RunLogFilesTest, NamesSortByTheStartAndOnlyOurFormCounts) {
    EXPECT_EQ(RunLogFileName(kNow, kRunnerLogProgram), "2026-12-20T023000-quillfen-run.log");
    // 3599 seconds after 02:30:00 is 03:29:59.
    EXPECT_EQ(RunLogFileName(kNow + 3599, kWindowLogProgram), "2026-12-20T032959-quillfen.log");
    // Text order has to equal time order: the pruning test sorts plain names to find the newest.
    EXPECT_LT(RunLogFileName(kNow, kRunnerLogProgram), RunLogFileName(kNow + 1, kRunnerLogProgram));
    struct Case {
        const char* name;
        bool bOurs;
    } cases[] = {
        {"2026-12-20T023000-quillfen-run.log", true},
        {"2026-12-20T023000-quillfen.log", true},
        {"2026-12-20T023000-quillfen-run.log~", false},
        {"2026-12-20T023000-other.log", false},
        {"2026-12-20 023000-quillfen.log", false},
        {"2026-12-2XT023000-quillfen.log", false},
        {"x2026-12-20T023000-quillfen.log", false},
        {".2026-12-20T023000-quillfen.log.a1B2c3", false}, // a write in progress
        {"notes.txt", false},
        {"", false},
    };
    // The name must match from its first character to its last: a trailing ~, a leading x or a
    // letter among the digits is enough to refuse it.
    for (const Case& c : cases) {
        EXPECT_EQ(IsRunLogFileName(c.name), c.bOurs) << c.name;
    }
}

TEST_F(RunLogFilesTest, AWrittenLogIsPrivateWholeAndNeverReplacesAnother) {
    const RunLogWritten first = WriteRunLogFile(folder, kRunnerLogProgram, kNow, "one\n");
    ASSERT_TRUE(first) << first.result.Message();
    EXPECT_EQ(first.strPath, folder + "/2026-12-20T023000-quillfen-run.log");
    EXPECT_EQ(TempFolder::ReadText(first.strPath), "one\n");
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also holds.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(first.strPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A second run of the same second takes the next one; the first file stays as it was.
    const RunLogWritten second = WriteRunLogFile(folder, kRunnerLogProgram, kNow, "two\n");
    ASSERT_TRUE(second) << second.result.Message();
    EXPECT_EQ(second.strPath, folder + "/2026-12-20T023001-quillfen-run.log");
    EXPECT_EQ(TempFolder::ReadText(first.strPath), "one\n");
    EXPECT_EQ(TempFolder::ReadText(second.strPath), "two\n");
    // Counts whatever is in the folder, so a leftover under another name would show.
    EXPECT_EQ(Names().size(), 2u) << "no temporary file is left";
    EXPECT_EQ(FindLatestRunLog(folder), second.strPath);

    // A file where the folder belongs: the reason, and nothing written.
    TempFolder::WriteText(temp / "blocked", "x");
    const RunLogWritten none = WriteRunLogFile(temp / "blocked", kRunnerLogProgram, kNow, "x");
    EXPECT_FALSE(none);
    EXPECT_TRUE(none.strPath.empty());
    EXPECT_EQ(none.eFailure, RunLogFailure::Folder);
    EXPECT_NE(none.result.nCode, 0);
}

// Either rule keeps a file: the newest hundred, or younger than ninety days.
TEST_F(RunLogFilesTest, PruningKeepsTheNewestHundredOrNinetyDaysWhicheverIsMore) {
    struct Case {
        const char* what;
        int nRecent;   // runs within the last ten days
        int nOld;      // runs between 200 and 350 days ago
        int nExpected; // files kept
    } cases[] = {
        {"a hundred runs go back further than ninety days", 10, 150, 100},
        {"more than a hundred runs in ninety days", 130, 20, 130},
        {"few runs, all old", 0, 40, 40},
    };
    for (const Case& c : cases) {
        // The cases share one folder path, so each starts without the files of the case before.
        fs::remove_all(folder);
        std::set<std::string> expected;
        std::vector<std::string> all;
        for (int i = 0; i < c.nRecent; ++i) {
            // Runs lie 5400 seconds apart, from half a day back. The 130th is 43200 + 129 * 5400 =
            // 739800 seconds old, about 8.6 days.
            all.push_back(
                MakeLog(kDay / 2 + i * (kDay / 16), i % 2 ? kWindowLogProgram : kRunnerLogProgram));
        }
        for (int i = 0; i < c.nOld; ++i) {
            all.push_back(MakeLog(200 * kDay + i * kDay));
        }
        // Sorting through reverse iterators puts the newest name at index 0.
        std::sort(all.rbegin(), all.rend());
        for (std::size_t i = 0; i < all.size(); ++i) {
            // Recent runs come first after the sort, so an index below nRecent means younger than
            // ninety days. With 10 recent and 150 old runs, indexes 0 to 99 stay; with 130 and 20,
            // indexes 0 to 129.
            if (i < 100 || static_cast<int>(i) < c.nRecent) {
                expected.insert(all[i]);
            }
        }
        // Proves the expectation itself before the pruning is judged by it.
        ASSERT_EQ(static_cast<int>(expected.size()), c.nExpected) << c.what;
        // Nothing but our own names is ever removed, however old.
        for (const char* foreign : {"notes.txt", "2025-01-01T000000-other.log",
                                    "2025-01-01T000000-quillfen-run.log.bak"}) {
            TempFolder::WriteText(folder + "/" + foreign, "keep");
            expected.insert(foreign);
        }
        // A write that never finished goes after a day, one in progress stays.
        const std::string stale = "." + all.front() + ".aB3dE9";
        const std::string fresh = "." + all.front() + ".Zz9yX8";
        TempFolder::WriteText(folder + "/" + stale, "half");
        TempFolder::WriteText(folder + "/" + fresh, "half");
        // Access time, then modification time. Both are counted from kNow, because PruneRunLogs is
        // given that as the present and the real clock would not fit it.
        const timespec old[2] = {{static_cast<time_t>(kNow - 2 * kDay), 0},
                                 {static_cast<time_t>(kNow - 2 * kDay), 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (folder + "/" + stale).c_str(), old, 0), 0);
        const timespec now[2] = {{static_cast<time_t>(kNow), 0}, {static_cast<time_t>(kNow), 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (folder + "/" + fresh).c_str(), now, 0), 0);
        // Only fresh is added: stale is two days old, past the limit of one day.
        expected.insert(fresh);

        PruneRunLogs(folder, kNow);
        // Comparing whole sets catches a file wrongly removed as well as one wrongly left.
        EXPECT_EQ(Names(), expected) << c.what;
    }
}

TEST_F(RunLogFilesTest, TheLatestIsTheNewestStartOfEitherProgram) {
    EXPECT_EQ(FindLatestRunLog(folder), "") << "no folder";
    fs::create_directories(folder);
    // An empty folder gives the same answer as a missing one.
    EXPECT_EQ(FindLatestRunLog(folder), "");
    MakeLog(3 * kDay);
    const std::string newest = MakeLog(60, kWindowLogProgram);
    // Written last but a day old by its name, so the order of writing must not decide.
    MakeLog(kDay);
    TempFolder::WriteText(folder + "/9999-12-31T235959-other.log", "not ours");
    // The 9999 name sorts behind the others, yet it belongs to another program and is passed over.
    EXPECT_EQ(FindLatestRunLog(folder), folder + "/" + newest);
}

} // namespace
