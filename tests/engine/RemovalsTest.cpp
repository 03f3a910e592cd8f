// The removals of synchronisation: only inside the destination root, never through a folder
// that is no longer the one scanned, and every removal not made recorded with its error.

#include "ScannedPairTest.h"

#include "engine/FolderTree.h"
#include "engine/WorkPool.h"

#include <atomic>
#include <vector>

using namespace testutil;

namespace {

// googletest builds a new fixture for each test, so the trees, error count and fault plan of one
// test don't reach the next.
class RemovalsTest : public ScannedPairTest {};

} // namespace

TEST_F(RemovalsTest, SyncDeleteRemovesMarkedEntriesInsideTheRootOnly) {
    WriteFile(Src("keep"), "x");
    WriteFile(Dst("keep"), "x");
    WriteFile(Dst("extra"), "x");
    WriteFile(Dst("gone/a"), "x");
    WriteFile(Dst("gone/deep/b"), "x");
    WriteFile(dir / "outside/precious", "x");
    fs::create_directory_symlink(dir / "outside", Dst("linked"));
    Prepare(true);
    // Read before the pass, to check at the end that the reported progress adds up to the work
    // planned by the marking.
    const std::int64_t work = dest.nWork;
    ASSERT_TRUE(dest.SyncDelete(c.ctx, RemovalMode::Remove));
    EXPECT_EQ(List(dir / "dst"), std::set<std::string>{"keep"});
    EXPECT_TRUE(Exists(dir / "outside/precious")); // the link went, not what it points to
    EXPECT_TRUE(Entry(dest, "gone")->nFlags & FE_REMOVED);
    EXPECT_TRUE(Entry(dest, "extra")->nFlags & FE_DELETED);
    EXPECT_EQ(c.nErrors, 0);
    EXPECT_EQ(c.nProgress, work);
}

// The tree was scanned while "gone" was a real folder. After the swap the path gone/a leads to
// outside/a, a file of the same name, so finding the name is not enough to allow the removal.
TEST_F(RemovalsTest, SyncDeleteThroughASwappedFolderRemovesNothing) {
    WriteFile(Dst("gone/a"), "x");
    WriteFile(dir / "outside/a", "x");
    WriteFile(Src("keep"), "x");
    Prepare(true);
    fs::remove_all(Dst("gone"));
    fs::create_directory_symlink(dir / "outside", Dst("gone"));
    ASSERT_TRUE(dest.SyncDelete(c.ctx, RemovalMode::Remove));
    EXPECT_TRUE(Exists(dir / "outside/a"));
    CFolderTree& gone = *Entry(dest, "gone")->pSubTree;
    EXPECT_TRUE(Entry(gone, "a")->nFlags & FE_DELETE_FAILED);
    EXPECT_TRUE(Entry(dest, "gone")->nFlags & FE_REMOVE_FAILED);
    // One error for the file and one for its folder. SyncDelete still returns true: single
    // failures are told by flags and the count, not by the result.
    EXPECT_EQ(c.nErrors, 2);
}

// The same swap one level up: "extra" exists under the new target too. The root has no entry of
// its own, so only the file counts as an error.
TEST_F(RemovalsTest, SyncDeleteOnARootThatNowLeadsElsewhereRemovesNothing) {
    WriteFile(Src("keep"), "x");
    WriteFile(Dst("extra"), "x");
    WriteFile(dir / "other/extra", "x");
    Prepare(true);
    fs::rename(dir / "dst", dir / "dst.moved");
    fs::create_directory_symlink(dir / "other", dir / "dst");
    ASSERT_TRUE(dest.SyncDelete(c.ctx, RemovalMode::Remove));
    EXPECT_TRUE(Exists(dir / "other/extra"));
    EXPECT_TRUE(Entry(dest, "extra")->nFlags & FE_DELETE_FAILED);
    EXPECT_EQ(c.nErrors, 1);
}

