#include "EngineTestUtil.h"

#include "../support/TreeSnapshot.h"
#include "engine/FileCopy.h"
#include "engine/FolderTree.h"
#include "engine/RunNotes.h"
#include "engine/WorkPool.h"

#include <chrono>
#include <sstream>
#include <thread>

using namespace testutil;

namespace {

constexpr std::int64_t kBase = 1700000000;

// A deterministic stream of numbers for generated trees.
struct Numbers {
    std::uint32_t state;
    std::uint32_t Next(std::uint32_t below) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % below;
    }
};

// Sets every folder's times below and at root (deepest first), so that folders a copy does
// not touch compare equal between two runs.
void StampFolders(const std::string& root, std::int64_t sec) {
    std::vector<std::string> folders{root};
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (e.is_directory() && !e.is_symlink()) {
            folders.push_back(e.path().string());
        }
    }
    for (std::size_t i = folders.size(); i-- > 0;) {
        struct timespec times[2] = {{static_cast<time_t>(sec), 0}, {static_cast<time_t>(sec), 0}};
        ::utimensat(AT_FDCWD, folders[i].c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
}

// Files of every size class (empty, below and above a KiB, a few MiB), symlinks, empty folders
// and folders whose files and subfolders alternate, nLevels deep and nWide per level.
void MakeMixedTree(const std::string& root, Numbers& numbers, int nLevels, int nWide,
                   bool bReadOnly) {
    std::vector<std::pair<std::string, int>> pending{{root, 0}};
    while (!pending.empty()) {
        auto [folder, level] = pending.back();
        pending.pop_back();
        fs::create_directories(folder);
        for (int i = 0; i < nWide; ++i) {
            const std::string name = folder + "/f" + std::to_string(i);
            const std::uint32_t kind = numbers.Next(20);
            std::size_t size = numbers.Next(3000);
            if (kind == 0) {
                size = (1u << 20) + numbers.Next(3u << 20);
            } else if (kind == 1) {
                size = 0;
            }
            std::string content(size, static_cast<char>('a' + numbers.Next(26)));
            WriteFile(name, content, kBase + numbers.Next(1000), numbers.Next(999999999));
            ::chmod(name.c_str(), numbers.Next(2) ? 0644 : 0600);
            if (kind == 2) {
                const std::string link = folder + "/l" + std::to_string(i);
                fs::create_symlink("f0", link);
                const struct timespec times[2] = {{kBase, 0}, {kBase, 0}};
                ::utimensat(AT_FDCWD, link.c_str(), times, AT_SYMLINK_NOFOLLOW);
            }
            if (level < nLevels && numbers.Next(3) == 0) {
                pending.push_back({folder + "/d" + std::to_string(i), level + 1});
            }
        }
        if (numbers.Next(4) == 0) {
            fs::create_directories(folder + "/empty");
        }
    }
    // Read-only folders with files in them: their bits and times come after their contents.
    if (bReadOnly) {
        for (const auto& e : fs::recursive_directory_iterator(root)) {
            if (e.is_directory() && !e.is_symlink() && e.path().filename() != "empty" &&
                e.path().filename().string().back() % 2 == 0) {
                ::chmod(e.path().c_str(), 0555);
            }
        }
    }
}

// A chain nLevels deep with a file at every level, beside a few files of the root.
void MakeDeepTree(const std::string& root, int nLevels) {
    std::string folder = root;
    for (int i = 0; i < nLevels; ++i) {
        WriteFile(folder + "/file", "level " + std::to_string(i), kBase + i);
        folder += "/d";
    }
    WriteFile(folder + "/leaf", "bottom", kBase);
}

// Everything a copy reports: the result, the counters, every entry's bits and status code and
// reason, and what is on the disk afterwards.
struct Outcome {
    bool bResult = false;
    int nErrors = 0;
    std::int64_t nProgress = 0;
    std::int64_t nFiles = 0;
    std::int64_t nBytes = 0;
    std::map<std::string, std::string> entries;
    std::map<std::string, std::string> disk;
    bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* os) {
    *os << "result " << o.bResult << " errors " << o.nErrors << " progress " << o.nProgress
        << " files " << o.nFiles << " bytes " << o.nBytes << "\n";
    for (const auto& [path, value] : o.entries) {
        *os << "  " << path << ": " << value << "\n";
    }
    *os << "  " << o.disk.size() << " entries on disk\n";
}

void Record(const CFolderTree& tree, const CRunNotes& notes, const std::string& prefix,
            std::map<std::string, std::string>& out) {
    for (const auto& entry : tree.listEntry) {
        std::ostringstream text;
        text << std::hex << entry.nFlags << std::dec;
        const void* item = &entry;
        if (entry.IsFolder()) {
            text << " tree " << entry.pSubTree->nWork;
            if (const std::string* reason = notes.FindReason(entry.pSubTree.get())) {
                text << " " << *reason;
            }
            Record(*entry.pSubTree, notes, prefix + std::string(entry.strName) + "/", out);
        }
        if (const std::string* reason = notes.FindReason(item)) {
            text << " " << *reason;
        }
        out[prefix + std::string(entry.strName)] = text.str();
    }
}

class ParallelCopyTest : public ::testing::Test {
protected:
    TempDir dir;
    CFaultFileSystem failing;
    std::string Src() { return dir / "src"; }
    std::string Dst() { return dir / "dst"; }

    // Prepares the destination with makeDest (may do nothing), scans and marks as a run does,
    // calls beforeCopy (to change the disk between scan and copy), copies with nThreads and
    // calls afterCopy. The totals of progress never pass the phase's total meanwhile.
    Outcome CopyWith(int nThreads, const std::function<void()>& makeDest,
                     const std::function<void()>& beforeCopy = {},
                     const std::function<void()>& afterCopy = {}, int bTrushRenew = 0) {
        std::error_code ec;
        if (fs::exists(Dst())) {
            for (const auto& e : fs::recursive_directory_iterator(Dst())) {
                if (e.is_directory() && !e.is_symlink()) {
                    ::chmod(e.path().c_str(), 0755);
                }
            }
        }
        fs::remove_all(Dst(), ec);
        makeDest();
        Context c;
        std::atomic<std::int64_t> nFiles{0};
        std::atomic<std::int64_t> nBytes{0};
        CRunNotes notes;
        c.ctx.pnFilesDone = &nFiles;
        c.ctx.pnBytesDone = &nBytes;
        c.ctx.pNotes = &notes;
        c.ctx.pFileSystem = &failing;
        c.ctx.bTrushRenew = bTrushRenew;
        CWorkPool pool(nThreads);
        c.ctx.pPool = &pool;
        CFolderTree source;
        CFolderTree dest;
        EXPECT_TRUE(source.Scan(c.ctx, Src(), ScanDepth::SubFolders, nullptr, nullptr));
        EXPECT_TRUE(dest.Scan(c.ctx, Dst(), ScanDepth::SubFolders, nullptr, nullptr));
        EXPECT_TRUE(source.Mark(c.ctx, &dest, MarkMode::Copy));
        const std::int64_t nTotal = source.nWork + (fs::exists(Dst()) ? 0 : WORK_FOLDER);
        std::atomic<bool> bBeyond{false};
        failing.onCopyBlock = [&](const FsSource&, std::int64_t) {
            if (c.nProgress.load() > nTotal) {
                bBeyond = true;
            }
        };
        if (beforeCopy) {
            beforeCopy();
        }
        Outcome out;
        out.bResult = source.Copy(c.ctx, Dst(), &dest);
        failing.onCopyBlock = nullptr;
        if (afterCopy) {
            afterCopy();
        }
        EXPECT_FALSE(bBeyond) << "progress passed its total during the copy";
        EXPECT_EQ(c.nProgress, nTotal) << "with " << nThreads << " threads";
        out.nErrors = c.nErrors;
        out.nProgress = c.nProgress;
        out.nFiles = nFiles;
        out.nBytes = nBytes;
        Record(source, notes, "", out.entries);
        out.entries["(root)"] = std::to_string(source.nWork);
        out.disk = treesnapshot::SnapshotTree(Dst());
        return out;
    }
};

} // namespace

