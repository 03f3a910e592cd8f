/*
 * Runs the copy of a scanned source tree into a destination folder on a real disk and checks what
 * is left there. A test writes files under src and dst, calls Prepare to get the trees source and
 * dest with their work marked, and then calls source.Copy. Changes made to the disk between
 * Prepare and Copy, or from hooks on the faulty file system, stand for other programs interfering
 * after the scan. Copy returns true even when files or folders fail and false on an abort, so
 * results are read from the disk, the entry flags, nWork and the counters in c. The context c is
 * shared by scan, deletion and copy, so its switches and file system must be set before the step
 * they affect.
 */
#include "ScannedPairTest.h"

#include "engine/FolderTree.h"
#include "engine/RunNotes.h"
#include "engine/WorkPool.h"
#include "platform/FsProbe.h"

#include <sys/wait.h>

using namespace testutil;

namespace {

class FolderCopyTest : public ScannedPairTest {};

} // namespace

TEST_F(FolderCopyTest, MissingRootWithParentsIsCreatedAndContentsCopied) {
    WriteFile(Src("a.txt"), "alpha", kBase, 123456789);
    WriteFile(Src("sub/b.txt"), "beta", kBase);
    fs::create_directories(Src("emptydir"));
    ::chmod(Src("a.txt").c_str(), 0640);
    const std::string root = dir / "x/y/dst";
    Prepare(false, root);
    // Read before the copy, because Copy replaces the root's nWork with its outcome, here
    // TREE_CREATED, and the planned amount would be lost.
    const std::int64_t work = source.nWork;
    ASSERT_TRUE(source.Copy(c.ctx, root));
    EXPECT_EQ(source.nWork, TREE_CREATED);
    EXPECT_EQ(ReadFile(root + "/a.txt"), "alpha");
    EXPECT_EQ(ReadFile(root + "/sub/b.txt"), "beta");
    EXPECT_TRUE(fs::is_directory(root + "/emptydir"));
    EXPECT_EQ(Entry(source, "a.txt")->nFlags & FE_COPIED, static_cast<std::uint32_t>(FE_COPIED));
    struct stat st = Lstat(root + "/a.txt");
    // The mask 07777 takes in the set-id and sticky bits too, so an extra bit beyond 0640 would
    // also show.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_mtim.tv_sec, kBase);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123456789); // exact, so the next run sees them as equal
    EXPECT_EQ(c.nErrors, 0);
    EXPECT_EQ(c.nProgress, work + 8); // plus the created root
    EXPECT_EQ(List(root), (std::set<std::string>{"a.txt", "emptydir", "sub"}));
}

TEST_F(FolderCopyTest, SecondRunFindsNothingToDo) {
    // Nanoseconds 5 and 999999999 lie near the two ends of the range. A copy that cut or rounded
    // times to a coarser unit would change at least one of them, and the second run would find
    // work.
    WriteFile(Src("a"), "alpha", kBase, 5);
    WriteFile(Src("s/b"), "beta", kBase, 999999999);
    Prepare(false);
    ASSERT_TRUE(source.Copy(c.ctx, dir / "dst"));
    // New trees are needed here: source still carries the flags and outcome of the first copy, and
    // dest shows the destination as it was before it.
    CFolderTree again;
    CFolderTree againDest;
    ASSERT_TRUE(again.Scan(c.ctx, dir / "src", ScanDepth::SubFolders, nullptr, nullptr));
    ASSERT_TRUE(againDest.Scan(c.ctx, dir / "dst", ScanDepth::SubFolders, nullptr, nullptr));
    ASSERT_TRUE(again.Mark(c.ctx, &againDest, MarkMode::Copy));
    EXPECT_EQ(again.nWork, 0);
}

TEST_F(FolderCopyTest, RootBlockedByAFile) {
    WriteFile(Src("a"), "x");
    WriteFile(dir / "dst", "I am a file");
    Prepare(false);
    // A blocked root does not make Copy return false. The failure shows in nWork and in the error
    // count.
    ASSERT_TRUE(source.Copy(c.ctx, dir / "dst"));
    EXPECT_EQ(source.nWork, TREE_NOT_FOLDER);
    EXPECT_EQ(c.nErrors, 1);
    // FE_COPY alone means the file was planned but never tried. The blocked root is counted as one
    // error, not once for each file below it.
    EXPECT_EQ(Entry(source, "a")->nFlags, static_cast<std::uint32_t>(FE_COPY));
}

TEST_F(FolderCopyTest, SubfolderBlockedOrUncreatable) {
    WriteFile(Src("blocked/a"), "x");
    WriteFile(Src("fine/b"), "x");
    WriteFile(Dst("blocked"), "file in the way", kBase + 100);
    Prepare(false);
    ASSERT_TRUE(source.Copy(c.ctx, dir / "dst"));
    CFolderTree& blocked = *Entry(source, "blocked")->pSubTree;
    EXPECT_EQ(blocked.nWork, TREE_NOT_FOLDER);
    // Neither flag is set for a file below a blocked folder: the folder carries the failure and
    // adds the single error, while the copy goes on with the sibling folder "fine".
    EXPECT_EQ(Entry(blocked, "a")->nFlags & (FE_COPIED | FE_COPY_FAILED), 0u);
    EXPECT_EQ(Entry(*Entry(source, "fine")->pSubTree, "b")->nFlags & FE_COPIED,
              static_cast<std::uint32_t>(FE_COPIED));
    EXPECT_EQ(c.nErrors, 1);
    EXPECT_EQ(ReadFile(Dst("blocked")), "file in the way");
}