TEST_F(RemovalsTest, SkippedRemovalAndFailedRemoval) {
    WriteFile(Src("keep"), "x");
    WriteFile(Dst("f1"), "x");
    WriteFile(Dst("dir/f2"), "x");
    Prepare(true);
    // Skip leaves the disk alone but records each marked entry as a failure, including the folder
    // that would have gone with its contents.
    ASSERT_TRUE(dest.SyncDelete(c.ctx, RemovalMode::Skip));
    EXPECT_TRUE(Exists(Dst("f1")));
    EXPECT_TRUE(Entry(dest, "f1")->nFlags & FE_DELETE_FAILED);
    EXPECT_TRUE(Entry(dest, "dir")->nFlags & FE_REMOVE_FAILED);
    EXPECT_EQ(c.nErrors, 3); // f1, dir/f2, dir

    // Fresh trees and a fresh context, because the first ones already carry the failure flags and
    // the three errors of the skipped pass.
    CFolderTree dest2;
    CFolderTree source2;
    Context c2;
    c2.ctx.pFileSystem = &faulty;
    faulty.plan.FailRemoving("f2", EACCES);
    ASSERT_TRUE(source2.Scan(c2.ctx, dir / "src", ScanDepth::SubFolders, nullptr, nullptr));
    ASSERT_TRUE(dest2.Scan(c2.ctx, dir / "dst", ScanDepth::SubFolders, nullptr, nullptr));
    ASSERT_TRUE(dest2.Mark(c2.ctx, &source2, MarkMode::Remove));
    ASSERT_TRUE(dest2.SyncDelete(c2.ctx, RemovalMode::Remove));
    // The failure in "dir" does not keep its neighbour f1 from being removed.
    EXPECT_FALSE(Exists(Dst("f1")));
    EXPECT_TRUE(Exists(Dst("dir/f2")));
    EXPECT_TRUE(Entry(*Entry(dest2, "dir")->pSubTree, "f2")->nFlags & FE_DELETE_FAILED);
    EXPECT_TRUE(Entry(dest2, "dir")->nFlags & FE_REMOVE_FAILED); // still holds f2
    EXPECT_EQ(c2.nErrors, 2);
}

TEST_F(RemovalsTest, TrashThatFailsNeverFallsBackToRemoval) {
    (void)TrashBase();
    WriteFile(Src("keep"), "x");
    WriteFile(Dst("stays-q2"), "x");
    // Only the trash call is made to fail; a plain removal would succeed. The file still being
    // there therefore shows that none was tried.
    faulty.plan.Fail(FsCall::TrashFileAt, EIO).Named("stays-q2");
    c.ctx.bTrushSync = 1;
    Prepare(true);
    ASSERT_TRUE(dest.SyncDelete(c.ctx, RemovalMode::Remove));
    EXPECT_TRUE(Exists(Dst("stays-q2")));
    EXPECT_TRUE(Entry(dest, "stays-q2")->nFlags & FE_DELETE_FAILED);
    EXPECT_EQ(c.nErrors, 1);
}

namespace {

// Twelve folders of three subfolders, each holding a file the source lacks; d5's cannot be
// removed, and d2 is closed to its owner. Returns the names of the files to remove.
std::vector<std::string> BuildManyRemovals(const std::string& src, const std::string& dst) {
    std::vector<std::string> gone;
    for (int d = 0; d < 12; ++d) {
        for (int s = 0; s < 3; ++s) {
            const std::string folder = "d" + std::to_string(d) + "/s" + std::to_string(s) + "/";
            WriteFile(src + "/" + folder + "keep", "x");
            WriteFile(dst + "/" + folder + "keep", "x");
            // The numbers make each name unique over the whole tree, as in d5/s1/gone-5-1, so a
            // fault or a search of the trash can pick out one file by name alone.
            const std::string name = "gone-" + std::to_string(d) + "-" + std::to_string(s);
            WriteFile(dst + "/" + folder + name, name);
            gone.push_back(folder + name);
        }
    }
    // Comes after the loop because it takes away the write permission needed to create s0 to s2
    // inside d2.
    fs::permissions(dst + "/d2", fs::perms::owner_read | fs::perms::owner_exec);
    return gone;
}

} // namespace