// The same source copied by one thread and by eight: the same outcome in every respect.
TEST_F(ParallelCopyTest, EightThreadsCopyExactlyWhatOneDoes) {
    struct Case {
        const char* name;
        std::function<void(const std::string& src)> makeSource;
        std::function<void(const std::string& dst)> makeDest;
        std::set<std::string> failCopy;
        std::set<std::string> failOpenAt;
    };
    const auto none = [](const std::string&) {};
    const std::vector<Case> cases = {
        {"wide folder",
         [](const std::string& root) {
             Numbers numbers{1};
             MakeMixedTree(root, numbers, 0, 400, false);
         },
         none,
         {},
         {}},
        {"mixed tree with read-only folders",
         [](const std::string& root) {
             Numbers numbers{2};
             MakeMixedTree(root, numbers, 4, 12, true);
         },
         none,
         {},
         {}},
        {"deep chain with a file at every level",
         [](const std::string& root) { MakeDeepTree(root, 300); },
         none,
         {},
         {}},
        {"failed copies and folders that cannot be opened",
         [](const std::string& root) {
             Numbers numbers{3};
             MakeMixedTree(root, numbers, 3, 10, true);
         },
         none,
         {"f1", "f7"},
         {"d4"}},
        {"update of an existing copy, with files blocked by folders",
         [](const std::string& root) {
             Numbers numbers{4};
             MakeMixedTree(root, numbers, 2, 10, false);
             WriteFile(root + "/blocked", "file where the copy has a folder", kBase + 500);
         },
         [](const std::string& root) {
             Numbers numbers{5}; // other contents, other times: some older, some newer
             MakeMixedTree(root, numbers, 2, 10, false);
             fs::create_directories(root + "/blocked/inside");
             StampFolders(root, kBase);
         },
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        fs::remove_all(Src(), ec);
        c.makeSource(Src());
        StampFolders(Src(), kBase + 2000);
        failing.plan.Clear();
        for (const std::string& name : c.failCopy) {
            failing.plan.Fail(FsCall::CopyFileTo, EIO).Named(name);
        }
        for (const std::string& name : c.failOpenAt) {
            failing.plan.Fail(FsCall::OpenFolderAt, EACCES).Named(name);
        }
        const auto makeDest = [&] { c.makeDest(Dst()); };
        const Outcome serial = CopyWith(1, makeDest);
        const Outcome parallel = CopyWith(8, makeDest);
        EXPECT_EQ(serial, parallel);
        EXPECT_TRUE(parallel.bResult);
        EXPECT_GT(parallel.nFiles, 0);
        if (c.failCopy.empty() && c.failOpenAt.empty() && parallel.nErrors == 0) {
            // Nothing failed: the copy is the source, bits and times of folders included.
            EXPECT_EQ(parallel.disk, treesnapshot::SnapshotTree(Src()));
        }
        // Repeated, the parallel copy finds the same again (no timing in the outcome).
        EXPECT_EQ(CopyWith(8, makeDest), parallel);
    }
}

// A folder replaced between the scan and the copy is not copied from, whoever copies.
TEST_F(ParallelCopyTest, FolderSwappedAfterTheScanFailsAlikeWithOneAndEightThreads) {
    Numbers numbers{6};
    MakeMixedTree(Src(), numbers, 2, 10, false);
    fs::create_directories(Src() + "/swap/inner");
    for (int i = 0; i < 20; ++i) {
        WriteFile(Src() + "/swap/inner/g" + std::to_string(i), "to copy", kBase);
    }
    const auto swap = [this] {
        fs::rename(Src() + "/swap", Src() + "/swap.orig");
        WriteFile(Src() + "/swap/inner/g0", "planted", kBase);
    };
    const auto undo = [this] {
        fs::remove_all(Src() + "/swap");
        fs::rename(Src() + "/swap.orig", Src() + "/swap");
    };
    const auto noDest = [] {};
    const Outcome serial = CopyWith(1, noDest, swap, undo);
    const Outcome parallel = CopyWith(8, noDest, swap, undo);
    EXPECT_EQ(serial, parallel);
    EXPECT_EQ(parallel.nErrors, 20);
    EXPECT_EQ(parallel.disk.count("swap/inner/g0"), 0u);
}

// Old versions that a copy replaces go to the trash with any number of threads.
TEST_F(ParallelCopyTest, ReplacedFilesGoToTheTrashInParallel) {
    TrashBase();
    for (int i = 0; i < 40; ++i) {
        WriteFile(Src() + "/sub" + std::to_string(i % 4) + "/pcrenew" + std::to_string(i),
                  "new " + std::to_string(i), kBase + 100);
    }
    const auto makeDest = [this] {
        for (int i = 0; i < 40; i += 2) {
            WriteFile(Dst() + "/sub" + std::to_string(i % 4) + "/pcrenew" + std::to_string(i),
                      "old " + std::to_string(i), kBase);
        }
    };
    const std::size_t nBefore = TrashedNames("pcrenew").size();
    const Outcome parallel = CopyWith(8, makeDest, {}, {}, 1);
    EXPECT_EQ(parallel.nErrors, 0);
    EXPECT_EQ(TrashedNames("pcrenew").size(), nBefore + 20);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(ReadFile(Dst() + "/sub" + std::to_string(i % 4) + "/pcrenew" + std::to_string(i)),
                  "new " + std::to_string(i));
    }
}