TEST_F(FolderCopyTest, FailedCopyKeepsTheOldVersionAndLeavesNoTemporaryFile) {
    WriteFile(Src("a"), "new", kBase + 10);
    WriteFile(Dst("a"), "old", kBase);
    WriteFile(Src("b"), "new", kBase + 10);
    WriteFile(Dst("b"), "old", kBase);
    // The fault hits "b" alone. The identical pair "a" shows that one failed file does not stop
    // the others.
    faulty.plan.Fail(FsCall::CopyFileTo, EIO).Named("b");
    Prepare(false);
    ASSERT_TRUE(source.Copy(c.ctx, dir / "dst"));
    EXPECT_EQ(ReadFile(Dst("a")), "new");
    EXPECT_EQ(ReadFile(Dst("b")), "old");
    EXPECT_TRUE(Entry(source, "b")->nFlags & FE_COPY_FAILED);
    EXPECT_EQ(c.nErrors, 1);
    // An exact listing, so a temporary file left by the failed copy of "b" would show up as a
    // third name.
    EXPECT_EQ(List(dir / "dst"), (std::set<std::string>{"a", "b"}));
}

TEST_F(FolderCopyTest, SourceThatVanishedOrChangedSizeIsAFailedCopy) {
    WriteFile(Src("vanishes"), "v", kBase + 10);
    WriteFile(Src("grows"), std::string(100000, 'g'), kBase + 10);
    WriteFile(Dst("grows"), "old", kBase);
    WriteFile(Src("steady"), "s", kBase + 10);
    Prepare(false);
    // Removed after Prepare, so the tree still lists the file and the copy finds it gone.
    fs::remove(Src("vanishes"));
    faulty.duringCopy = [&](const std::string& path) {
        if (path == Src("grows")) {
            // Four bytes are appended while the copy is under way: the scan saw 100000 bytes, the
            // file now has 100004. A copy of either length might mix two states, so the old
            // destination file has to stay.
            std::ofstream(path, std::ios::app) << "more";
        }
    };
    ASSERT_TRUE(source.Copy(c.ctx, dir / "dst"));
    EXPECT_TRUE(Entry(source, "vanishes")->nFlags & FE_COPY_FAILED);
    EXPECT_TRUE(Entry(source, "grows")->nFlags & FE_COPY_FAILED);
    EXPECT_TRUE(Entry(source, "steady")->nFlags & FE_COPIED);
    EXPECT_EQ(ReadFile(Dst("grows")), "old");
    EXPECT_EQ(c.nErrors, 2);
    // "vanishes" has no old version, so its failed copy must leave no name at all, not even an
    // empty file.
    EXPECT_EQ(List(dir / "dst"), (std::set<std::string>{"grows", "steady"}));
}

TEST_F(FolderCopyTest, SymlinksAreRecreatedNotFollowed) {
    WriteFile(dir / "outside/secret", "secret");
    fs::create_directories(dir / "src");
    // One link has an absolute target that exists, the other a relative target that does not.
    // Following the first would bring in the folder with "secret", and following the second would
    // fail.
    fs::create_symlink(dir / "outside", Src("link"));
    fs::create_symlink("relative/target", Src("rel"));
    Prepare(false);
    ASSERT_TRUE(source.Copy(c.ctx, dir / "dst"));
    EXPECT_TRUE(fs::is_symlink(Dst("link")));
    EXPECT_EQ(fs::read_symlink(Dst("link")), fs::path(dir / "outside"));
    EXPECT_EQ(fs::read_symlink(Dst("rel")), fs::path("relative/target"));
    // Lstat reads the link itself. The target of "rel" does not exist, so the time can only be the
    // link's own.
    EXPECT_EQ(Lstat(Dst("rel")).st_mtim.tv_sec, Lstat(Src("rel")).st_mtim.tv_sec);
    EXPECT_EQ(c.nErrors, 0);
}

TEST_F(FolderCopyTest, DestinationFolderSwappedForASymlinkIsNeverWrittenThrough) {
    WriteFile(Src("sub/a"), "new", kBase + 10);
    WriteFile(Dst("sub/a"), "old", kBase);
    WriteFile(dir / "elsewhere/a", "untouched", kBase);
    Prepare(false);
    // The swap comes after Prepare, so the tree still expects a real folder at "sub" when the copy
    // gets there.
    fs::remove_all(Dst("sub"));
    fs::create_directory_symlink(dir / "elsewhere", Dst("sub"));
    ASSERT_TRUE(source.Copy(c.ctx, dir / "dst"));
    EXPECT_EQ(ReadFile(dir / "elsewhere/a"), "untouched");
    // A symlink counts as "not a folder" even though it leads to one. The files below it are
    // therefore not tried, and the error count is 1.
    EXPECT_EQ(Entry(source, "sub")->pSubTree->nWork, TREE_NOT_FOLDER);
    EXPECT_EQ(c.nErrors, 1);
}