// Removals shared out to several threads remove, trash or keep exactly what one thread does;
// a removal that fails in one folder stops none of the others, and a folder opened up for its
// removals gets its bits back.
TEST_F(RemovalsTest, ThreadsRemoveInEveryFolderWhateverFailsInOne) {
    (void)TrashBase();
    for (const int bTrash : {0, 1}) {
        for (const int nThreads : {1, 8}) {
            SCOPED_TRACE(std::to_string(nThreads) + (bTrash ? " trash" : " remove"));
            // Each combination gets its own pair of trees, such as src18 and dst18 for trash with
            // eight threads, since a pass uses up the files it removes.
            const std::string src =
                dir / ("src" + std::to_string(bTrash) + std::to_string(nThreads));
            const std::string dst =
                dir / ("dst" + std::to_string(bTrash) + std::to_string(nThreads));
            const std::vector<std::string> gone = BuildManyRemovals(src, dst);
            CWorkPool pool(nThreads);
            Context ctx;
            CFaultFileSystem faults;
            // The fault must sit on the call this mode makes, or nothing would fail and the count
            // of one error below would not hold.
            faults.plan.Fail(bTrash ? FsCall::TrashFileAt : FsCall::RemoveFileAt, EIO)
                .Named("gone-5-1");
            ctx.ctx.pFileSystem = &faults;
            ctx.ctx.pPool = &pool;
            ctx.ctx.bTrushSync = bTrash;
            CFolderTree from;
            CFolderTree to;
            ASSERT_TRUE(from.Scan(ctx.ctx, src, ScanDepth::SubFolders, nullptr, nullptr));
            ASSERT_TRUE(to.Scan(ctx.ctx, dst, ScanDepth::SubFolders, nullptr, nullptr));
            ASSERT_TRUE(to.Mark(ctx.ctx, &from, MarkMode::Remove));
            // 12 folders times 3 subfolders with one surplus file each; the "keep" files exist on
            // both sides and are not marked.
            EXPECT_EQ(to.nSyncCount, 36);
            const std::int64_t nWork = to.nWork;
            // Counted after both scans, so that the comparison covers only the folders opened by
            // the removals.
            const int nBefore = OpenDescriptors();
            ASSERT_TRUE(to.SyncDelete(ctx.ctx, RemovalMode::Remove));
            EXPECT_EQ(OpenDescriptors(), nBefore);
            for (const std::string& path : gone) {
                const bool bFails = path == "d5/s1/gone-5-1";
                EXPECT_EQ(Exists(dst + "/" + path), bFails) << path;
                // For "d11/s2/gone-11-2" the slash is at 3: the folder is "d11", the two
                // characters after the slash are "s2", and the file name starts at 3 + 4 = 7.
                const std::size_t slash = path.find('/');
                CFolderTree& sub =
                    *Entry(*Entry(to, path.substr(0, slash))->pSubTree, path.substr(slash + 1, 2))
                         ->pSubTree;
                EXPECT_TRUE(Entry(sub, path.substr(slash + 4))->nFlags &
                            (bFails ? FE_DELETE_FAILED : FE_DELETED))
                    << path;
            }
            EXPECT_EQ(ctx.nErrors, 1);
            // The failed removal counts as progress too, so the total is reached in spite of the
            // error.
            EXPECT_EQ(ctx.nProgress, nWork);
            EXPECT_EQ(fs::status(dst + "/d2").permissions() & fs::perms::all,
                      fs::perms::owner_read | fs::perms::owner_exec);
            if (bTrash) {
                // 36 marked files less the one whose move to the trash fails.
                EXPECT_EQ(TrashedNames("gone-").size(), 35u);
                // Both thread counts use the same trash and the same names, so leftovers from the
                // first round would be counted again in the second.
                for (const std::string& name : TrashedNames("gone-")) {
                    fs::remove(TrashBase() + "/data/Trash/files/" + name);
                }
            }
        }
    }
}

// An abort raised during the removals, from whichever thread, stops every thread's walk: at
// most one removal per thread follows it, SyncDelete says so, and no folder stays open.
TEST_F(RemovalsTest, AbortMidRemovalStopsEveryThread) {
    for (const int nThreads : {1, 8}) {
        SCOPED_TRACE(nThreads);
        const std::string src = dir / ("src" + std::to_string(nThreads));
        const std::string dst = dir / ("dst" + std::to_string(nThreads));
        // 40 folders of 5 files give 200 removals, as the source holds none of them; that leaves
        // plenty undone when the abort comes at the 30th.
        for (int d = 0; d < 40; ++d) {
            for (int f = 0; f < 5; ++f) {
                const std::string name = "d" + std::to_string(d) + "/f" + std::to_string(f);
                WriteFile(dst + "/" + name, "x");
            }
        }
        WriteFile(src + "/keep", "x");
        CWorkPool pool(nThreads);
        Context ctx;
        CFaultFileSystem faults;
        ctx.ctx.pFileSystem = &faults;
        ctx.ctx.pPool = &pool;
        CFolderTree from;
        CFolderTree to;
        ASSERT_TRUE(from.Scan(ctx.ctx, src, ScanDepth::SubFolders, nullptr, nullptr));
        ASSERT_TRUE(to.Scan(ctx.ctx, dst, ScanDepth::SubFolders, nullptr, nullptr));
        ASSERT_TRUE(to.Mark(ctx.ctx, &from, MarkMode::Remove));
        // Atomic because the hook below can run on several pool threads at once.
        std::atomic<int> nRemovals{0};
        std::atomic<int> nAfter{0};
        faults.plan.Before(FsCall::RemoveFileAt, [&](const FsCallSite&) {
            // Runs before each removal. The one that brings the count to 30 clears bRunEvent, and
            // later arrivals that see it cleared go to nAfter. Testing for exactly 30 makes the
            // abort happen once, even if another thread read the flag just before and raises the
            // count to 31.
            if (!ctx.bRunEvent.load()) {
                ++nAfter;
            } else if (++nRemovals == 30) {
                ctx.bRunEvent = false;
            }
        });
        const int nBefore = OpenDescriptors();
        EXPECT_FALSE(to.SyncDelete(ctx.ctx, RemovalMode::Remove));
        EXPECT_EQ(OpenDescriptors(), nBefore);
        // The thread that aborts stops after its current removal, while each other thread may
        // already be past its own check: 0 with one thread, up to 7 with eight.
        EXPECT_LE(nAfter.load(), nThreads - 1);
        EXPECT_LT(faults.Calls(FsCall::RemoveFileAt), 200);
    }
}
