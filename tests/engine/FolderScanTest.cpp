/*
 * Scans small temporary folders with CFolderTree::Scan and checks what ends up in the tree:
 * entries, file counts, work units, times and the marks for folders that could not be read. Each
 * test builds its folder on disk first, then scans it through the ctx of a Context, which also
 * carries the file system to use and the flag that lets a run go on. Two tests put a
 * CFaultFileSystem into that ctx to make reads fail or to act in the middle of a scan. A false
 * return is expected only for an aborted scan; missing and unreadable folders still give true and
 * differ in bUnreadable.
 */
#include "EngineTestUtil.h"

#include "engine/FolderTree.h"

#include <sys/socket.h>
#include <sys/un.h>

using namespace testutil;

TEST(FolderScanTest, MissingFolderGivesEmptyTreeAndTrue) {
    TempDir dir;
    Context c;
    CFolderTree tree;
    EXPECT_TRUE(tree.Scan(c.ctx, dir / "missing", ScanDepth::SubFolders, nullptr, nullptr));
    EXPECT_TRUE(tree.listEntry.empty());
    EXPECT_FALSE(tree.bUnreadable);
    EXPECT_EQ(tree.strPath, dir / "missing");
}

TEST(FolderScanTest, SubfoldersCountsAndDotNames) {
    TempDir dir;
    WriteFile(dir / "a.txt", "x");
    WriteFile(dir / ".hidden", "x");
    WriteFile(dir / "sub/b.txt", "x");
    WriteFile(dir / "sub/deeper/c.txt", "x");
    fs::create_directories(dir / "empty");
    Context c;

    // ThisFolder leaves out subfolders altogether: only a.txt and .hidden are listed, with no
    // entry for sub or empty.
    CFolderTree flat;
    ASSERT_TRUE(flat.Scan(c.ctx, dir.path, ScanDepth::ThisFolder, nullptr, nullptr));
    EXPECT_EQ(flat.listEntry.size(), 2u);
    EXPECT_EQ(flat.nFileCount, 2);
    EXPECT_NE(Entry(flat, ".hidden"), nullptr);

    CFolderTree deep;
    ASSERT_TRUE(deep.Scan(c.ctx, dir.path, ScanDepth::SubFolders, nullptr, nullptr));
    // Entries are counted per level (a.txt, .hidden, sub, empty), while nFileCount takes in the
    // whole subtree and no folders: a.txt, .hidden, b.txt and c.txt.
    EXPECT_EQ(deep.listEntry.size(), 4u);
    EXPECT_EQ(deep.nFileCount, 4);
    FileEntry* sub = Entry(deep, "sub");
    ASSERT_NE(sub, nullptr);
    ASSERT_TRUE(sub->IsFolder());
    // A folder's own work is the same 8 units as an empty file's; the files inside it are not
    // added in.
    EXPECT_EQ(sub->Work(), 8);
    EXPECT_EQ(sub->pSubTree->nFileCount, 2);
    EXPECT_EQ(sub->pSubTree->GetPath(), dir / "sub");
    FileEntry* empty = Entry(deep, "empty");
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->IsFolder());
    EXPECT_TRUE(empty->pSubTree->listEntry.empty());
    EXPECT_EQ(deep.nWork, 0);
    EXPECT_EQ(sub->nFlags, 0u);
}

TEST(FolderScanTest, PatternsApplyToFilesOnly) {
    TempDir dir;
    WriteFile(dir / "a.TXT", "x");
    WriteFile(dir / "b.doc", "x");
    WriteFile(dir / "~c.txt", "x");
    WriteFile(dir / "data.bin/inner.bin", "x"); // a folder whose name fails the patterns
    Context c;
    // The match ignores letter case, so a.TXT passes "*.txt". The file ~c.txt passes it too, but
    // an exclude pattern wins over a target pattern.
    auto targets = SplitPatterns("*.txt");
    auto excludes = SplitPatterns("~*");
    CFolderTree tree;
    ASSERT_TRUE(tree.Scan(c.ctx, dir.path, ScanDepth::SubFolders, targets.get(), excludes.get()));
    EXPECT_NE(Entry(tree, "a.TXT"), nullptr);
    EXPECT_EQ(Entry(tree, "b.doc"), nullptr);
    EXPECT_EQ(Entry(tree, "~c.txt"), nullptr);
    FileEntry* folder = Entry(tree, "data.bin");
    ASSERT_NE(folder, nullptr);
    // The folder is listed and entered despite its name, yet inner.bin inside is still held to the
    // patterns, which leaves the subtree empty.
    EXPECT_TRUE(folder->pSubTree->listEntry.empty());
    EXPECT_EQ(tree.nFileCount, 1);
}