TEST_F(FolderCopyTest, AbortInTheMiddleOfALargeFile) {
    WriteFile(Src("big"), std::string(64 << 20, 'b'), kBase + 10);
    WriteFile(Dst("big"), "old", kBase);
    Prepare(false);
    int blocks = 0;
    faulty.duringCopy = [&](const std::string&) {};
    CFaultFileSystem aborting;
    aborting.onCopyBlock = [&](const FsSource&, std::int64_t) {
        // Clears the run event at the third block of a 64 MiB file. The count staying at 3 shows
        // that the event is looked at between blocks, as a fourth block would raise it.
        if (++blocks == 3) {
            c.bRunEvent = false;
        }
    };
    c.ctx.pFileSystem = &aborting;
    EXPECT_FALSE(source.Copy(c.ctx, dir / "dst"));
    EXPECT_EQ(blocks, 3); // stopped between blocks, not at the end of the file
    EXPECT_EQ(ReadFile(Dst("big")), "old");
    EXPECT_EQ(List(dir / "dst"), std::set<std::string>{"big"});
    // An aborted file is neither copied nor failed and adds no error, so stopping a run does not
    // look like a fault of the file.
    EXPECT_EQ(Entry(source, "big")->nFlags & (FE_COPIED | FE_COPY_FAILED), 0u);
    EXPECT_EQ(c.nErrors, 0);
}

TEST_F(FolderCopyTest, ProgressMovesInsideALargeFileAndEndsAtItsUnits) {
    WriteFile(Src("big"), std::string(40 << 20, 'b'), kBase + 10);
    // Made beforehand so that creating the root adds no units. The progress at the end can then
    // equal the units of the one file exactly.
    fs::create_directories(dir / "dst");
    Prepare(false);
    std::vector<std::int64_t> seen;
    CFaultFileSystem sampling;
    sampling.afterCopyBlock = [&](const FsSource&, std::int64_t) { seen.push_back(c.nProgress); };
    c.ctx.pFileSystem = &sampling;
    const std::int64_t nUnits = Entry(source, "big")->Work();
    ASSERT_TRUE(source.Copy(c.ctx, dir / "dst"));
    // With fewer than three samples the middle one could be the first or the last, and the two
    // checks on it would say nothing about the inside of the file.
    ASSERT_GE(seen.size(), 3u);
    EXPECT_GT(seen[seen.size() / 2], 0) << "progress stood still during the file";
    EXPECT_LT(seen[seen.size() / 2], nUnits);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    // Units counted block by block must add up to those planned, neither losing a remainder nor
    // counting the file again when it is finished.
    EXPECT_EQ(c.nProgress, nUnits);
}

TEST_F(FolderCopyTest, TrashForRemovedAndRenewedFiles) {
    TempDir local; // under the same file system as the test trash
    (void)TrashBase();
    WriteFile(Src("keep"), "x");
    WriteFile(Src("renew-q1"), "new", kBase + 10);
    WriteFile(Dst("renew-q1"), "old version", kBase);
    WriteFile(Src("fresh-q1"), "fresh", kBase + 10);
    WriteFile(Dst("removed-q1"), "removed");
    WriteFile(Dst("emptyfolder-q1/x-q1"), "x");
    // Two separate switches: bTrushSync covers files removed by SyncDelete, bTrushRenew the old
    // versions that Copy replaces. The test needs both.
    c.ctx.bTrushSync = 1;
    c.ctx.bTrushRenew = 1;
    Prepare(true);
    ASSERT_TRUE(dest.SyncDelete(c.ctx, RemovalMode::Remove));
    ASSERT_TRUE(source.Copy(c.ctx, dir / "dst"));
    EXPECT_EQ(c.nErrors, 0);
    EXPECT_EQ(List(dir / "dst"), (std::set<std::string>{"fresh-q1", "keep", "renew-q1"}));
    EXPECT_EQ(ReadFile(Dst("renew-q1")), "new");
    // An empty prefix matches every name. The trash is one folder for the whole process, so the
    // -q1 ending keeps these names apart from those of other tests; the exact path read below
    // relies on that.
    std::vector<std::string> trashed = TrashedNames("");
    std::set<std::string> set(trashed.begin(), trashed.end());
    EXPECT_TRUE(set.count("renew-q1"));
    EXPECT_TRUE(set.count("removed-q1"));
    EXPECT_TRUE(set.count("x-q1"));
    EXPECT_FALSE(set.count("emptyfolder-q1")); // folders are removed, not trashed
    EXPECT_FALSE(set.count("fresh-q1"));
    EXPECT_EQ(ReadFile(TrashBase() + "/data/Trash/files/renew-q1"), "old version");
    // The trash keeps a .trashinfo record beside each file with its original path and deletion
    // date. Without it a desktop could not restore the file.
    EXPECT_TRUE(Exists(TrashBase() + "/data/Trash/info/removed-q1.trashinfo"));
}

