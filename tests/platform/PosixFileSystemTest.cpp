/*
 * Checks the file system layer on real files in temporary folders: copying, listing, trashing,
 * temporary names and comparing. Most copy tests go through one helper that opens the target
 * folder and then copies into it by handle, and they judge the outcome by the bytes, the mode or
 * the folder's listing. Failures come from a fault-injecting file system whose plan has to be set
 * before the copy starts. The trash tests point HOME and XDG_DATA_HOME at a temporary folder
 * before the first trash call, and those values then stay set for the process. Checks that need
 * another user or a private mount run in a forked child, which can report only through its exit
 * code.
 */
#include "platform/PosixFileSystem.h"

#include "../support/FaultFileSystem.h"
#include "../support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <sched.h>
#include <set>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using TempDir = TempFolder;

// Reads in binary until the stream ends. A file that cannot be opened gives an empty string rather
// than an error, so a missing file shows up as a content mismatch.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The generator starts from the same seed in each call, so a failure can be repeated, and a
// shorter result is a prefix of a longer one. Content without a repeating pattern makes a block
// copied twice or to the wrong offset visible.
std::string RandomBytes(std::size_t size) {
    std::mt19937 gen(42);
    std::string out(size, '\0');
    for (char& c : out) {
        c = static_cast<char>(gen());
    }
    return out;
}

// The data segments of a file (offset, bytes), holes left out.
std::vector<std::pair<off_t, std::string>> Segments(const std::string& path) {
    std::vector<std::pair<off_t, std::string>> out;
    int fd = ::open(path.c_str(), O_RDONLY);
    struct stat st;
    ::fstat(fd, &st);
    off_t offset = 0;
    while (offset < st.st_size) {
        // SEEK_DATA jumps over a hole to the next data. It fails when only a hole is left before
        // the end of the file, and that ends the loop for a file with a sparse tail.
        off_t data = ::lseek(fd, offset, SEEK_DATA);
        if (data < 0) {
            break;
        }
        // The end of a file counts as a hole, so this finds an end even for data that reaches the
        // last byte.
        off_t hole = ::lseek(fd, data, SEEK_HOLE);
        std::string bytes(static_cast<std::size_t>(hole - data), '\0');
        EXPECT_EQ(::pread(fd, bytes.data(), bytes.size(), data),
                  static_cast<ssize_t>(bytes.size()));
        // Trim zero runs so that block rounding of the two files does not matter.
        std::size_t first = bytes.find_first_not_of('\0');
        // A segment of nothing but zeros is dropped, because a file system may store as data what
        // another leaves as a hole. Only the ends are trimmed, and the offset moves along: data
        // found at 2684354560 with seven zeros before "middle" is recorded as 2684354567.
        if (first != std::string::npos) {
            std::size_t last = bytes.find_last_not_of('\0');
            out.emplace_back(data + static_cast<off_t>(first),
                             bytes.substr(first, last - first + 1));
        }
        offset = hole;
    }
    ::close(fd);
    return out;
}

// Makes the kernel copy of fsys misbehave: after nGoodCalls calls of 4096 bytes each, every
// call fails with nErrno, or with 0 copies nothing.
void BreakKernelCopy(CFaultFileSystem& fsys, int nErrno, int nGoodCalls = 0) {
    // The small limit makes a copy take many calls, so that a failure can be placed in the middle
    // of a file. With nGoodCalls 3 the fourth call is the first to fail, after at most 3 * 4096 =
    // 12288 bytes.
    fsys.nCopyRangeMost = 4096;
    fsys.plan.Fail(FsCall::CopyRange, nErrno, nGoodCalls + 1).AndLater();
}

// The folder at path, opened; a failure of the test when it cannot be.
CFolderHandle OpenOrFail(IFileSystem& fsys, const std::string& path) {
    // EXPECT does not stop the test, so a failed open still returns, with an empty handle. Callers
    // that go on to use the handle themselves check IsOpen first.
    FsResultOr<CFolderHandle> opened = fsys.OpenFolder(path);
    EXPECT_TRUE(opened.Ok()) << path;
    return std::move(opened).ValueOr({});
}

// The source is given by its path alone, without a folder handle, while the target is a name
// inside an opened folder. The abort test receives the bytes done so far and stops the copy by
// returning true. The folder handle stays open until the copy has returned.
FsResult CopyInto(IFileSystem& fsys, const std::string& source, const std::string& folder,
                  const std::string& name, const FsAbortTest& abort = {}) {
    const CFolderHandle handle = OpenOrFail(fsys, folder);
    return fsys.CopyFileTo(FsSource{kNoHandle, {}, source}, handle, name, abort, {});
}

// Hidden names are included, so a temporary file left behind appears here. A set makes the
// comparison independent of the order in which the system lists the folder.
std::set<std::string> List(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
        names.insert(e.path().filename().string());
    }
    return names;
}

} // namespace