TEST(FolderScanTest, WorkUnitsAndTimes) {
    TempDir dir;
    const std::pair<const char*, std::size_t> sizes[] = {
        {"zero", 0}, {"k1023", 1023}, {"k1024", 1024}, {"m1", 1 << 20}};
    for (auto [name, size] : sizes) {
        // 123456789 ns is 1234567 units of 100 ns with 89 ns over, so rounding up instead of
        // cutting would show as 1234568.
        WriteFile(dir / name, std::string(size, 'x'), 1700000000, 123456789);
    }
    Context c;
    CFolderTree tree;
    ASSERT_TRUE(tree.Scan(c.ctx, dir.path, ScanDepth::ThisFolder, nullptr, nullptr));
    // Work is the size in whole KiB plus 8: 1023 bytes give 0 + 8, 1024 give 1 + 8, and 1 MiB
    // gives 1024 + 8 = 1032.
    EXPECT_EQ(Entry(tree, "zero")->Work(), 8);
    EXPECT_EQ(Entry(tree, "k1023")->Work(), 8);
    EXPECT_EQ(Entry(tree, "k1024")->Work(), 9);
    EXPECT_EQ(Entry(tree, "m1")->Work(), 1032);
    // 100-ns units since 1601: the nanoseconds below 100 are dropped.
    EXPECT_EQ(Entry(tree, "zero")->ftWrite,
              (1700000000ULL + 11644473600ULL) * 10000000ULL + 1234567);
    // The result, 5,368,709,128, does not fit in 32 bits.
    EXPECT_EQ(FileWorkUnits(5ULL << 40), (5LL << 30) + 8); // beyond 2 TiB, no overflow
}

TEST(FolderScanTest, SymlinksAreFilesAndSpecialFilesAreLeftOut) {
    TempDir dir;
    WriteFile(dir / "real/inside.txt", "x");
    fs::create_directory_symlink(dir / "real", dir / "linkdir");
    // The target does not exist, so this entry can only be listed if the scan looks at the link
    // itself and does not follow it.
    fs::create_symlink("nowhere", dir / "dangling");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string sockPath = dir / "sock";
    std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", sockPath.c_str());
    // Binding is what creates the socket's name in the folder.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    Context c;
    CFolderTree tree;
    ASSERT_TRUE(tree.Scan(c.ctx, dir.path, ScanDepth::SubFolders, nullptr, nullptr));
    ::close(sock);
    ASSERT_NE(Entry(tree, "linkdir"), nullptr);
    EXPECT_FALSE(Entry(tree, "linkdir")->IsFolder()); // never entered
    ASSERT_NE(Entry(tree, "dangling"), nullptr);
    EXPECT_EQ(Entry(tree, "fifo"), nullptr);
    EXPECT_EQ(Entry(tree, "sock"), nullptr);
    EXPECT_EQ(tree.nFileCount, 3); // linkdir, dangling, real/inside.txt
}

TEST(FolderScanTest, TemporaryFilesAreLeftOutAndRemembered) {
    TempDir dir;
    const std::string temp = MakeTempName();
    ASSERT_TRUE(IsTempName(temp));
    // The ending .tmp alone does not make a name one of the program's own temporary names, so a
    // user's file like this is not taken for a leftover.
    EXPECT_FALSE(IsTempName("report.tmp"));
    WriteFile(dir / temp, "partial");
    WriteFile(dir / "a", "x");
    Context c;
    CFolderTree tree;
    ASSERT_TRUE(tree.Scan(c.ctx, dir.path, ScanDepth::SubFolders, nullptr, nullptr));
    EXPECT_EQ(tree.listEntry.size(), 1u);
    ASSERT_NE(tree.FindStaleTemp(), nullptr);
    EXPECT_EQ(*tree.FindStaleTemp(), std::vector<std::string>{temp});
    // Deletes from the disk the names the scan remembered, and nothing else: the ordinary file
    // beside them stays.
    tree.RemoveStaleTemp(c.ctx);
    EXPECT_FALSE(Exists(dir / temp));
    EXPECT_TRUE(Exists(dir / "a"));
}