namespace {

// Copies staged in an unnamed temporary file (false) or a named one, as on FAT (true).
class RenewTrashTest : public FolderCopyTest, public ::testing::WithParamInterface<bool> {};

// Points XDG_DATA_HOME elsewhere for one test.
struct DataHomeGuard {
    // Held as a copy, since the pointer from getenv may no longer be valid after setenv. It has a
    // meaning only while bHad is true.
    std::string strPrevious;
    // Tells a variable that was not set from one set to an empty string: the first has to be unset
    // again, not set to nothing.
    bool bHad = false;
    explicit DataHomeGuard(const std::string& path) {
        if (const char* now = std::getenv("XDG_DATA_HOME")) {
            strPrevious = now;
            bHad = true;
        }
        ::setenv("XDG_DATA_HOME", path.c_str(), 1);
    }
    ~DataHomeGuard() {
        if (bHad) {
            ::setenv("XDG_DATA_HOME", strPrevious.c_str(), 1);
        } else {
            ::unsetenv("XDG_DATA_HOME");
        }
    }
    // A copy of the guard would restore the variable a second time, at the end of its own life.
    DataHomeGuard(const DataHomeGuard&) = delete;
    DataHomeGuard& operator=(const DataHomeGuard&) = delete;
};

} // namespace

// A trash that cannot be made (a file stands where its folder belongs) refuses the old version
// of an update: the old version stays, the update fails with the reason, and the new version
// leaves nothing behind. A new file, which has no old version, is copied as usual.
TEST_P(RenewTrashTest, AnOldVersionTheTrashRefusesIsKeptAndTheUpdateFails) {
    // With true, opening an unnamed file fails with EOPNOTSUPP and the copy has to stage under a
    // visible name. That name is what could be left behind when the trash refuses.
    if (GetParam()) {
        faulty.plan.Fail(FsCall::OpenUnnamed, EOPNOTSUPP); // as on FAT
    }
    WriteFile(dir / "data/Trash", "not a folder");
    const DataHomeGuard home(dir / "data");
    WriteFile(Src("renew"), "new", kBase + 10);
    WriteFile(Dst("renew"), "old version", kBase);
    WriteFile(Src("sub/deeper"), "new", kBase + 10);
    WriteFile(Dst("sub/deeper"), "old deeper", kBase);
    WriteFile(Src("fresh"), "fresh", kBase + 10);
    CRunNotes notes;
    c.ctx.pNotes = &notes;
    c.ctx.bTrushRenew = 1;
    Prepare(false);
    const std::int64_t nWork = source.nWork;
    ASSERT_TRUE(source.Copy(c.ctx, dir / "dst", &dest));

    EXPECT_EQ(ReadFile(Dst("renew")), "old version");
    EXPECT_EQ(ReadFile(Dst("sub/deeper")), "old deeper");
    EXPECT_EQ(ReadFile(Dst("fresh")), "fresh");
    // Both listings are exact, so a staged new version left beside the kept old one would fail
    // here, in the root as well as in the subfolder.
    EXPECT_EQ(List(dir / "dst"), (std::set<std::string>{"fresh", "renew", "sub"}));
    EXPECT_EQ(List(dir / "dst/sub"), std::set<std::string>{"deeper"});
    EXPECT_EQ(c.nErrors, 2);
    // Failed files still count with their full units, so the progress reaches the planned total in
    // spite of two errors.
    EXPECT_EQ(c.nProgress, nWork);
    FileEntry* renew = Entry(source, "renew");
    FileEntry* deeper = Entry(*Entry(source, "sub")->pSubTree, "deeper");
    for (FileEntry* failed : {renew, deeper}) {
        EXPECT_EQ(failed->nFlags & (FE_COPIED | FE_COPY_FAILED),
                  static_cast<std::uint32_t>(FE_COPY_FAILED))
            << failed->strName;
        // Reasons are looked up by the address of the entry, so the tree must stay alive and
        // unchanged for as long as its notes are read.
        const std::string* reason = notes.FindReason(failed);
        ASSERT_NE(reason, nullptr) << failed->strName;
        EXPECT_EQ(*reason, std::string(kReasonTrashPrefix) +
                               "このファイルシステムには使えるごみ箱がありません")
            << failed->strName;
    }
    EXPECT_TRUE(Entry(source, "fresh")->nFlags & FE_COPIED);
}

// The generator turns the parameter into the end of the test name, Unnamed for false and Named for
// true, so a failure tells which way of staging broke.
INSTANTIATE_TEST_SUITE_P(Staging, RenewTrashTest, ::testing::Bool(),
                         [](const auto& param) { return param.param ? "Named" : "Unnamed"; });

TEST_F(FolderCopyTest, PathsLongerThanTheOldLimitAndJapaneseNames) {
    // 200 bytes fit within the usual limit of 255 for one name. In UTF-8 the relative path has 200
    // + 1 + 200 + 1 + 27 + 1 + 16 = 446 bytes, so it passes 400 whatever the temporary folder is
    // called.
    const std::string level(200, 'n');
    const std::string deep = level + "/" + level + "/" + "日本語のフォルダ名/ファイル.txt";
    WriteFile(Src(deep), "deep");
    Prepare(true);
    ASSERT_TRUE(source.Copy(c.ctx, dir / "dst"));
    EXPECT_GT(Dst(deep).size(), 400u);
    EXPECT_EQ(ReadFile(Dst(deep)), "deep");
    EXPECT_EQ(c.nErrors, 0);
}

