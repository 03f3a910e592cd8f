/*
 * Runs whole backups and restores in a temporary folder and checks what a run with version keeping
 * leaves in the versions folder at the destination's root. A test writes files with chosen times,
 * sets tmNow, calls Backup and then looks at dst, at the run folder named after tmNow and at
 * state, which holds the errors and trees of the last run. RestoreAsOf goes the other way: it
 * reads dst as its source, writes into another folder and returns a Snapshot to compare. The last
 * test checks the escaping of record lines alone.
 */
#include "EngineTestUtil.h"

#include "engine/Versions.h"
#include "platform/DateTimeText.h"
#include "platform/Paths.h"

#include <map>

using namespace testutil;

namespace {

constexpr std::int64_t kNight0 = 1800000000; // the first night's run
constexpr std::int64_t kDay = 24 * 60 * 60;

// A tree as text: every file with its content, every folder with a trailing "/".
using Snapshot = std::map<std::string, std::string>;

// The versions folder is left out at the root only, as rel is compared with its bare name. This
// lets a Snapshot of dst equal one of src.
Snapshot Take(const std::string& root) {
    Snapshot out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string rel = fs::relative(it->path(), root).string();
        if (rel == kVersionsFolderName) {
            // Has to come before the loop's ++it, which would otherwise go down into the folder.
            it.disable_recursion_pending();
            continue;
        }
        out[it->is_directory() ? rel + "/" : rel] = it->is_directory() ? "" : ReadFile(it->path());
    }
    return out;
}

class VersionsTest : public ::testing::Test {
protected:
    // Declared before src and dst, whose initialisers use it; members are initialised in this
    // order.
    TempDir dir;
    std::string src = dir / "src";
    std::string dst = dir / "dst";
    std::int64_t tmNow = kNight0;

    // One run of one condition; restores read dst as of tmAsOf into target.
    unsigned RunOnce(const std::string& from, const std::string& to, bool bSync, bool bRestore,
                     std::int64_t tmAsOf, const VersionLimits& limits = {0, 0},
                     IFileSystem* pFs = nullptr, int nMode = RUN_MODE_NORMAL) {
        // A fresh state for each run. References into the former one end here, while the new one
        // stays for the test to look at.
        state = std::make_unique<RunState>();
        BackupCondition c;
        c.strName = "nightly";
        c.strFrom = from;
        c.strTo = to;
        c.bSync = bSync;
        c.bSubFolder = 1;
        state->lists.Add(c);
        state->eVersions = VersionKeeping::Keep;
        state->versionLimits = limits;
        state->bRestore = bRestore;
        state->tmRestoreAsOf = tmAsOf;
        state->nRunMode = nMode;
        state->context.pFileSystem = pFs;
        // The run's clock is tmNow, read at each call, so a test dates a run by setting tmNow
        // first.
        state->clockNow = [this] { return tmNow; };
        state->Start();
        return BackupThreadProc(*state, channel);
    }
    // A sync backup, so files gone from src are removed from dst. Limits of 0 and 0 prune nothing:
    // seven nights leave seven runs.
    unsigned Backup(const VersionLimits& limits = {0, 0}) {
        return RunOnce(src, dst, true, false, -1, limits);
    }
    // Give each call a name of its own: the restore does not sync, so files of an earlier one in
    // the same target would stay and show up in the Snapshot. For tmAsOf, -1 means the latest
    // backup.
    Snapshot RestoreAsOf(std::int64_t tmAsOf, const std::string& name) {
        const std::string target = dir / name;
        EXPECT_EQ(RunOnce(dst, target, false, true, tmAsOf), 0u);
        EXPECT_EQ(state->nErrorCount.load(), 0);
        return Take(target);
    }
    // tmRun has to be the exact tmNow of the run, as the folder's name is made from it.
    std::string VersionsOf(std::int64_t tmRun) const {
        return JoinPath(JoinPath(dst, kVersionsFolderName), FormatRunFolderName(tmRun));
    }

    std::unique_ptr<RunState> state;
    RecordingChannel channel;
};

} // namespace

TEST_F(VersionsTest, ReplacedAndRemovedFilesKeepTheirShape) {
    WriteFile(src + "/photos/2019/a.jpg", "new a", kNight0 - 10);
    WriteFile(src + "/keep.txt", "k", kNight0 - 10);
    WriteFile(dst + "/photos/2019/a.jpg", "old a", kNight0 - 1000);
    WriteFile(dst + "/keep.txt", "k", kNight0 - 10);
    // Only in dst, so the sync removes it. keep.txt above has the same content and time on both
    // sides and must give no version.
    WriteFile(dst + "/gone/deep/b.txt", "b", kNight0 - 1000);
    fs::create_directories(dst + "/gone/empty");
    ASSERT_EQ(Backup(), 0u);
    EXPECT_EQ(state->nErrorCount.load(), 0);
    const std::string run = VersionsOf(kNight0);
    EXPECT_EQ(ReadFile(dst + "/photos/2019/a.jpg"), "new a");
    EXPECT_EQ(ReadFile(run + "/photos/2019/a.jpg"), "old a");
    EXPECT_EQ(ReadFile(run + "/gone/deep/b.txt"), "b");
    EXPECT_TRUE(fs::is_directory(run + "/gone/empty")); // a removed folder keeps its shape
    EXPECT_FALSE(Exists(dst + "/gone"));
    EXPECT_FALSE(Exists(run + "/keep.txt"));
    // Moved, not copied: the version is the very file that stood in the backup.
    EXPECT_EQ(Lstat(run + "/photos/2019/a.jpg").st_mtime, kNight0 - 1000);
}