TEST(FolderScanTest, UnreadableFoldersAreMarked) {
    TempDir dir;
    WriteFile(dir / "a", "x");
    WriteFile(dir / "locked/b", "x");
    WriteFile(dir / "partial/c", "x");
    WriteFile(dir / "partial/d", "x");
    CFaultFileSystem faulty;
    faulty.plan.FailOpening(dir / "locked", EACCES);
    // The folder opens and yields one entry before the read fails. Whether that is c or d depends
    // on the order the file system gives, so only the number of entries is checked below.
    faulty.plan.Fail(FsCall::ReadFolder, EIO)
        .At(dir / "partial")
        .AfterFirstEntry()
        .Naming(FaultPath::Path);
    Context c;
    c.ctx.pFileSystem = &faulty;
    CFolderTree tree;
    ASSERT_TRUE(tree.Scan(c.ctx, dir.path, ScanDepth::SubFolders, nullptr, nullptr));
    // The mark belongs to the folder that failed and does not spread to its parent;
    // CountUnreadable gathers the marks from the whole tree, here locked and partial.
    EXPECT_FALSE(tree.bUnreadable);
    EXPECT_TRUE(Entry(tree, "locked")->pSubTree->bUnreadable);
    EXPECT_TRUE(Entry(tree, "partial")->pSubTree->bUnreadable);
    EXPECT_EQ(Entry(tree, "partial")->pSubTree->listEntry.size(), 1u);
    EXPECT_EQ(tree.CountUnreadable(), 2);

    faulty.plan.FailOpening(dir.path, EACCES);
    CFolderTree root;
    // Even when the root itself cannot be opened the scan returns true, so a caller has to look at
    // bUnreadable to tell this from an empty or missing folder.
    ASSERT_TRUE(root.Scan(c.ctx, dir.path, ScanDepth::SubFolders, nullptr, nullptr));
    EXPECT_TRUE(root.bUnreadable);
    EXPECT_TRUE(root.listEntry.empty());
}

TEST(FolderScanTest, AbortStopsAtTheNextEntryAtAnyDepth) {
    TempDir dir;
    WriteFile(dir / "a/b/c/file", "x");
    Context c;
    int calls = 0;
    CFaultFileSystem counting;
    // The hook runs ahead of each folder read, so the flag drops while the scan is under way and
    // below the root, not before it starts.
    counting.plan.Before(FsCall::ReadFolder, [&](const FsCallSite&) {
        if (++calls == 3) {
            c.bRunEvent = false; // while reading a/b
        }
    });
    c.ctx.pFileSystem = &counting;
    CFolderTree tree;
    EXPECT_FALSE(tree.Scan(c.ctx, dir.path, ScanDepth::SubFolders, nullptr, nullptr));
}

TEST(FolderScanTest, TimesFarInTheFutureDoNotOverflow) {
    // A memory file system keeps times past the year 30,000, which most disks cannot.
    TempDir dir("/dev/shm");
    Context c;
    const std::int64_t nFar = 1000000000000LL; // about the year 33,658
    WriteFile(dir / "far", "x", nFar, 123);
    CFolderTree tree;
    ASSERT_TRUE(tree.Scan(c.ctx, dir.path, ScanDepth::SubFolders, nullptr, nullptr));
    ASSERT_NE(Entry(tree, "far"), nullptr);
    // The time is read back from the disk, so a mismatch here is due to the file system and not to
    // the conversion under test.
    if (Lstat(dir / "far").st_mtim.tv_sec != nFar) {
        GTEST_SKIP() << "the file system cut the time";
    }
    // The value is about 1.01e19: it fits in an unsigned 64-bit number but not in a signed one.
    // The 123 ns add one unit.
    EXPECT_EQ(Entry(tree, "far")->ftWrite,
              static_cast<std::uint64_t>(nFar + 11644473600LL) * 10000000u + 1);
    // Times outside the range are clamped to its ends and do not wrap round: too late gives the
    // largest value, before 1601 gives 0.
    EXPECT_EQ(ToFileTime(INT64_MAX, 999999999), UINT64_MAX);
    EXPECT_EQ(ToFileTime(INT64_MIN, 0), 0u);
}