TEST_F(FolderCopyTest, TrashMovesTheEntryOfTheVerifiedFolderEvenWhenItsPathIsSwapped) {
    TempDir local;
    (void)TrashBase();
    WriteFile(Src("keep"), "x");
    WriteFile(Src("sub/renew-q3"), "new", kBase + 10);
    WriteFile(Dst("sub/renew-q3"), "inside old", kBase);
    WriteFile(Dst("sub/removed-q3"), "inside removed");
    WriteFile(dir / "outside/renew-q3", "outside");
    WriteFile(dir / "outside/removed-q3", "outside");
    c.ctx.bTrushSync = 1;
    c.ctx.bTrushRenew = 1;
    Prepare(true);
    // At the moment of the move, the folder is swapped for a symlink to another folder.
    faulty.plan.Before(FsCall::TrashFileAt, [&](const FsCallSite&) {
        // The hook may run for more than one file. Once "sub" is a symlink it does nothing, as a
        // second rename would move the link over the real folder's place.
        if (!fs::is_symlink(Dst("sub"))) {
            fs::rename(Dst("sub"), Dst("sub.moved"));
            fs::create_directory_symlink(dir / "outside", Dst("sub"));
        }
    });
    ASSERT_TRUE(dest.SyncDelete(c.ctx, RemovalMode::Remove));
    // The path sub/removed-q3 now leads to a file holding "outside". Finding "inside removed" in
    // the trash shows that the file was taken from the folder that was opened, not looked up by
    // path again.
    EXPECT_EQ(ReadFile(TrashBase() + "/data/Trash/files/removed-q3"), "inside removed");
    // Once more while the copy replaces the old version.
    fs::remove(Dst("sub"));
    // With the real folder back in place the hook's symlink test is false again, so the swap
    // happens a second time, during Copy.
    fs::rename(Dst("sub.moved"), Dst("sub"));
    ASSERT_TRUE(source.Copy(c.ctx, dir / "dst", &dest));
    EXPECT_EQ(ReadFile(dir / "outside/renew-q3"), "outside");
    EXPECT_EQ(ReadFile(dir / "outside/removed-q3"), "outside");
    EXPECT_EQ(ReadFile(TrashBase() + "/data/Trash/files/renew-q3"), "inside old");
    // The new version went into the folder the handle holds, not through the symlink.
    EXPECT_EQ(ReadFile(Dst("sub.moved/renew-q3")), "new");
    EXPECT_EQ(c.nErrors, 0);
}

TEST_F(FolderCopyTest, SourceFolderSwappedForASymlinkIsNeverReadThrough) {
    WriteFile(Src("sub/a"), "mine", kBase + 10);
    WriteFile(Src("sub/deeper/b"), "mine", kBase + 10);
    WriteFile(Src("late/c"), "mine", kBase + 10);
    WriteFile(dir / "outside/a", "secret", kBase + 10);
    WriteFile(dir / "outside/deeper/b", "secret", kBase + 10);
    WriteFile(dir / "outside/c", "secret", kBase + 10);
    Prepare(false);
    // "sub" is already swapped when Copy starts, whereas "late" is swapped by the hook below. The
    // first tests a change since the scan, the second a change just before the folder is opened.
    fs::rename(Src("sub"), Src("sub.moved"));
    fs::create_directory_symlink(dir / "outside", Src("sub"));
    // The other folder is swapped while the run is copying, just before it is opened.
    faulty.plan.Before(FsCall::OpenFolderAt, [&](const FsCallSite& site) {
        if (site.name == "late" && !fs::is_symlink(Src("late"))) {
            fs::rename(Src("late"), Src("late.moved"));
            fs::create_directory_symlink(dir / "outside", Src("late"));
        }
    });
    // Exists before Copy starts, so no units for a created root are added and the progress can be
    // compared with nWork directly.
    fs::create_directories(dir / "dst");
    const std::int64_t nWork = source.nWork;
    ASSERT_TRUE(source.Copy(c.ctx, dir / "dst", &dest));
    // ReadFile gives an empty string for a missing file, so this loop only rules out the foreign
    // content. That the files failed is checked through their flags below.
    for (const char* name : {"sub/a", "sub/deeper/b", "late/c"}) {
        EXPECT_NE(ReadFile(Dst(name)), "secret") << name;
    }
    CFolderTree& sub = *Entry(source, "sub")->pSubTree;
    EXPECT_TRUE(Entry(sub, "a")->nFlags & FE_COPY_FAILED);
    EXPECT_TRUE(Entry(*Entry(source, "late")->pSubTree, "c")->nFlags & FE_COPY_FAILED);
    EXPECT_TRUE(Entry(*Entry(sub, "deeper")->pSubTree, "b")->nFlags & FE_COPY_FAILED);
    // One error for each of the three files. A source folder that cannot be entered fails the
    // files below it one by one, unlike a blocked destination folder, which counts once.
    EXPECT_EQ(c.nErrors, 3);
    EXPECT_EQ(c.nProgress, nWork);
}