TEST_F(VersionsTest, AFailedMoveKeepsTheOldFileAndFailsTheUpdate) {
    CFaultFileSystem noMoves;
    noMoves.plan.Fail(FsCall::MoveAt, EACCES);
    WriteFile(src + "/a.txt", "new", kNight0 - 10);
    WriteFile(dst + "/a.txt", "old", kNight0 - 1000);
    WriteFile(dst + "/b.txt", "removed", kNight0 - 1000);
    ASSERT_EQ(RunOnce(src, dst, true, false, -1, {0, 0}, &noMoves), 0u);
    // One for a.txt, whose old version could not be moved away and so was not overwritten, and one
    // for b.txt, which could not be removed. The run as a whole still returns 0.
    EXPECT_EQ(state->nErrorCount.load(), 2);
    EXPECT_EQ(ReadFile(dst + "/a.txt"), "old");
    EXPECT_EQ(ReadFile(dst + "/b.txt"), "removed");
    CFolderTree& source = *state->lists.listRunSource[0];
    const RunReason* reason = state->lists.notes.FindNote(Entry(source, "a.txt"));
    ASSERT_NE(reason, nullptr);
    // rfind with position 0 can match only at the very start of the text.
    EXPECT_EQ(reason->strText.rfind(kReasonVersionPrefix, 0), 0u) << reason->strText;
    EXPECT_NE(Entry(source, "a.txt")->nFlags & FE_COPY_FAILED, 0u);
}

TEST_F(VersionsTest, TheVersionsFolderIsNeverScannedSyncedPlannedOrRestored) {
    WriteFile(src + "/a.txt", "a", kNight0 - 10);
    // Missing in the source, so a sync that scanned it would count it as extra and remove it.
    WriteFile(dst + "/" + kVersionsFolderName + "/2020-01-01 000000/x.txt", "kept", kNight0);
    for (int nMode : {RUN_MODE_PLAN, RUN_MODE_NORMAL}) {
        ASSERT_EQ(RunOnce(src, dst, true, false, -1, {0, 0}, nullptr, nMode), 0u);
        EXPECT_EQ(state->nErrorCount.load(), 0);
        EXPECT_EQ(state->lists.listRunDest[0]->FindName(kVersionsFolderName), nullptr);
        EXPECT_EQ(state->lists.listRunDest[0]->nSyncCount, 0);
    }
    EXPECT_EQ(ReadFile(dst + "/" + kVersionsFolderName + "/2020-01-01 000000/x.txt"), "kept");
    // A restore of the latest backup swaps the sides: the folder is at the source's root.
    EXPECT_EQ(RestoreAsOf(-1, "restored"), (Snapshot{{"a.txt", "a"}}));
}

