/*
 * Checks how marking one scanned folder tree against another decides what to copy to a backup and
 * what to delete from it. Each test writes files with chosen times and sizes under a temporary
 * source and destination, scans both into trees, then calls Mark on the tree whose entries are to
 * be flagged. Copy mode runs on the source with the destination as the other side, Remove mode the
 * other way round. The results are read from the flags on the entries and from the totals nWork
 * and nSyncCount on the tree. Files must be written before the scan, and the scan must come before
 * Mark.
 */
#include "EngineTestUtil.h"

#include "engine/FolderTree.h"

using namespace testutil;

namespace {

// A fixed time in seconds, so that time differences between the two sides are exact and do not
// depend on when the test runs.
constexpr std::int64_t kBase = 1700000000;

// A source and a destination folder scanned into trees.
class CompareRuleTest : public ::testing::Test {
protected:
    TempDir dir;
    Context c;
    CFolderTree source;
    CFolderTree dest;
    std::string Src(const std::string& name) { return dir / ("src/" + name); }
    std::string Dst(const std::string& name) { return dir / ("dst/" + name); }
    // Both folders are created first, so a test may write to one side only. The patterns limit the
    // source scan alone; the destination is always scanned in full. A failed ASSERT here ends this
    // helper but not the test that called it.
    void ScanBoth(const char* targets = nullptr) {
        fs::create_directories(dir / "src");
        fs::create_directories(dir / "dst");
        auto t = SplitPatterns(targets ? targets : "");
        ASSERT_TRUE(source.Scan(c.ctx, dir / "src", ScanDepth::SubFolders, t.get(), nullptr));
        ASSERT_TRUE(dest.Scan(c.ctx, dir / "dst", ScanDepth::SubFolders, nullptr, nullptr));
    }
};

} // namespace

TEST_F(CompareRuleTest, TimeDecisionTable) {
    struct Case {
        const char* name;
        std::int64_t srcSec;
        long srcNsec;
        std::int64_t dstSec;
        long dstNsec;
        std::uint32_t timeFlag;
        bool copy;
    };
    // Times less than one full second apart count as the same, in either direction: 999999900 ns
    // is 100 ns short of a second and gives FE_SAME, while exactly one second gives FE_NEWER or
    // FE_OLDER. Only a newer source is copied.
    const Case cases[] = {
        {"exactly_one_second_later", kBase + 1, 0, kBase, 0, FE_NEWER, true},
        {"almost_one_second_later", kBase, 999999900, kBase, 0, FE_SAME, false},
        {"same", kBase, 0, kBase, 0, FE_SAME, false},
        {"almost_one_second_earlier", kBase, 0, kBase, 999999900, FE_SAME, false},
        {"one_second_earlier", kBase, 0, kBase + 1, 0, FE_OLDER, false},
        {"a_day_earlier", kBase, 0, kBase + 86400, 0, FE_OLDER, false},
    };
    for (const Case& k : cases) {
        // Both contents are one byte long, so only the times differ.
        WriteFile(Src(k.name), "s", k.srcSec, k.srcNsec);
        WriteFile(Dst(k.name), "d", k.dstSec, k.dstNsec);
    }
    WriteFile(Src("new"), std::string(2048, 'n'), kBase);
    ScanBoth();
    ASSERT_TRUE(source.Mark(c.ctx, &dest, MarkMode::Copy));
    std::int64_t expectedWork = 0;
    for (const Case& k : cases) {
        FileEntry* e = Entry(source, k.name);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->nFlags & (FE_OLDER | FE_SAME | FE_NEWER), k.timeFlag) << k.name;
        EXPECT_TRUE(e->nFlags & FE_FOUND) << k.name;
        EXPECT_EQ((e->nFlags & FE_COPY) != 0, k.copy) << k.name;
        expectedWork += k.copy ? e->Work() : 0;
    }
    // Compared whole, not masked: a file with no counterpart carries neither FE_FOUND nor a time
    // flag.
    EXPECT_EQ(Entry(source, "new")->nFlags, static_cast<std::uint32_t>(FE_COPY));
    // A file's work is its size in KiB plus 8, so 2048 bytes give 2 + 8.
    expectedWork += 2 + 8;
    EXPECT_EQ(source.nWork, expectedWork);
}