TEST_F(FolderCopyTest, DestinationRootReplacedSinceTheScanIsNotWrittenInto) {
    WriteFile(Src("a"), "new", kBase + 10);
    WriteFile(Dst("a"), "old", kBase);
    Prepare(false);
    fs::rename(dir / "dst", dir / "dst.old");
    // An ordinary empty folder now stands at the same path. Its type and name give nothing away;
    // what differs is that it is not the folder that was scanned.
    fs::create_directories(dir / "dst");
    ASSERT_TRUE(source.Copy(c.ctx, dir / "dst", &dest));
    EXPECT_EQ(List(dir / "dst"), std::set<std::string>{});
    EXPECT_TRUE(Entry(source, "a")->nFlags & FE_COPY_FAILED);
    EXPECT_EQ(c.nErrors, 1);
}

TEST_F(FolderCopyTest, DestinationFolderReplacedByAnotherFolderIsNotWrittenInto) {
    WriteFile(Src("sub/a"), "new", kBase + 10);
    WriteFile(Dst("sub/a"), "old", kBase);
    WriteFile(Src("other/b"), "new", kBase + 10);
    Prepare(false);
    fs::rename(Dst("sub"), dir / "sub.old");
    // The replacement has the same name and type as the scanned folder, so a check for symlinks
    // alone would let the copy through.
    fs::create_directories(Dst("sub"));
    ASSERT_TRUE(source.Copy(c.ctx, dir / "dst", &dest));
    EXPECT_EQ(List(Dst("sub")), std::set<std::string>{});
    EXPECT_TRUE(Entry(*Entry(source, "sub")->pSubTree, "a")->nFlags & FE_COPY_FAILED);
    EXPECT_EQ(ReadFile(Dst("other/b")), "new"); // the rest goes on
    EXPECT_EQ(c.nErrors, 1);
}

TEST_F(FolderCopyTest, FileTwoThousandLevelsDeepPastTheLongestPath) {
    // Each level adds "dd" and a slash, so 2000 levels make 6000 bytes, more than the 4096 Linux
    // takes in one path. The file can be reached only folder by folder.
    MakeDeepChain(dir / "src", "dd", 2000, "deep"); // 6,000 bytes of path
    Prepare(false);
    ASSERT_TRUE(source.Copy(c.ctx, dir / "dst", &dest));
    EXPECT_EQ(ReadDeepChain(dir / "dst", "dd", 2000), "deep");
    EXPECT_EQ(c.nErrors, 0);
    RemoveDeepChain(dir / "src", "dd");
    RemoveDeepChain(dir / "dst", "dd");
}

TEST_F(FolderCopyTest, FoldersArePrivateFromTheStartAndKeepTheirTimes) {
    WriteFile(Src("private/inner/a"), "x", kBase + 10);
    WriteFile(Src("shared/b"), "x", kBase + 10);
    ::chmod(Src("private/inner").c_str(), 0750);
    ::chmod(Src("private").c_str(), 0700);
    ::chmod(Src("shared").c_str(), 0755);
    for (const char* folder : {"private/inner", "private", "shared"}) {
        // The first pair is the access time, the second the modification time. Only the second is
        // compared after the copy.
        struct timespec times[2] = {{kBase, 1}, {kBase + 1, 500}};
        ::utimensat(AT_FDCWD, Src(folder).c_str(), times, 0);
    }
    ::umask(0);
    // The umask is 0 during the copy, so a folder made with bits that are too wide would show
    // them, where a usual umask could hide the mistake.
    Prepare(false);
    ASSERT_TRUE(source.Copy(c.ctx, dir / "dst", &dest));
    ::umask(022);
    EXPECT_EQ(Lstat(Dst("private")).st_mode & 07777, 0700u);
    EXPECT_EQ(Lstat(Dst("private/inner")).st_mode & 07777, 0750u);
    EXPECT_EQ(Lstat(Dst("shared")).st_mode & 07777, 0755u);
    // Never open to others, not even until the bits are set at the end.
    std::map<std::string, std::uint32_t> madeModes = faulty.MadeModes();
    EXPECT_EQ(madeModes["private"], 0700u);
    EXPECT_EQ(madeModes["inner"] & 007, 0u);
    EXPECT_EQ(madeModes.size(), 3u);
    for (const char* folder : {"private/inner", "private", "shared"}) {
        // Putting a file into a folder changes the folder's modification time, so these times hold
        // only if they are set after the contents are written.
        EXPECT_EQ(Lstat(Dst(folder)).st_mtim.tv_sec, kBase + 1) << folder;
        EXPECT_EQ(Lstat(Dst(folder)).st_mtim.tv_nsec, 500) << folder;
    }
}