// A week of nightly runs: replaced, removed and added files and folders; restores as of three
// dates give the trees the backup held then.
TEST_F(VersionsTest, AWeekOfNightsRestoresAsOfThreeDates) {
    std::vector<Snapshot> nights;
    // Changes the source ten minutes before the run at t, backs up and stores the resulting tree.
    // A failed ASSERT leaves the lambda, not the test.
    const auto night = [&](int k, const std::function<void(std::int64_t)>& change) {
        const std::int64_t t = kNight0 + k * kDay;
        change(t - 600);
        tmNow = t;
        ASSERT_EQ(Backup(), 0u);
        ASSERT_EQ(state->nErrorCount.load(), 0);
        nights.push_back(Take(dst));
        ASSERT_EQ(nights.back(), Take(src));
    };
    night(0, [&](std::int64_t t) {
        WriteFile(src + "/notes.txt", "v0", t);
        WriteFile(src + "/photos/2019/a.jpg", "a0", t);
        WriteFile(src + "/photos/2019/b.jpg", "b0", t);
        WriteFile(src + "/old/x.txt", "x0", t);
    });
    night(1, [&](std::int64_t t) {
        WriteFile(src + "/notes.txt", "v1", t);
        fs::remove(src + "/photos/2019/b.jpg");
        WriteFile(src + "/new/c.txt", "c1", t);
    });
    night(2, [&](std::int64_t t) {
        fs::remove_all(src + "/old");
        WriteFile(src + "/photos/2019/a.jpg", "a2", t);
    });
    night(3, [&](std::int64_t t) {
        WriteFile(src + "/notes.txt", "v3", t);
        fs::remove_all(src + "/new");
        WriteFile(src + "/photos/2019/b.jpg", "b3", t); // back again, new content
    });
    night(4, [&](std::int64_t t) { WriteFile(src + "/old/x.txt", "x4", t); });
    night(5, [&](std::int64_t) { fs::remove(src + "/notes.txt"); });
    night(6, [&](std::int64_t t) { WriteFile(src + "/photos/2019/a.jpg", "a6", t); });
    // Each date is taken an hour after its night's run. As of night 2, notes.txt is v1 (moved away
    // on night 3), a.jpg is a2 (moved on night 6), new/c.txt is back, and b.jpg and old/x.txt,
    // added again on nights 3 and 4, must be absent.
    const std::pair<int, const char*> dates[] = {{0, "asof0"}, {2, "asof2"}, {4, "asof4"}};
    for (const auto& [k, name] : dates) {
        SCOPED_TRACE(name);
        EXPECT_EQ(RestoreAsOf(kNight0 + k * kDay + 3600, name),
                  nights[static_cast<std::size_t>(k)]);
    }
    // The latest backup is today's tree, and the restores changed nothing in the backup.
    EXPECT_EQ(RestoreAsOf(-1, "latest"), nights.back());
    EXPECT_EQ(Take(dst), nights.back());
    std::vector<VersionRun> runs;
    ASSERT_TRUE(ListVersionRuns(GetPosixFileSystem(), JoinPath(dst, kVersionsFolderName), runs));
    // Nights 0 and 4 only added files and still count as runs.
    EXPECT_EQ(runs.size(), 7u);
}

TEST_F(VersionsTest, PrunedByDaysAndByCount) {
    for (int k = 0; k < 6; ++k) {
        WriteFile(src + "/a.txt", "a" + std::to_string(k), kNight0 + k * kDay - 600);
        WriteFile(src + "/night" + std::to_string(k), "n", kNight0 + k * kDay - 600);
        tmNow = kNight0 + k * kDay;
        // Only the last night prunes, to three days and two versions of a file.
        ASSERT_EQ(Backup(k == 5 ? VersionLimits{3, 2} : VersionLimits{0, 0}), 0u);
    }
    std::vector<VersionRun> runs;
    ASSERT_TRUE(ListVersionRuns(GetPosixFileSystem(), JoinPath(dst, kVersionsFolderName), runs));
    // Older than three days: the runs of nights 0 and 1 are gone, records with them.
    std::vector<std::string> names;
    for (const VersionRun& run : runs) {
        names.push_back(run.strName);
    }
    // Night 2 is exactly three days before night 5 and stays: the limit drops only what is older.
    EXPECT_EQ(names, (std::vector<std::string>{FormatRunFolderName(kNight0 + 2 * kDay),
                                               FormatRunFolderName(kNight0 + 3 * kDay),
                                               FormatRunFolderName(kNight0 + 4 * kDay),
                                               FormatRunFolderName(kNight0 + 5 * kDay)}));
    EXPECT_FALSE(Exists(JoinPath(dst, kVersionsFolderName) + "/" +
                        FormatRunFolderName(kNight0 + kDay) + kAddedRecordSuffix));
    // At most two versions of a.txt: the newest two.
    EXPECT_FALSE(Exists(VersionsOf(kNight0 + 2 * kDay) + "/a.txt"));
    EXPECT_FALSE(Exists(VersionsOf(kNight0 + 3 * kDay) + "/a.txt"));
    // The run of night k holds what night k replaced, so night 4 has a3 and night 5 has a4. The
    // count limit takes a1 and a2 out of runs that themselves stay.
    EXPECT_EQ(ReadFile(VersionsOf(kNight0 + 4 * kDay) + "/a.txt"), "a3");
    EXPECT_EQ(ReadFile(VersionsOf(kNight0 + 5 * kDay) + "/a.txt"), "a4");
    EXPECT_EQ(ReadFile(dst + "/a.txt"), "a5");
}

TEST(VersionRecordTest, LinesCannotBeForged) {
    const std::string names[] = {"a", "with\nnewline/x", "back\\slash", "cr\r", "sp ace/"};
    for (const std::string& name : names) {
        // File names may hold newlines, and a raw one would split a record into two lines. Reading
        // back has to return the very same name.
        const std::string line = EscapeRecordLine(name);
        EXPECT_EQ(line.find('\n'), std::string::npos);
        std::string back;
        ASSERT_TRUE(UnescapeRecordLine(line, back));
        EXPECT_EQ(back, name);
    }
    std::string out;
    // A backslash before a letter that forms no known escape is refused, not taken literally.
    EXPECT_FALSE(UnescapeRecordLine("bad\\q", out));
}