TEST(PosixFileSystem, KernelCopyFallsBackToReadAndWrite) {
    TempDir dir;
    // The size is no multiple of 4096: the tail of 12345 bytes is three pieces of 4096 and one of
    // 57, so a short last piece is covered as well.
    const std::string content = RandomBytes((3 << 20) + 12345);
    std::ofstream(dir / "src", std::ios::binary) << content;
    fs::create_directories(dir / "out");
    struct Case {
        int nErrno;
        int nGoodCalls;
    };
    // The cases with no good calls must fall back from the very start. {EXDEV, 3} and {0, 5} break
    // off after some data has been copied, so the fallback has to go on at the offset reached. An
    // answer of 0 while the source still has data must not be taken for its end, or the copy would
    // be cut short, at 20480 bytes in the last case.
    const Case cases[] = {{0, 0},          {EXDEV, 0}, {EINVAL, 0}, {ENOSYS, 0},
                          {EOPNOTSUPP, 0}, {EPERM, 0}, {EXDEV, 3},  {0, 5}};
    int n = 0;
    for (const Case& k : cases) {
        // A new object for each case starts the call count at zero, and a new name keeps each copy
        // independent of the one before.
        CFaultFileSystem broken;
        BreakKernelCopy(broken, k.nErrno, k.nGoodCalls);
        const std::string name = "copy" + std::to_string(n++);
        ASSERT_TRUE(CopyInto(broken, dir / "src", dir / "out", name).Ok()) << k.nErrno;
        EXPECT_EQ(ReadFile(dir / ("out/" + name)), content) << k.nErrno << "/" << k.nGoodCalls;
    }
}

TEST(PosixFileSystem, NewAndReplacedFilesAndAnAbortLeaveNoTemporaryFile) {
    PosixFileSystem named;
    TempDir dir;
    const std::string content = RandomBytes(300000);
    std::ofstream(dir / "src", std::ios::binary) << content;
    std::ofstream(dir / "old", std::ios::binary) << "old";
    // The first copy takes a free name and the second replaces an existing file, since the two may
    // reach their final name in different ways.
    ASSERT_TRUE(CopyInto(named, dir / "src", dir.path, "new").Ok());
    ASSERT_TRUE(CopyInto(named, dir / "src", dir.path, "old").Ok());
    EXPECT_EQ(ReadFile(dir / "new"), content);
    EXPECT_EQ(ReadFile(dir / "old"), content);
    EXPECT_EQ(
        CopyInto(named, dir / "src", dir.path, "aborted", [](std::int64_t) { return true; }).nCode,
        ECANCELED);
    // The exact listing proves two things at once: no temporary name stayed behind, and the
    // aborted copy did not appear under its own name.
    EXPECT_EQ(List(dir.path), (std::set<std::string>{"new", "old", "src"}));
}

TEST(PosixFileSystem, HardCopyErrorFailsAndLeavesNothing) {
    TempDir dir;
    std::ofstream(dir / "src", std::ios::binary) << RandomBytes(100000);
    std::ofstream(dir / "dst", std::ios::binary) << "old";
    CFaultFileSystem broken;
    // Unlike the codes in the fallback test, EIO speaks of the data or the device and not of a
    // missing ability. It must reach the caller instead of starting a second attempt with read and
    // write.
    BreakKernelCopy(broken, EIO);
    FsResult r = CopyInto(broken, dir / "src", dir.path, "dst");
    EXPECT_EQ(r.nCode, EIO);
    // The old content survives because the target's name may be taken over only by a finished
    // copy.
    EXPECT_EQ(ReadFile(dir / "dst"), "old");
    EXPECT_EQ(List(dir.path), (std::set<std::string>{"dst", "src"}));
}