TEST_F(FolderCopyTest, ReadOnlyFoldersStayReadOnlyAndCanBeUpdatedAndSynchronisedByTheirOwner) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to run the copy as another user";
    }
    // As an ordinary user, for whom permission bits count.
    WriteFile(Src("ro/a"), "first", kBase);
    // The empty name stands for the temporary folder itself. The user of the child process must
    // own it too, or could not create dst inside it.
    for (const char* path : {"", "src", "src/ro", "src/ro/a"}) {
        ::chown((dir / path).c_str(), 65534, 65534);
    }
    ::chmod(Src("ro").c_str(), 0500);
    ::chmod((dir / "src").c_str(), 0500);
    // Dropping root cannot be undone, so it happens in a child process. The child leaves by _exit,
    // which skips exit handlers such as the one that deletes the test trash, and its exit code is
    // its whole report.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The group goes first: after setuid the process is no longer root and may not change its
        // group.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(10);
        }
        PosixFileSystem posix;
        // The first run creates the 0500 folders, the second has to replace a file inside one that
        // already is read-only. The run number is added to the exit code, so 21 means the second
        // run failed.
        for (int run = 0; run < 2; ++run) {
            Context runContext;
            runContext.ctx.pFileSystem = &posix;
            CFolderTree from;
            CFolderTree to;
            if (!from.Scan(runContext.ctx, dir / "src", ScanDepth::SubFolders, nullptr, nullptr) ||
                !to.Scan(runContext.ctx, dir / "dst", ScanDepth::SubFolders, nullptr, nullptr) ||
                !from.Mark(runContext.ctx, &to, MarkMode::Copy) ||
                !from.Copy(runContext.ctx, dir / "dst", &to) || runContext.nErrors != 0) {
                ::_exit(20 + run);
            }
            if ((Lstat(Dst("ro")).st_mode & 07777) != 0500 ||
                (Lstat(dir / "dst").st_mode & 07777) != 0500) {
                ::_exit(30 + run);
            }
            if (run == 0) {
                // The source changes: its owner opens it up for a moment, as an editor would.
                ::chmod(Src("ro").c_str(), 0700);
                // The later time marks the file as changed, so that the second run has something
                // to copy.
                WriteFile(Src("ro/a"), "second", kBase + 100);
                ::chmod(Src("ro").c_str(), 0500);
            }
        }
        if (ReadFile(Dst("ro/a")) != "second") {
            ::_exit(40);
        }
        // Synchronising removes from it too, and leaves it read-only.
        ::chmod(Src("ro").c_str(), 0700);
        ::unlink(Src("ro/a").c_str());
        WriteFile(Src("ro/b"), "b", kBase);
        ::chmod(Src("ro").c_str(), 0500);
        Context runContext;
        runContext.ctx.pFileSystem = &posix;
        CFolderTree from;
        CFolderTree to;
        // The roles are turned round: the destination tree is marked against the source, which
        // selects what the source no longer has. Nothing is copied here, so ro/b stays in the
        // source alone.
        if (!from.Scan(runContext.ctx, dir / "src", ScanDepth::SubFolders, nullptr, nullptr) ||
            !to.Scan(runContext.ctx, dir / "dst", ScanDepth::SubFolders, nullptr, nullptr) ||
            !to.Mark(runContext.ctx, &from, MarkMode::Remove) ||
            !to.SyncDelete(runContext.ctx, RemovalMode::Remove) || runContext.nErrors != 0 ||
            Exists(Dst("ro/a"))) {
            ::_exit(50);
        }
        ::_exit((Lstat(Dst("ro")).st_mode & 07777) == 0500 ? 0 : 51);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // False when a signal ended the child, as after a crash; the exit code would then mean
    // nothing.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(FolderCopyTest, OwnersAreKeptWhenTheRunMayChangeThem) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root";
    }
    // The chown of prog has to come before its chmod, because changing the owner clears the set-id
    // bits of an executable. lchown acts on the link itself, not on prog.
    WriteFile(Src("folder/prog"), "#!/bin/sh\n", kBase + 10);
    fs::create_symlink("prog", Src("folder/link"));
    ::chown(Src("folder/prog").c_str(), 1234, 2345);
    ::chmod(Src("folder/prog").c_str(), 06755);
    ::lchown(Src("folder/link").c_str(), 1234, 2345);
    ::chown(Src("folder").c_str(), 1234, 2345);
    Prepare(false);
    ASSERT_TRUE(source.Copy(c.ctx, dir / "dst", &dest));
    for (const char* name : {"folder", "folder/prog", "folder/link"}) {
        EXPECT_EQ(Lstat(Dst(name)).st_uid, 1234u) << name;
        EXPECT_EQ(Lstat(Dst(name)).st_gid, 2345u) << name;
    }
    // With the owner kept, so are the set-id bits.
    EXPECT_EQ(Lstat(Dst("folder/prog")).st_mode & 07777, 06755u);
}

namespace {

// The copy of a source whose file system keeps no modes (as FAT), by the walk's own thread
// (1) or by a pool.
class NoModesSourceTest : public FolderCopyTest, public ::testing::WithParamInterface<int> {};

} // namespace

