// The removals of synchronisation: only inside the destination root, never through a folder
// that is no longer the one scanned, and every removal not made recorded with its error.

#include "ScannedPairTest.h"

#include "engine/FolderTree.h"

using namespace testutil;

namespace {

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
    const std::int64_t work = dest.nWork;
    ASSERT_TRUE(dest.SyncDelete(c.ctx, RemovalMode::Remove));
    EXPECT_EQ(List(dir / "dst"), std::set<std::string>{"keep"});
    EXPECT_TRUE(Exists(dir / "outside/precious")); // the link went, not what it points to
    EXPECT_TRUE(Entry(dest, "gone")->nFlags & FE_REMOVED);
    EXPECT_TRUE(Entry(dest, "extra")->nFlags & FE_DELETED);
    EXPECT_EQ(c.nErrors, 0);
    EXPECT_EQ(c.nProgress, work);
}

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
    EXPECT_EQ(c.nErrors, 2);
}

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
    ASSERT_TRUE(dest.SyncDelete(c.ctx, RemovalMode::Skip));
    EXPECT_TRUE(Exists(Dst("f1")));
    EXPECT_TRUE(Entry(dest, "f1")->nFlags & FE_DELETE_FAILED);
    EXPECT_TRUE(Entry(dest, "dir")->nFlags & FE_REMOVE_FAILED);
    EXPECT_EQ(c.nErrors, 3); // f1, dir/f2, dir

    CFolderTree dest2;
    CFolderTree source2;
    Context c2;
    c2.ctx.pFileSystem = &faulty;
    faulty.plan.FailRemoving("f2", EACCES);
    ASSERT_TRUE(source2.Scan(c2.ctx, dir / "src", ScanDepth::SubFolders, nullptr, nullptr));
    ASSERT_TRUE(dest2.Scan(c2.ctx, dir / "dst", ScanDepth::SubFolders, nullptr, nullptr));
    ASSERT_TRUE(dest2.Mark(c2.ctx, &source2, MarkMode::Remove));
    ASSERT_TRUE(dest2.SyncDelete(c2.ctx, RemovalMode::Remove));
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
    faulty.plan.Fail(FsCall::TrashFileAt, EIO).Named("stays-q2");
    c.ctx.bTrushSync = 1;
    Prepare(true);
    ASSERT_TRUE(dest.SyncDelete(c.ctx, RemovalMode::Remove));
    EXPECT_TRUE(Exists(Dst("stays-q2")));
    EXPECT_TRUE(Entry(dest, "stays-q2")->nFlags & FE_DELETE_FAILED);
    EXPECT_EQ(c.nErrors, 1);
}