TEST_F(CompareRuleTest, NamesPairExactly) {
    WriteFile(Src("A.TXT"), "s", kBase + 10);
    WriteFile(Dst("a.txt"), "d", kBase);
    ScanBoth();
    ASSERT_TRUE(dest.Mark(c.ctx, &source, MarkMode::Remove));
    ASSERT_TRUE(source.Mark(c.ctx, &dest, MarkMode::Copy));
    // Two different files here: the source one is new, the destination one is extra.
    EXPECT_EQ(Entry(source, "A.TXT")->nFlags, static_cast<std::uint32_t>(FE_COPY));
    EXPECT_EQ(Entry(dest, "a.txt")->nFlags, static_cast<std::uint32_t>(FE_DELETE));
    EXPECT_EQ(dest.nSyncCount, 1);
}

TEST_F(CompareRuleTest, NewFolderCountsItselfAndEverythingInside) {
    WriteFile(Src("new/a"), std::string(1024, 'x'));
    WriteFile(Src("new/inner/b"), "x");
    fs::create_directories(Src("new/inner/empty"));
    ScanBoth();
    ASSERT_TRUE(source.Mark(c.ctx, &dest, MarkMode::Copy));
    // new, inner, empty: 3 folders; a: 1 KiB + 8; b: 8.
    EXPECT_EQ(source.nWork, 3 * 8 + 9 + 8);
    // A subtree's nWork covers what lies inside it: 8 for b and 8 for empty. The 8 for inner
    // itself is counted by its parent.
    CFolderTree& inner = *Entry(*Entry(source, "new")->pSubTree, "inner")->pSubTree;
    EXPECT_EQ(Entry(inner, "b")->nFlags, static_cast<std::uint32_t>(FE_COPY));
    EXPECT_EQ(inner.nWork, 8 + 8);
}

TEST_F(CompareRuleTest, FolderAgainstFileAndFileAgainstFolder) {
    WriteFile(Src("wasfile/a"), "x");
    WriteFile(Dst("wasfile"), "x", kBase);
    WriteFile(Src("wasfolder"), "x", kBase + 5);
    // Creating "a" sets the folder's own time to now, so it is put back to kBase afterwards. Only
    // then is the source file, at kBase + 5, the newer one and marked for copying.
    WriteFile(Dst("wasfolder/a"), "x");
    ::utimensat(AT_FDCWD, Dst("wasfolder").c_str(),
                std::array<timespec, 2>{timespec{kBase, 0}, timespec{kBase, 0}}.data(), 0);
    ScanBoth();
    ASSERT_TRUE(source.Mark(c.ctx, &dest, MarkMode::Copy));
    FileEntry* folder = Entry(source, "wasfile");
    EXPECT_TRUE(folder->nFlags & FE_FOUND);
    EXPECT_TRUE(Entry(*folder->pSubTree, "a")->nFlags & FE_COPY);
    EXPECT_TRUE(Entry(source, "wasfolder")->nFlags & FE_COPY);
    EXPECT_EQ(source.nWork, 8 + Entry(source, "wasfolder")->Work()); // no 8 for "wasfile"
}

TEST_F(CompareRuleTest, SynchronisingMarksWholeFoldersAndCountsOnlyFiles) {
    WriteFile(Src("keep"), "x");
    WriteFile(Src("filtered.log"), "x");
    WriteFile(Dst("keep"), "x");
    WriteFile(Dst("filtered.log"), "x");
    WriteFile(Dst("gone/a"), "x");
    WriteFile(Dst("gone/b/c"), "x");
    ScanBoth("keep"); // the source scan leaves filtered.log out
    ASSERT_TRUE(dest.Mark(c.ctx, &source, MarkMode::Remove));
    // Masked because keep exists on both sides and so may carry other flags.
    EXPECT_EQ(Entry(dest, "keep")->nFlags & FE_DELETE, 0u);
    EXPECT_TRUE(Entry(dest, "filtered.log")->nFlags & FE_DELETE);
    FileEntry* gone = Entry(dest, "gone");
    EXPECT_TRUE(gone->nFlags & FE_DELETE);
    EXPECT_TRUE(Entry(*gone->pSubTree, "b")->nFlags & FE_DELETE);
    EXPECT_EQ(dest.nSyncCount, 3);      // filtered.log, a, c
    EXPECT_EQ(dest.nWork, 8 * (3 + 2)); // three files, two folders
}

TEST_F(CompareRuleTest, MarkingAgainstNothing) {
    WriteFile(Src("a"), std::string(4096, 'x'));
    WriteFile(Src("f/b"), "x");
    ScanBoth();
    ASSERT_TRUE(source.Mark(c.ctx, nullptr, MarkMode::Copy));
    // With no other tree everything is new: 4 KiB + 8 for a, 8 for the folder f and 8 for b, 28 in
    // all.
    EXPECT_EQ(source.nWork, (4 + 8) + 8 + 8);
}