TEST(PosixFileSystem, SparseFileBeyondTwoGiBIsIdenticalAndStaysSparse) {
    TempDir dir;
    const std::string src = dir / "sparse";
    int fd = ::open(src.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // 5 * 2^29 is 2684354560, which is beyond the 2147483647 that a signed 32-bit offset can hold.
    // The extra 7 keeps the data off a block boundary.
    const off_t far = (5LL << 29) + 7; // 2.5 GiB and a bit
    ASSERT_EQ(::pwrite(fd, "head", 4, 0), 4);
    ASSERT_EQ(::pwrite(fd, "middle", 6, far), 6);
    ASSERT_EQ(::ftruncate(fd, (3LL << 30) + 17), 0); // ends in a hole
    ::close(fd);
    fs::create_directories(dir / "out");
    PosixFileSystem posix;
    CFaultFileSystem noKernel;
    BreakKernelCopy(noKernel, EXDEV);
    // Both ways of copying have to find the holes: the kernel copy, and the read and write loop
    // that takes over after EXDEV.
    IFileSystem* systems[] = {&posix, &noKernel};
    int n = 0;
    for (IFileSystem* fsys : systems) {
        const std::string name = "copy" + std::to_string(n++);
        ASSERT_TRUE(CopyInto(*fsys, src, dir / "out", name).Ok());
        struct stat a;
        struct stat b;
        ::stat(src.c_str(), &a);
        ::stat((dir / ("out/" + name)).c_str(), &b);
        // Segments leaves out the hole at the end, so the size needs a check of its own. A copy
        // that stopped after "middle" would have equal segments but be too short.
        EXPECT_EQ(b.st_size, a.st_size);
        // st_blocks counts units of 512 bytes, so the limit is 2 MiB.
        EXPECT_LT(b.st_blocks, 4096); // a few blocks, not 3 GiB
        EXPECT_EQ(Segments(dir / ("out/" + name)), Segments(src));
    }
}

TEST(PosixFileSystem, CopyKeepsModeAndExactTime) {
    TempDir dir;
    // The mode is set by chmod after the file is made, because the mode given at creation is
    // filtered by the umask.
    std::ofstream(dir / "src") << "x";
    ::chmod((dir / "src").c_str(), 0751);
    // The first entry is the access time, which is not checked, and the second the modification
    // time. Its nanoseconds would come back as 987654000 if the copy went through microseconds.
    const struct timespec times[2] = {{1000, 1}, {2000000000, 987654321}};
    ::utimensat(AT_FDCWD, (dir / "src").c_str(), times, 0);
    ASSERT_TRUE(CopyInto(GetPosixFileSystem(), dir / "src", dir.path, "dst").Ok());
    struct stat st;
    ::stat((dir / "dst").c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0751u);
    EXPECT_EQ(st.st_mtim.tv_sec, 2000000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 987654321);
}

TEST(PosixFileSystem, SpecialFilesAreNotCopiedAndDoNotHang) {
    TempDir dir;
    // Nobody writes to this fifo, so an ordinary blocking open for reading would wait forever. The
    // copy has to recognise the type without getting stuck there.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    FsResult r = CopyInto(GetPosixFileSystem(), dir / "fifo", dir.path, "dst");
    EXPECT_EQ(r.nCode, EINVAL);
    EXPECT_FALSE(fs::exists(dir / "dst"));
}

TEST(PosixFileSystem, AbortRemovesTheTemporaryFile) {
    TempDir dir;
    std::ofstream(dir / "src", std::ios::binary) << RandomBytes(20 << 20);
    int calls = 0;
    FsResult r = CopyInto(GetPosixFileSystem(), dir / "src", dir.path, "dst",
                          [&](std::int64_t) { return ++calls == 2; });
    EXPECT_EQ(r.nCode, ECANCELED);
    EXPECT_EQ(List(dir.path), std::set<std::string>{"src"});
}

TEST(PosixFileSystem, CopyReportsTheBytesDoneBetweenBlocks) {
    TempDir dir;
    const std::int64_t nSize = (20 << 20) + 123;
    std::ofstream(dir / "src", std::ios::binary) << RandomBytes(static_cast<std::size_t>(nSize));
    std::vector<std::int64_t> done;
    FsResult r =
        CopyInto(GetPosixFileSystem(), dir / "src", dir.path, "dst", [&](std::int64_t nBytes) {
            done.push_back(nBytes);
            return false;
        });
    ASSERT_TRUE(r) << r.nCode;
    // ASSERT guards the calls of front and back below, which need a vector that is not empty.
    ASSERT_GE(done.size(), 3u) << "a 20 MiB file is copied in several blocks";
    // The first report comes before any data is done and the last one carries the full size, so a
    // progress display can reach its end. Equal neighbours would still count as sorted.
    EXPECT_EQ(done.front(), 0);
    EXPECT_EQ(done.back(), nSize);
    EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
}

TEST(PosixFileSystem, ReadFolderAndOpeningNeverFollowSymlinks) {
    TempDir dir;
    fs::create_directories(dir / "real");
    std::ofstream(dir / "file") << "x";
    fs::create_directory_symlink(dir / "real", dir / "link");
    ::mkfifo((dir / "fifo").c_str(), 0600);
    PosixFileSystem posix;
    const CFolderHandle root = OpenOrFail(posix, dir.path);
    ASSERT_TRUE(root.IsOpen());
    const FsListing listing = posix.ReadFolder(root);
    ASSERT_TRUE(listing.result.Ok());
    const std::vector<FsDirEntry>& entries = listing.entries;
    std::map<std::string, FsType> types;
    for (const auto& e : entries) {
        types[e.strName] = e.stat.type;
    }
    // Comparing the whole map also rules out extra entries such as "." and "..". The link is
    // reported as a link although it leads to a folder.
    EXPECT_EQ(types, (std::map<std::string, FsType>{{"real", FsType::Folder},
                                                    {"file", FsType::File},
                                                    {"link", FsType::Symlink},
                                                    {"fifo", FsType::Other}}));
    // The target of the link is a real folder, so this open would succeed if links were followed.
    EXPECT_FALSE(posix.OpenFolderAt(root, "link").Ok());
    EXPECT_TRUE(posix.OpenFolderAt(root, "real").Ok());
    EXPECT_EQ(posix.OpenFolder(dir / "file").Result().nCode, ENOTDIR);
    EXPECT_EQ(posix.OpenFolder(dir / "missing").Result().nCode, ENOENT);
}

// A folder larger than one read of the system's listing, read twice through the same handle:
// every name once each time, in the same order, and the handle still usable.
TEST(PosixFileSystem, ReadFolderReadsEveryEntryFromTheStartEachTime) {
    TempDir dir;
    std::set<std::string> names;
    // The names have 44 to 47 characters and add up to 139890 bytes, which takes the system
    // several reads to deliver.
    for (int i = 0; i < 3000; ++i) {
        const std::string name = "a fairly long file name to fill the buffer " + std::to_string(i);
        std::ofstream(dir / name) << i;
        names.insert(name);
    }
    PosixFileSystem posix;
    const CFolderHandle root = OpenOrFail(posix, dir.path);
    ASSERT_TRUE(root.IsOpen());
    const FsListing firstRead = posix.ReadFolder(root);
    ASSERT_TRUE(firstRead.result.Ok());
    // Reading a folder moves the position kept by its open descriptor. Without a return to the
    // start, this second listing would come back empty.
    const FsListing secondRead = posix.ReadFolder(root);
    ASSERT_TRUE(secondRead.result.Ok());
    const std::vector<FsDirEntry>& first = firstRead.entries;
    const std::vector<FsDirEntry>& second = secondRead.entries;
    std::vector<std::string> order;
    std::set<std::string> seen;
    for (const auto& e : first) {
        order.push_back(e.strName);
        seen.insert(e.strName);
        EXPECT_EQ(e.stat.type, FsType::File);
    }
    // The count and the set work together: the set alone would hide a name delivered twice, and
    // the count alone would hide one name standing in for another.
    EXPECT_EQ(first.size(), names.size());
    EXPECT_EQ(seen, names);
    // The loop below uses the index of the second listing in the order of the first, so the sizes
    // must agree before it runs.
    ASSERT_EQ(second.size(), first.size());
    for (std::size_t i = 0; i < second.size(); ++i) {
        EXPECT_EQ(second[i].strName, order[i]);
    }
    const FsResultOr<FsStat> st = posix.StatAt(root, order.front());
    ASSERT_TRUE(st.Ok());
    EXPECT_EQ(st->type, FsType::File);
}

TEST(PosixFileSystem, TrashFollowsTheDesktopLayout) {
    // Trashing by rename works only within one file system, which is why the work folder and the
    // trash both live under this folder.
    TempDir home; // HOME and XDG_DATA_HOME of this process, on the same file system
    ::setenv("HOME", home.path.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    fs::create_directories(home / "data");
    fs::create_directories(home / "work/folder");
    std::ofstream(home / "work/doc.txt") << "doc";
    PosixFileSystem posix;
    const CFolderHandle work = OpenOrFail(posix, home / "work");
    ASSERT_TRUE(work.IsOpen());
    ASSERT_TRUE(posix.TrashFileAt(work, "doc.txt", home / "work/doc.txt").Ok());
    EXPECT_FALSE(fs::exists(home / "work/doc.txt"));
    EXPECT_EQ(ReadFile(home / "data/Trash/files/doc.txt"), "doc");
    const std::string info = ReadFile(home / "data/Trash/info/doc.txt.trashinfo");
    EXPECT_NE(info.find("[Trash Info]"), std::string::npos);
    // The path is searched for as plain text. This works as long as the temporary folder's own
    // path has no character that the info file writes in escaped form.
    EXPECT_NE(info.find("Path=" + home.path + "/work/doc.txt"), std::string::npos);
    // A symlink goes to the trash as a link; what it points to stays.
    std::ofstream(home / "target") << "t";
    fs::create_symlink(home / "target", home / "work/link");
    ASSERT_TRUE(posix.TrashFileAt(work, "link", home / "work/link").Ok());
    EXPECT_TRUE(fs::is_symlink(home / "data/Trash/files/link"));
    EXPECT_EQ(ReadFile(home / "target"), "t");
    // Folders are never trashed here, and the path is only recorded: what goes is the entry
    // the handle reaches, never what the path names.
    EXPECT_EQ(posix.TrashFileAt(work, "folder", home / "work/folder").nCode, EISDIR);
    std::ofstream(home / "work/other") << "o";
    std::ofstream(home / "decoy") << "d";
    // The entry is "other" but the path names the decoy. If the path were used to find the file,
    // the decoy would be gone and "other" would still be there.
    EXPECT_TRUE(posix.TrashFileAt(work, "other", home / "decoy").Ok());
    EXPECT_TRUE(fs::exists(home / "decoy"));
    EXPECT_FALSE(fs::exists(home / "work/other"));
    EXPECT_EQ(ReadFile(home / "data/Trash/files/other"), "o");
}

TEST(PosixFileSystem, TemporaryNameLeftByAKilledRunIsNotInTheWay) {
    TempDir dir;
    std::ofstream(dir / "src") << "data";
    fs::create_directories(dir / "out");
    // What a killed run left behind; the next copies never meet those names again.
    const std::string stale = MakeTempName();
    std::ofstream(dir / ("out/" + stale)) << "stale";
    ASSERT_TRUE(CopyInto(GetPosixFileSystem(), dir / "src", dir / "out", "copy").Ok());
    EXPECT_EQ(ReadFile(dir / "out/copy"), "data");
    // The old temporary file is still in the listing: a copy neither reuses such a name nor cleans
    // up after other runs.
    EXPECT_EQ(List(dir / "out"), (std::set<std::string>{"copy", stale}));
}

TEST(PosixFileSystem, OnlyACopyThatReplacesAnOldOneIsFlushedBeforeItsRename) {
    TempDir dir;
    std::ofstream(dir / "src") << "data";
    fs::create_directories(dir / "out");
    CFaultFileSystem posix; // counts the data flushes of copies
    ASSERT_TRUE(CopyInto(posix, dir / "src", dir / "out", "copy").Ok());
    EXPECT_EQ(posix.Calls(FsCall::FlushData), 0);
    // The counter runs on over both copies, so 1 here means that the first made no flush and the
    // second exactly one. A rename can reach the disk before the data does, and a crash in between
    // could then cost the old content too; with a new name there is no old content to lose.
    ASSERT_TRUE(CopyInto(posix, dir / "src", dir / "out", "copy").Ok());
    EXPECT_EQ(posix.Calls(FsCall::FlushData), 1);
}

TEST(PosixFileSystem, WithoutUnnamedFilesTheTemporaryNameIsUnmistakable) {
    TempDir dir;
    std::ofstream(dir / "src") << "data";
    fs::create_directories(dir / "out");
    // A file system without unnamed files (as FAT or a network share), that looks at the
    // folder in the middle of each copy.
    CFaultFileSystem posix;
    posix.plan.Fail(FsCall::OpenUnnamed, EOPNOTSUPP);
    std::set<std::string> during;
    // Each call overwrites the listing, so what remains is the folder as it was before the last
    // kernel copy call. It must be taken during the copy, because the temporary name is gone
    // afterwards.
    posix.plan.Before(FsCall::CopyRange, [&](const FsCallSite&) { during = List(dir / "out"); });
    ASSERT_TRUE(CopyInto(posix, dir / "src", dir / "out", "copy").Ok());
    // One name only: the final name must not exist while data is still being copied. The check
    // also guards the access to the first element below.
    ASSERT_EQ(during.size(), 1u);
    EXPECT_TRUE(IsTempName(*during.begin())) << *during.begin();
    EXPECT_EQ(List(dir / "out"), std::set<std::string>{"copy"});
    EXPECT_EQ(ReadFile(dir / "out/copy"), "data");
    // An abort leaves nothing behind either.
    EXPECT_EQ(
        CopyInto(posix, dir / "src", dir / "out", "again", [](std::int64_t) { return true; }).nCode,
        ECANCELED);
    EXPECT_EQ(List(dir / "out"), std::set<std::string>{"copy"});
}

TEST(PosixFileSystem, SetIdBitsOnlyWhereTheOwnerIsKept) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to make another user's set-id program";
    }
    TempDir dir;
    // The owner is set before the mode, since changing the owner of an executable can clear its
    // set-id bits. The chmod calls below let the child's user pass through the folder and create
    // files in it.
    std::ofstream(dir / "prog") << "#!/bin/sh\n";
    ::chown((dir / "prog").c_str(), 4321, 4321);
    ::chmod((dir / "prog").c_str(), 06755);
    fs::create_directories(dir / "out");
    ::chmod(dir.path.c_str(), 0755);
    ::chmod((dir / "out").c_str(), 0777);
    // A run by another user: its copy is its own and must lose both bits, as cp's does.
    const pid_t pid = ::fork();
    // The child leaves with _exit, so it runs neither destructors nor exit handlers on its copy of
    // the test's state. Codes 10 and 11 tell a failed change of user from a failed copy.
    if (pid == 0) {
        // The group goes first, because after setuid the process no longer has the right to change
        // it.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(10);
        }
        PosixFileSystem posix;
        ::_exit(CopyInto(posix, dir / "prog", dir / "out", "prog").Ok() ? 0 : 11);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    struct stat st;
    ASSERT_EQ(::lstat((dir / "out/prog").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    // 06755 without the bits 06000 is 0755. Keeping them would turn another user's set-id program
    // into one that runs with the rights of whoever copied it.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    // Root keeps the owner, and with it the bits.
    PosixFileSystem posix;
    ASSERT_TRUE(CopyInto(posix, dir / "prog", dir / "out", "rootcopy").Ok());
    ASSERT_EQ(::lstat((dir / "out/rootcopy").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_mode & 07777, 06755u);
}

TEST(PosixFileSystem, TemporaryNamesAreUnmistakable) {
    const std::string name = MakeTempName();
    EXPECT_TRUE(IsTempName(name));
    EXPECT_NE(MakeTempName(), name);
    std::string forged = name;
    // The replacement always differs from the character it replaces. That the result is refused
    // means the end of a name has to fit the rest, so a name of the right shape is not enough.
    forged.back() = forged.back() == '0' ? '1' : '0';
    EXPECT_FALSE(IsTempName(forged));
    for (const char* user : {".~quillfen-123-4.tmp", ".quillfen-tmp-", "report.tmp", ""}) {
        EXPECT_FALSE(IsTempName(user)) << user;
    }
}

// A case-folding or upper-casing drive may show a temporary name in another case, and a
// probe's tail as whatever the drive made of it: still the engine's, and nothing else is.
TEST(PosixFileSystem, TemporaryNamesAreKnownInEverySpelling) {
    const std::string name = MakeTempName();
    const std::string probe = MakeTempName("\xc3\xa4");
    // A probe is a temporary name with a hyphen and the given text behind it, here one letter of
    // two bytes in UTF-8.
    EXPECT_EQ(probe.substr(probe.size() - 3), "-\xc3\xa4");
    std::string upper = name;
    for (char& c : upper) {
        // The cast to unsigned char is needed because toupper is undefined for negative values
        // other than EOF.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // Whatever follows the hyphen is accepted as it is, up to 16 bytes and even when nothing
    // follows.
    for (const std::string& known :
         {name, upper, probe, upper + "-\xc3\x84", name + "-_", name + "-", name + "-%C3%A4",
          name + "-" + std::string(16, 'x')}) {
        EXPECT_TRUE(IsTempName(known)) << known;
    }
    std::string forged = upper;
    // Letter case is ignored when a name is checked, so the forged character has to be a different
    // letter or digit and not just another case.
    forged[forged.size() - 1] = forged.back() == 'A' ? 'B' : 'A';
    // The near misses are a wrong last character, a tail without its hyphen, a tail of 17 bytes
    // where 16 is the limit, a missing last character, and a name whose first two characters
    // became a single dot.
    for (const std::string& other :
         {forged, name + "x", name + "_\xc3\xa4", name + "-" + std::string(17, 'x'),
          upper.substr(0, upper.size() - 1), "." + upper.substr(2)}) {
        EXPECT_FALSE(IsTempName(other)) << other;
    }
}

TEST(PosixFileSystem, TrashedFileIsListedAndRestoredByTheDesktop) {
    if (std::system("command -v gio >/dev/null && command -v dbus-run-session >/dev/null && "
                    "test -x /usr/libexec/gvfsd-trash") != 0) {
        GTEST_SKIP() << "needs gio, dbus-run-session and gvfs";
    }
    TempDir home;
    ::setenv("HOME", home.path.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    fs::create_directories(home / "work");
    PosixFileSystem posix;
    const CFolderHandle work = OpenOrFail(posix, home / "work");
    ASSERT_TRUE(work.IsOpen());
    // The second name holds a space, a percent sign and characters outside ASCII, which are the
    // ones the info file has to escape. The space becomes %20 and the percent sign %25, and each
    // of the two Chinese characters becomes three escaped bytes.
    for (const char* name : {"restore-me.txt", "名前 a%b.txt"}) {
        std::ofstream(home / "work/" + name) << "restore me";
        ASSERT_TRUE(posix.TrashFileAt(work, name, home / "work/" + name).Ok());
        ASSERT_FALSE(fs::exists(home / "work/" + name));
    }
    // The recorded path is escaped as the desktop reads it back.
    EXPECT_NE(ReadFile(home / "data/Trash/info/名前 a%b.txt.trashinfo")
                  .find("/work/%E5%90%8D%E5%89%8D%20a%25b.txt\n"),
              std::string::npos);
    const std::string list = home / "list.txt";
    // A session bus of its own keeps the desktop's trash service apart from one that is already
    // running. The service inherits the variables set above and so looks into this test's trash.
    const std::string command = "dbus-run-session -- sh -c 'gio trash --list > \"" + list +
                                "\" && gio trash --restore trash:///restore-me.txt' "
                                ">/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    EXPECT_NE(ReadFile(list).find(home / "work/restore-me.txt"), std::string::npos)
        << ReadFile(list);
    EXPECT_EQ(ReadFile(home / "work/restore-me.txt"), "restore me");
}

TEST(PosixFileSystem, TrashOnAnotherFileSystemGoesToItsTopFolder) {
    struct stat shm;
    struct stat tmp;
    // Equal device numbers mean a single file system, where the case under test cannot arise.
    if (::stat("/dev/shm", &shm) != 0 || ::stat("/tmp", &tmp) != 0 || shm.st_dev == tmp.st_dev) {
        GTEST_SKIP() << "needs /dev/shm on a file system of its own";
    }
    TempDir home; // the home trash stays on the other file system
    ::setenv("HOME", home.path.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    // mkdtemp writes the chosen name into this buffer, so it has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/dev/shm/quillfen-top-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    // Built from the unique folder name, so that it does not meet an entry already in the trash,
    // which could make the file end up there under a changed name.
    const std::string name = fs::path(folder).filename().string() + "-file";
    std::ofstream(folder + "/" + name) << "on tmpfs";
    const std::string trash = "/dev/shm/.Trash-" + std::to_string(::geteuid());
    // Noted before the first trash call: a trash that was there belongs to the user, and then only
    // this test's two entries are removed at the end.
    const bool bTrashWasThere = fs::exists(trash);
    PosixFileSystem posix;
    const CFolderHandle handle = OpenOrFail(posix, folder);
    ASSERT_TRUE(handle.IsOpen());
    ASSERT_TRUE(posix.TrashFileAt(handle, name, folder + "/" + name).Ok());
    EXPECT_EQ(ReadFile(trash + "/files/" + name), "on tmpfs");
    // The full path is expected here, not one relative to the top of the file system.
    EXPECT_NE(ReadFile(trash + "/info/" + name + ".trashinfo").find("Path=" + folder + "/"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(home / "data/Trash/files/" + name));
    fs::remove(trash + "/files/" + name);
    fs::remove(trash + "/info/" + name + ".trashinfo");
    if (!bTrashWasThere) {
        fs::remove_all(trash);
    }
    fs::remove_all(folder);
}

TEST(PosixFileSystem, SharedTrashOfAnotherFileSystemOnlyWhenStickyAndReal) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to mount a file system of its own";
    }
    TempDir home;
    ::setenv("HOME", home.path.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    fs::create_directories(home / "mnt");
    fs::create_directories(home / "elsewhere");
    // In a mount namespace of its own, so that nothing outlives the test.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The mounts are made private first, or the new tmpfs could spread to the parent's
        // namespace. The namespace ends with the child and takes the mount with it. Code 77 is
        // kept for a system that does not allow this and becomes a skip in the parent.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("none", (home / "mnt").c_str(), "tmpfs", 0, "size=4m") != 0) {
            ::_exit(77);
        }
        const std::string top = home / "mnt";
        const std::string uid = std::to_string(::geteuid());
        PosixFileSystem posix;
        // Makes a file in the work folder of the mount and trashes it, telling only whether that
        // worked. The folder is opened anew each time, and where the file went is for the caller
        // to check.
        auto trash = [&](const std::string& name) {
            fs::create_directories(top + "/work");
            std::ofstream(top + "/work/" + name) << name;
            const FsResultOr<CFolderHandle> work = posix.OpenFolder(top + "/work");
            const bool bOk = work && posix.TrashFileAt(*work, name, top + "/work/" + name).Ok();
            return bOk;
        };
        // A .Trash that is a symlink, or not sticky, is passed over for .Trash-$uid.
        fs::create_directory_symlink(home / "elsewhere", top + "/.Trash");
        // Three conditions hold together: the call succeeds, the file is in the user's own trash,
        // and nothing was written through the link.
        if (!trash("via-link") || !fs::exists(top + "/.Trash-" + uid + "/files/via-link") ||
            !fs::is_empty(home / "elsewhere")) {
            ::_exit(1);
        }
        fs::remove(top + "/.Trash");
        fs::create_directories(top + "/.Trash");
        ::chmod((top + "/.Trash").c_str(), 0777);
        // Without the sticky bit any user could remove or rename what others put into the shared
        // folder, so not even the user's subfolder may be created there.
        if (!trash("not-sticky") || !fs::exists(top + "/.Trash-" + uid + "/files/not-sticky") ||
            fs::exists(top + "/.Trash/" + uid)) {
            ::_exit(2);
        }
        ::chmod((top + "/.Trash").c_str(), 01777);
        // The trash named after the user already exists from the steps before, so this also shows
        // that a proper shared one is preferred to it.
        if (!trash("sticky") || !fs::exists(top + "/.Trash/" + uid + "/files/sticky") ||
            !fs::exists(top + "/.Trash/" + uid + "/info/sticky.trashinfo")) {
            ::_exit(3);
        }
        // A .Trash-$uid that is a symlink is refused, and the file stays where it was.
        fs::remove_all(top + "/.Trash");
        // Both kinds of trash have to go first. The sticky .Trash would otherwise take the file,
        // and the link could not be made under a name in use.
        fs::remove_all(top + "/.Trash-" + uid);
        fs::create_directory_symlink(home / "elsewhere", top + "/.Trash-" + uid);
        if (trash("refused") || !fs::exists(top + "/work/refused") ||
            !fs::is_empty(home / "elsewhere")) {
            ::_exit(4);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) {
        GTEST_SKIP() << "cannot mount here";
    }
    // Checks of the test framework made in the child would not reach this process, so the number
    // of the failed step is carried by the exit code.
    EXPECT_EQ(WEXITSTATUS(status), 0) << "step " << WEXITSTATUS(status) << " failed";
}

namespace {

// What CompareFilesAt makes of two entries named "a" in the folders a/ and b/ of dir.
struct Compared {
    FsResult result;
    // A failed comparison leaves Differs here too, so this value means something only when the
    // result is Ok.
    FsContent content = FsContent::Differs;
};

Compared CompareAB(const TempDir& dir, const FsAbortTest& isAborted = {}) {
    // Inside this function fs is the object under test and hides the namespace alias of the same
    // name.
    PosixFileSystem fs;
    const FsResultOr<CFolderHandle> a = fs.OpenFolder(dir / "a");
    const FsResultOr<CFolderHandle> b = fs.OpenFolder(dir / "b");
    Compared out;
    if (!a || !b) {
        ADD_FAILURE() << "folders";
        return out;
    }
    // The entry is reached through the folder handle and its name. The path names the same entry,
    // and an error message can carry it.
    const FsSource sa{*a, "a", dir / "a/a"};
    const FsSource sb{*b, "a", dir / "b/a"};
    const FsResultOr<FsContent> compared = fs.CompareFilesAt(sa, sb, isAborted);
    out.result = compared.Result();
    out.content = compared.ValueOr(FsContent::Differs);
    return out;
}

} // namespace

TEST(PosixFileSystem, CompareFilesByBytesAndSymlinksByTarget) {
    const std::string big = RandomBytes(3 << 20); // more than one block
    std::string bigLast = big;
    // Flipping one bit guarantees a different byte whatever the random value was. The last byte
    // shows that the comparison reaches the end, the first that an early difference is not lost in
    // later blocks.
    bigLast.back() = static_cast<char>(bigLast.back() ^ 1);
    std::string bigFirst = big;
    bigFirst.front() = static_cast<char>(bigFirst.front() ^ 0x80);
    enum Kind { File, Link, Folder, Fifo };
    struct Case {
        const char* name;
        Kind kindA;
        std::string a;
        Kind kindB;
        std::string b;
        FsContent expected;
    };
    const Case cases[] = {
        {"same", File, "hello", File, "hello", FsContent::Same},
        {"both_empty", File, "", File, "", FsContent::Same},
        {"first_byte", File, "hello", File, "jello", FsContent::Differs},
        {"last_byte", File, "hello", File, "hellp", FsContent::Differs},
        {"other_size", File, "hello", File, "hello!", FsContent::Differs},
        {"large_same", File, big, File, big, FsContent::Same},
        {"large_last_byte", File, big, File, bigLast, FsContent::Differs},
        {"large_first_byte", File, big, File, bigFirst, FsContent::Differs},
        {"links_same_target", Link, "t", Link, "t", FsContent::Same},
        {"links_other_target", Link, "t", Link, "u", FsContent::Differs},
        // A link is never followed: one to a file of the same bytes is not that file.
        {"file_and_link", File, "hello", Link, "../b/same", FsContent::Differs},
        {"file_and_folder", File, "hello", Folder, "", FsContent::Differs},
        {"file_and_fifo", File, "", Fifo, "", FsContent::Differs},
    };
    // Every case makes entries of the same names, so each gets a folder of its own.
    for (const Case& k : cases) {
        TempDir dir;
        fs::create_directories(dir / "a");
        fs::create_directories(dir / "b");
        // The target of the link case: from inside b, "../b/same" leads to this file, whose bytes
        // equal those of a/a. The targets "t" and "u" of the other link cases do not exist, so
        // links can only be compared by their text.
        std::ofstream(dir / "b/same", std::ios::binary) << "hello";
        const auto make = [](Kind kind, const std::string& path, const std::string& text) {
            switch (kind) {
            case File:
                std::ofstream(path, std::ios::binary) << text;
                break;
            case Link:
                fs::create_symlink(text, path);
                break;
            case Folder:
                fs::create_directories(path);
                break;
            case Fifo:
                ::mkfifo(path.c_str(), 0600);
                break;
            }
        };
        make(k.kindA, dir / "a/a", k.a);
        make(k.kindB, dir / "b/a", k.b);
        const Compared got = CompareAB(dir);
        // Entries of different types are a normal answer and not an error. For the fifo the answer
        // also has to come without an open that waits for a writer.
        EXPECT_TRUE(got.result.Ok()) << k.name << ": " << got.result.Message();
        EXPECT_EQ(got.content, k.expected) << k.name;
    }
}

TEST(PosixFileSystem, CompareNamesTheSideThatFailedAndStopsOnAbort) {
    TempDir dir;
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    std::ofstream(dir / "a/a", std::ios::binary) << RandomBytes(1 << 20);
    Compared missing = CompareAB(dir);
    EXPECT_EQ(missing.result.nCode, ENOENT);
    // Both entries have the same name, so only the path tells which side is missing.
    EXPECT_EQ(missing.result.strPath, dir / "b/a");

    // The second file is made only now, since the check above needs it to be absent and the ones
    // below need two equal files.
    std::ofstream(dir / "b/a", std::ios::binary) << ReadFile(dir / "a/a");
    const Compared aborted = CompareAB(dir, [](std::int64_t) { return true; });
    EXPECT_EQ(aborted.result.nCode, ECANCELED);

    std::vector<std::int64_t> reported;
    // Returning false lets the comparison run to its end while the reports are collected.
    const Compared same = CompareAB(dir, [&](std::int64_t n) {
        reported.push_back(n);
        return false;
    });
    EXPECT_EQ(same.content, FsContent::Same);
    ASSERT_GE(reported.size(), 2u); // between blocks of a file larger than one
    EXPECT_EQ(reported.front(), 0);
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
}