// Every thread inside a file when the run is aborted: each stops between blocks, the copy
// answers at once and no temporary file is left. Files below the large size fill every
// thread; large ones only as many as may be copied at once, however many threads wait.
TEST_F(ParallelCopyTest, AbortWithEveryThreadInsideAFile) {
    constexpr int kThreads = 8;
    struct Case {
        const char* name;
        std::uintmax_t nSize;
        int nRunning; // copies at once
    };
    const Case cases[] = {
        {"below the large size", kLargeCopyBytes / 2, kThreads},
        {"large", 64 << 20, static_cast<int>(kLargeCopiesAtOnce)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string src = dir / (std::string("src-") + k.name);
        const std::string dst = dir / (std::string("dst-") + k.name);
        // Named temporary files, so that one left behind would show.
        CFaultFileSystem blocking;
        blocking.plan.Fail(FsCall::OpenUnnamed, EOPNOTSUPP);
        // Files with one block of data each (the rest a hole): the copy reaches its abort test
        // at once, without writing much.
        for (int i = 0; i < 3 * kThreads; ++i) {
            const std::string path =
                src + "/part" + std::to_string(i % 3) + "/big" + std::to_string(i);
            WriteFile(path, "data", kBase);
            fs::resize_file(path, k.nSize);
        }
        fs::create_directories(dst);
        Context c;
        c.ctx.pFileSystem = &blocking;
        CWorkPool pool(kThreads);
        c.ctx.pPool = &pool;
        CFolderTree source;
        CFolderTree dest;
        ASSERT_TRUE(source.Scan(c.ctx, src, ScanDepth::SubFolders, nullptr, nullptr));
        ASSERT_TRUE(dest.Scan(c.ctx, dst, ScanDepth::SubFolders, nullptr, nullptr));
        ASSERT_TRUE(source.Mark(c.ctx, &dest, MarkMode::Copy));
        // Each copy waits at its blocks until the run is aborted.
        std::atomic<int> nMost{0};
        blocking.onCopyBlock = [&](const FsSource&, std::int64_t) {
            const int n = blocking.CopiesRunning();
            int seen = nMost.load();
            while (n > seen && !nMost.compare_exchange_weak(seen, n)) {
            }
            while (c.bRunEvent.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        };
        std::atomic<bool> bDone{false};
        bool bResult = true;
        std::thread copier([&] {
            bResult = source.Copy(c.ctx, dst, &dest);
            bDone = true;
        });
        // Inside a copy is at its blocks: a copy that has only just started has not got there.
        for (int i = 0;
             i < 20000 && (blocking.CopiesRunning() < k.nRunning || nMost.load() < k.nRunning);
             ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(blocking.CopiesRunning(), k.nRunning) << "not every thread was inside a copy";
        const auto start = std::chrono::steady_clock::now();
        c.bRunEvent = false;
        copier.join();
        const auto waited = std::chrono::steady_clock::now() - start;
        // A loose bound that only a copy running on to the end of its file would pass.
        EXPECT_LT(waited, std::chrono::seconds(5));
        EXPECT_TRUE(bDone);
        EXPECT_FALSE(bResult);
        EXPECT_EQ(c.nErrors, 0);
        EXPECT_EQ(nMost.load(), k.nRunning);
        for (const auto& e : fs::recursive_directory_iterator(dst)) {
            EXPECT_FALSE(IsTempName(e.path().filename().string())) << e.path();
            EXPECT_FALSE(e.is_regular_file()) << "a copy was finished: " << e.path();
        }
        for (const auto& sub : source.listEntry) {
            for (const auto& entry : sub.pSubTree->listEntry) {
                EXPECT_EQ(entry.nFlags & (FE_COPIED | FE_COPY_FAILED), 0u) << entry.strName;
            }
        }
    }
}

// Descriptors stay few on a deep tree with files at every level, copied by many threads.
TEST_F(ParallelCopyTest, DeepTreeKeepsDescriptorsBounded) {
    MakeDeepTree(Src(), 1500);
    Context c;
    c.ctx.pFileSystem = &failing;
    CWorkPool pool(8);
    c.ctx.pPool = &pool;
    CFolderTree source;
    CFolderTree dest;
    ASSERT_TRUE(source.Scan(c.ctx, Src(), ScanDepth::SubFolders, nullptr, nullptr));
    ASSERT_TRUE(source.Mark(c.ctx, &dest, MarkMode::Copy));
    std::atomic<int> nMostOpen{0};
    failing.onCopyBlock = [&](const FsSource&, std::int64_t) {
        const int n = OpenDescriptors();
        int seen = nMostOpen.load();
        while (n > seen && !nMostOpen.compare_exchange_weak(seen, n)) {
        }
    };
    const int nBefore = OpenDescriptors();
    const std::int64_t nTotal = source.nWork + WORK_FOLDER;
    ASSERT_TRUE(source.Copy(c.ctx, Dst(), &dest));
    EXPECT_EQ(c.nErrors, 0);
    EXPECT_EQ(c.nProgress, nTotal);
    EXPECT_LT(nMostOpen - nBefore, 250);
    EXPECT_EQ(OpenDescriptors(), nBefore);
    EXPECT_EQ(treesnapshot::SnapshotTree(Dst()), treesnapshot::SnapshotTree(Src()));
}