TEST_F(CompareRuleTest, UnreadableSourceFolderProtectsItsBackup) {
    WriteFile(Src("a"), "x");
    WriteFile(Src("locked/kept"), "x");
    WriteFile(Dst("a"), "x");
    WriteFile(Dst("locked/kept"), "x");
    WriteFile(Dst("locked/other"), "x");
    CFaultFileSystem faulty;
    // The fault must be in place before the scan. Opening the folder fails, yet the scan as a
    // whole still succeeds.
    faulty.plan.FailOpening(Src("locked"), EACCES);
    c.ctx.pFileSystem = &faulty;
    ScanBoth();
    ASSERT_TRUE(dest.Mark(c.ctx, &source, MarkMode::Remove));
    // Even locked/other, which the source does not have, stays unmarked: a folder that could not
    // be read says nothing about what is missing from it.
    EXPECT_EQ(dest.nWork, 0);
    EXPECT_EQ(dest.nSyncCount, 0);
}

TEST_F(CompareRuleTest, FindIsExactAndTakesTheFirstOfAName) {
    WriteFile(Dst("x"), "x", kBase);
    ScanBoth();
    CFolderTree probes; // holds the probes' names
    probes.AddEntry("X");
    probes.AddEntry("x");
    probes.AddEntry("x");
    FileEntry& upper = probes.listEntry[0];
    EXPECT_EQ(dest.Find(c.ctx, &upper), nullptr);
    // Find writes its result into the entry passed to it; a miss leaves the flags at 0.
    EXPECT_EQ(upper.nFlags, 0u);
    FileEntry& probe = probes.listEntry[1];
    // Takes over the time of the destination file, so the match also yields FE_SAME.
    probe.ftWrite = Entry(dest, "x")->ftWrite;
    EXPECT_EQ(dest.Find(c.ctx, &probe), Entry(dest, "x"));
    EXPECT_EQ(probe.nFlags, static_cast<std::uint32_t>(FE_FOUND | FE_SAME));
    // Once the run is stopped, Find returns null even for a name that exists, and Mark returns
    // false, so a null from Find alone does not prove absence.
    c.bRunEvent = false;
    FileEntry& other = probes.listEntry[2];
    EXPECT_EQ(dest.Find(c.ctx, &other), nullptr);
    EXPECT_FALSE(dest.Mark(c.ctx, &source, MarkMode::Remove));
}

// With the size option a copy of another size is changed, whatever the times say; without it
// only the times decide. A folder in the file's place is decided by the times alone.
TEST_F(CompareRuleTest, SizeOptionMarksAnotherSize) {
    struct Case {
        const char* name;
        const char* src;
        std::int64_t srcSec;
        const char* dst; // null: a folder
        std::int64_t dstSec;
        bool copyWithout;
        bool copyWith;
    };
    const Case cases[] = {
        {"same_time_same_size", "abc", kBase, "xyz", kBase, false, false},
        {"same_time_other_size", "abcd", kBase, "abc", kBase, false, true},
        {"copy_newer_other_size", "abcd", kBase, "abc", kBase + 60, false, true},
        {"source_newer_same_size", "abc", kBase + 60, "abc", kBase, true, true},
        {"folder_in_its_place", "abcd", kBase, nullptr, kBase, false, false},
    };
    for (const Case& k : cases) {
        WriteFile(Src(k.name), k.src, k.srcSec);
        if (k.dst) {
            WriteFile(Dst(k.name), k.dst, k.dstSec);
        } else {
            // The new folder keeps its creation time, later than kBase, so the source file counts
            // as older and is not copied under either setting; dstSec is not applied here.
            fs::create_directories(Dst(k.name));
        }
    }
    ScanBoth();
    for (const int bSizeChange : {0, 1}) {
        // Mark leaves flags in the entries, so each pass scans new trees and the second does not
        // see marks from the first.
        CFolderTree fresh;
        ASSERT_TRUE(fresh.Scan(c.ctx, dir / "src", ScanDepth::SubFolders, nullptr, nullptr));
        CFolderTree other;
        ASSERT_TRUE(other.Scan(c.ctx, dir / "dst", ScanDepth::SubFolders, nullptr, nullptr));
        c.ctx.bSizeChange = bSizeChange;
        ASSERT_TRUE(fresh.Mark(c.ctx, &other, MarkMode::Copy));
        for (const Case& k : cases) {
            const FileEntry* e = Entry(fresh, k.name);
            ASSERT_NE(e, nullptr);
            // For example, same_time_other_size has 4 bytes against 3 at equal times: not copied
            // with 0, copied with 1.
            EXPECT_EQ((e->nFlags & FE_COPY) != 0, bSizeChange ? k.copyWith : k.copyWithout)
                << k.name << " with the option " << bSizeChange;
        }
    }
}