// What FAT's driver shows (rwxrwxrwx, the mounting user) is never handed on: new files and
// folders get the defaults under the umask and stay the run's own, a replaced file and an
// existing folder keep their bits and owner. The times still come from the source.
TEST_P(NoModesSourceTest, TakesNoBitsOrOwnersFromIt) {
    const bool bRoot = ::geteuid() == 0;
    WriteFile(Src("new.txt"), "new", kBase + 10);
    WriteFile(Src("sub/inner.txt"), "inner", kBase + 10);
    WriteFile(Src("kept/more.txt"), "more", kBase + 10);
    WriteFile(Src("priv.txt"), "new private", kBase + 10);
    WriteFile(Dst("priv.txt"), "old private", kBase);
    fs::create_directories(Dst("kept"));
    ::chmod(Dst("priv.txt").c_str(), 0600);
    ::chmod(Dst("kept").c_str(), 0750);
    // The source gets bits and an owner that appear nowhere in the expected results, so anything
    // handed on from it is noticed.
    for (const char* name :
         {"new.txt", "sub/inner.txt", "kept/more.txt", "priv.txt", "sub", "kept"}) {
        ::chmod(Src(name).c_str(), 0777);
        if (bRoot) {
            ::lchown(Src(name).c_str(), 4321, 4321);
        }
    }
    if (bRoot) {
        ::chown(Dst("priv.txt").c_str(), 1234, 2345);
        ::chown(Dst("kept").c_str(), 1234, 2345);
    }
    faulty.modes = FsModes::None;
    CWorkPool pool(GetParam());
    c.ctx.pPool = &pool;
    // Fixed so that the expected modes do not depend on the caller's umask. It applies to the
    // whole process, the pool's threads included, and is put back after the copy.
    const mode_t previous = ::umask(022);
    Prepare(false);
    ASSERT_TRUE(source.Copy(c.ctx, dir / "dst", &dest));
    ::umask(previous);
    EXPECT_EQ(c.nErrors, 0);

    struct Expected {
        const char* name;
        mode_t mode;
        uid_t uid; // as root
        gid_t gid;
    };
    // New files get 0666 without 022, which is 0644, and new folders 0777 without 022, which is
    // 0755. priv.txt and kept existed before and keep 0600 and 0750 with owner 1234:2345.
    const Expected expected[] = {
        {"new.txt", 0644, 0, 0}, {"sub/inner.txt", 0644, 0, 0},  {"kept/more.txt", 0644, 0, 0},
        {"sub", 0755, 0, 0},     {"priv.txt", 0600, 1234, 2345}, {"kept", 0750, 1234, 2345},
    };
    for (const Expected& e : expected) {
        const struct stat st = Lstat(Dst(e.name));
        EXPECT_EQ(st.st_mode & 07777, e.mode) << e.name;
        // Without root the owners could not be set up above, so there is nothing to compare.
        if (bRoot) {
            EXPECT_EQ(st.st_uid, e.uid) << e.name;
            EXPECT_EQ(st.st_gid, e.gid) << e.name;
        }
        EXPECT_EQ(st.st_mtim.tv_sec, Lstat(Src(e.name)).st_mtim.tv_sec) << e.name;
    }
    EXPECT_EQ(ReadFile(Dst("priv.txt")), "new private");
}

INSTANTIATE_TEST_SUITE_P(Threads, NoModesSourceTest, ::testing::Values(1, 4));

TEST_F(FolderCopyTest, SourceRewrittenWithItsTimePutBackIsAFailedCopy) {
    WriteFile(Src("torn"), std::string(200000, 'a'), kBase + 10, 42);
    WriteFile(Dst("torn"), "old", kBase);
    Prepare(false);
    faulty.duringCopy = [&](const std::string& path) {
        if (path == Src("torn")) {
            // Same size, same mtime: as `touch -r` or `rsync --inplace -t` leave it.
            WriteFile(path, std::string(200000, 'b'), kBase + 10, 42);
        }
    };
    ASSERT_TRUE(source.Copy(c.ctx, dir / "dst", &dest));
    // Size and modification time both match the scan and cannot reveal the rewrite. The inode's
    // change time still moves, since utimensat has no way to put it back.
    EXPECT_TRUE(Entry(source, "torn")->nFlags & FE_COPY_FAILED);
    EXPECT_EQ(ReadFile(Dst("torn")), "old");
    EXPECT_EQ(c.nErrors, 1);
}

TEST_F(FolderCopyTest, NoTemporaryNameShowsWhileAFileIsCopied) {
    WriteFile(Src("big"), std::string(4 << 20, 'b'), kBase + 10);
    WriteFile(Dst("big"), "old", kBase);
    Prepare(false);
    std::set<std::string> during;
    // Lists the destination while the copy is in progress. Had the hook never run, the set would
    // be empty and the comparison below would fail.
    faulty.duringCopy = [&](const std::string&) { during = List(dir / "dst"); };
    ASSERT_TRUE(source.Copy(c.ctx, dir / "dst", &dest));
    EXPECT_EQ(during, std::set<std::string>{"big"});
    EXPECT_EQ(ReadFile(Dst("big")).size(), 4u << 20);
}

TEST_F(FolderCopyTest, FilesNamedLikeOldTemporaryFilesAreBackedUpAndKept) {
    WriteFile(Src(".~quillfen-123-4.tmp"), "user data", kBase + 10);
    WriteFile(Dst(".~quillfen-77-1.tmp"), "user data too", kBase);
    WriteFile(Dst(MakeTempName()), "left by a killed run");
    Prepare(false);
    // Works on the scanned dest, so it has to come after Prepare. It removes the file named by
    // MakeTempName and must leave the two whose names merely look similar.
    dest.RemoveStaleTemp(c.ctx);
    ASSERT_TRUE(source.Copy(c.ctx, dir / "dst", &dest));
    EXPECT_EQ(ReadFile(Dst(".~quillfen-123-4.tmp")), "user data");
    EXPECT_EQ(ReadFile(Dst(".~quillfen-77-1.tmp")), "user data too");
    EXPECT_EQ(List(dir / "dst"),
              (std::set<std::string>{".~quillfen-123-4.tmp", ".~quillfen-77-1.tmp"}));
}
