#include "EngineTestUtil.h"

#include "../support/GeneratedTree.h"
#include "engine/LogTree.h"
#include "engine/WorkPool.h"
#include "engine/Worker.h"

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace testutil;
using gentree::TreeBuilder;

namespace {

constexpr std::int64_t kBase = 1700000000;

// Every tree of a run with everything the scan, the marks and the phases leave in it, one line
// per tree and per entry, in the trees' own order.
std::string DumpTree(const CFolderTree& root, const CRunNotes& notes) {
    std::string out;
    struct Frame {
        const CFolderTree* tree;
        std::size_t next;
    };
    const auto tree = [&](const CFolderTree& t, std::size_t depth) {
        const std::string* reason = notes.FindReason(&t);
        out += "T" + std::to_string(depth) + " " + t.GetPath() + " work " +
               std::to_string(t.nWork) + " files " + std::to_string(t.nFileCount) + " sync " +
               std::to_string(t.nSyncCount) + " stale " + std::to_string(t.nStaleCount) +
               (t.bUnreadable ? " unreadable" : "") + (reason ? " (" + *reason + ")" : "");
        if (const std::vector<std::string>* stale = t.FindStaleTemp()) {
            for (const std::string& name : *stale) {
                out += " ~" + name;
            }
        }
        out += "\n";
    };
    tree(root, 0);
    std::vector<Frame> stack{{&root, 0}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.tree->listEntry.size()) {
            stack.pop_back();
            continue;
        }
        const FileEntry& e = frame.tree->listEntry[frame.next++];
        const std::string* reason = notes.FindReason(&e);
        const std::string* destName = notes.FindDestName(&e);
        char head[96];
        std::snprintf(head, sizeof head, " t%llu w%lld f%04x s%llu",
                      static_cast<unsigned long long>(e.ftWrite), static_cast<long long>(e.Work()),
                      e.nFlags, static_cast<unsigned long long>(e.nSize));
        out += "E" + std::to_string(stack.size()) + " " + std::string(e.strName) + head +
               (reason ? " (" + *reason + ")" : "") + (destName ? " as " + *destName : "") + "\n";
        if (e.IsFolder()) {
            tree(*e.pSubTree, stack.size());
            stack.push_back({e.pSubTree.get(), 0});
        }
    }
    return out;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    std::string out;
    std::size_t pos = 0;
    for (std::size_t hit = text.find(from); hit != std::string::npos; hit = text.find(from, pos)) {
        out.append(text, pos, hit - pos).append(to);
        pos = hit + from.size();
    }
    out.append(text, pos);
    text = std::move(out);
}

// What one run leaves, with the folder it ran in written as "<root>".
struct RunResult {
    unsigned nResult = 0;
    int nErrors = 0;
    std::string strMessages;
    std::string strLog; // the log view's text (the plan view's for a plan)
    std::string strFailures;
    std::string strTrees;
    std::string strDisk; // source and destinations on disk afterwards
    std::size_t nReaders = 0;
    int nMostOpen = 0; // descriptors open at once while folders were read, above those before
};

struct TreeCase {
    const char* name;
    // Makes the source and the destination below a root.
    std::function<void(const std::string& src, const std::string& dst)> build;
    int bSync = 0;
    int bSubFolder = 1;
    bool bPlan = false; // a plan run, then the planned run of its marks
    std::string strTarget;
    std::string strExclude;
    bool bSecondCondition = false; // a second condition: the source into dst2 with the patterns
    std::set<std::string> failOpen;
    std::set<std::string> failReadMidway;
    std::set<std::string> failCopy;
    std::set<std::string> failRemove;
    bool bVersions = false; // removed and replaced files go to the versions folder
};

std::string Messages(const RecordingChannel& channel) {
    std::string out;
    for (const auto& m : channel.messages) {
        out += std::to_string(m.msg) + "," + std::to_string(m.wParam) + "," +
               std::to_string(m.lParam) + "\n";
    }
    return out;
}

void PrintTo(const TreeCase& c, std::ostream* os) {
    *os << c.name;
}

RunResult RunCase(const TreeCase& c, const std::string& root, int nThreads) {
    const std::int64_t nRecent = static_cast<std::int64_t>(::time(nullptr)) - 5;
    c.build(root + "/src", root + "/dst");
    // Failures by name, from whichever thread calls: opening a folder, reading a folder
    // part-way (after its first entry), copying a file to a destination name.
    CFaultFileSystem fs;
    for (const std::string& name : c.failOpen) {
        fs.plan.Fail(FsCall::OpenFolderAt, EACCES).Named(name);
    }
    for (const std::string& name : c.failReadMidway) {
        fs.plan.Fail(FsCall::ReadFolder, EIO).Named(name).AfterFirstEntry().Naming(FaultPath::Name);
    }
    for (const std::string& name : c.failCopy) {
        fs.plan.Fail(FsCall::CopyFileTo, EIO).Named(name);
    }
    for (const std::string& name : c.failRemove) {
        fs.plan.FailRemoving(name, EACCES);
    }
    const int nBefore = OpenDescriptors();
    std::atomic<int> nMostOpen{0};
    fs.plan.Before(FsCall::ReadFolder, [&](const FsCallSite&) {
        const int nOpen = OpenDescriptors() - nBefore;
        for (int n = nMostOpen.load(); n < nOpen && !nMostOpen.compare_exchange_weak(n, nOpen);) {
        }
    });
    RunState state;
    state.context.pFileSystem = &fs;
    state.nThreads = nThreads;
    if (c.bVersions) {
        state.eVersions = VersionKeeping::Keep;
        state.clockNow = [] { return kBase + 86400; }; // the same run folder for every run
    }
    BackupCondition condition;
    condition.strName = c.name;
    condition.strFrom = root + "/src";
    condition.strTo = root + "/dst";
    condition.bSync = c.bSync;
    condition.bSubFolder = c.bSubFolder;
    state.lists.Add(condition);
    if (c.bSecondCondition) {
        condition.strName = std::string(c.name) + "2";
        condition.strTo = root + "/dst2";
        condition.bSync = 0;
        condition.strTarget = c.strTarget;
        condition.strExclude = c.strExclude;
        state.lists.Add(condition);
    }
    RecordingChannel channel;
    RunResult out;
    state.nRunMode = c.bPlan ? RUN_MODE_PLAN : RUN_MODE_NORMAL;
    state.Start();
    out.nResult = BackupThreadProc(state, channel);
    out.nErrors = state.nErrorCount;
    out.strLog = FormatLogTree(BuildLogTree(state.lists, c.bPlan ? LOG_MODE_PLAN : 0, false));
    if (c.bPlan) {
        out.strDisk = "after the plan:\n" + gentree::DumpDisk(root, nRecent) + "after the run:\n";
        state.nRunMode = RUN_MODE_PLANNED;
        state.Start();
        out.nResult = out.nResult * 10 + BackupThreadProc(state, channel);
        out.nErrors = out.nErrors * 1000 + state.nErrorCount;
        out.strLog += FormatLogTree(BuildLogTree(state.lists, 0, false));
    }
    out.strMessages = Messages(channel);
    for (const RunFailure& failure : CollectFailures(state.lists)) {
        out.strFailures += failure.strPath + ": " + failure.strReason + "\n";
    }
    for (std::size_t i = 0; i < state.lists.GetCount(); ++i) {
        out.strTrees += DumpTree(*state.lists.listRunSource[i], state.lists.notes);
        out.strTrees += DumpTree(*state.lists.listRunDest[i], state.lists.notes);
    }
    out.strDisk += gentree::DumpDisk(root, nRecent);
    out.nReaders = fs.ReaderThreads();
    out.nMostOpen = nMostOpen.load();
    EXPECT_EQ(OpenDescriptors(), nBefore);
    for (std::string* text : {&out.strLog, &out.strFailures, &out.strTrees}) {
        ReplaceAll(*text, root, "<root>");
    }
    return out;
}

// The first line where two long texts differ, with its number.
std::string FirstDifference(const std::string& a, const std::string& b) {
    std::size_t pos = 0;
    int nLine = 1;
    while (pos < a.size() && pos < b.size()) {
        const std::size_t endA = a.find('\n', pos);
        const std::size_t endB = b.find('\n', pos);
        const std::string lineA = a.substr(pos, endA - pos);
        const std::string lineB = b.substr(pos, endB - pos);
        if (lineA != lineB || endA == std::string::npos || endB == std::string::npos) {
            return "line " + std::to_string(nLine) + ":\n  " + lineA + "\n  " + lineB;
        }
        pos = endA + 1;
        ++nLine;
    }
    return "line " + std::to_string(nLine) + ": one text ends (" + std::to_string(a.size()) +
           " and " + std::to_string(b.size()) + " bytes)";
}

#define EXPECT_SAME_TEXT(a, b, what)                                                               \
    EXPECT_TRUE((a) == (b)) << what << " differ at " << FirstDifference(a, b)

// A folder of nFolders subfolders, each of nFiles files and nFolders subfolders, nLevels deep.
void BuildFanOut(TreeBuilder& b, int nLevels, int nFolders, int nFiles, std::int64_t nTime) {
    for (int f = 0; f < nFiles; ++f) {
        b.File("f" + std::to_string(f) + ".txt", "file " + std::to_string(f), nTime + f);
    }
    if (nLevels == 0) {
        return;
    }
    for (int d = 0; d < nFolders; ++d) {
        b.Folder("d" + std::to_string(d));
        BuildFanOut(b, nLevels - 1, nFolders, nFiles, nTime);
        b.Up();
    }
}

// A stale temporary name, the same in every run of a case.
const std::string& StaleName() {
    static const std::string name = MakeTempName();
    return name;
}

void BuildDeep(const std::string& src, const std::string& dst) {
    {
        TreeBuilder b(src, kBase);
        for (int i = 0; i < 2000; ++i) {
            b.File("f", "level " + std::to_string(i), kBase + i);
            if (i % 250 == 0) {
                // Side branches give the pool something to share out on the way down.
                for (int s = 0; s < 3; ++s) {
                    b.Folder("side" + std::to_string(s));
                    BuildFanOut(b, 2, 3, 2, kBase);
                    b.Up();
                }
            }
            b.Folder("d");
        }
        b.File("leaf", "bottom", kBase);
    }
    TreeBuilder b(dst, kBase);
    for (int i = 0; i < 1200; ++i) {
        b.File("f", "old " + std::to_string(i), kBase + i - (i % 2 == 0 ? 100 : 0));
        if (i % 300 == 0) {
            b.File("gone", "removed by sync", kBase);
            b.Folder("gone-folder");
            BuildFanOut(b, 1, 2, 2, kBase);
            b.Up();
        }
        b.Folder("d");
    }
}

void BuildWideOne(const std::string& src, const std::string& dst) {
    {
        TreeBuilder b(src, kBase);
        for (int i = 0; i < 3000; ++i) {
            b.File("file" + std::to_string(i), std::to_string(i), kBase + i);
            if (i % 600 == 0) {
                b.Folder("sub" + std::to_string(i));
                BuildFanOut(b, 1, 2, 3, kBase);
                b.Up();
            }
        }
    }
    TreeBuilder b(dst, kBase);
    for (int i = 0; i < 3000; i += 2) {
        // Every other file is there: a third of those older, the rest the same.
        b.File("file" + std::to_string(i), "old", kBase + i - (i % 3 == 0 ? 5 : 0));
    }
}

void BuildWideMany(const std::string& src, const std::string& dst) {
    {
        TreeBuilder b(src, kBase);
        BuildFanOut(b, 3, 12, 2, kBase);
    }
    TreeBuilder b(dst, kBase);
    for (int d = 0; d < 12; d += 3) {
        b.Folder("d" + std::to_string(d));
        BuildFanOut(b, 1, 12, 2, kBase - 10);
        b.File("extra-" + std::to_string(d), "gone", kBase);
        b.Folder("extra-folder");
        BuildFanOut(b, 1, 3, 1, kBase);
        b.Up();
        b.Up();
    }
}

void BuildMixed(const std::string& src, const std::string& dst) {
    {
        TreeBuilder b(src, kBase);
        for (int d = 0; d < 20; ++d) {
            b.Folder(".dot" + std::to_string(d));
            b.File("写真" + std::to_string(d) + ".JPG", "jpeg", kBase + d);
            b.File("note.txt", "text", kBase + d);
            b.File("skip-me.txt", "skipped by the pattern", kBase);
            b.File("run.log", "log", kBase);
            b.Symlink("to-file", "note.txt");
            b.Symlink("to-folder", "..");
            b.Symlink("dangling", "/nonexistent/target");
            b.Fifo("pipe");
            b.File(StaleName(), "stale", kBase);
            b.Folder("empty");
            b.Up();
            b.Folder("x");
            b.File("inside", "in", kBase);
            b.Up();
            b.File("y", "a file where the destination has a folder", kBase);
            BuildFanOut(b, 1, 4, 2, kBase);
            b.Up();
        }
        b.File(StaleName(), "stale", kBase);
    }
    TreeBuilder b(dst, kBase);
    b.File(StaleName(), "stale in the destination", kBase);
    for (int d = 0; d < 20; d += 2) {
        b.Folder(".dot" + std::to_string(d));
        b.File("x", "a file where the source has a folder", kBase);
        b.Folder("y");
        b.File("below", "b", kBase);
        b.Up();
        b.File("note.txt", "older", kBase - 100);
        b.File("removed.txt", "r", kBase);
        b.Fifo("dest-pipe");
        b.File(StaleName(), "stale", kBase);
        b.Up();
    }
}

// Wide-many with folders that cannot be opened or read, on either side, and copies that fail.
void BuildUnreadable(const std::string& src, const std::string& dst) {
    {
        TreeBuilder b(src, kBase);
        BuildFanOut(b, 3, 8, 3, kBase);
    }
    TreeBuilder b(dst, kBase);
    for (int d = 0; d < 8; ++d) {
        b.Folder("d" + std::to_string(d));
        BuildFanOut(b, 1, 8, 2, kBase - 10);
        b.File("extra", "removed unless its folder is unreadable", kBase);
        b.Up();
    }
}

// The same fan-out as the source's, with in every folder a file the source lacks and in some
// a whole folder of them; d2 is closed to its owner, and what is named stuck cannot be removed
// (nor, then, the folder that holds it).
void BuildWithRemovals(TreeBuilder& b, int nLevels, const std::string& tag) {
    BuildFanOut(b, 0, 0, 2, kBase);
    b.File("gone" + tag, "removed " + tag, kBase);
    if (nLevels == 0) {
        return;
    }
    for (int d = 0; d < 6; ++d) {
        const std::string sub = tag + "-" + std::to_string(d);
        b.Folder("d" + std::to_string(d));
        BuildWithRemovals(b, nLevels - 1, sub);
        if (d % 2 == 0) {
            b.Folder("gone-folder");
            BuildFanOut(b, 1, 3, 2, kBase);
            if (sub == "-4-2") {
                b.File("stuck", "stays", kBase);
            }
            b.Up();
        }
        b.Up();
    }
}

void BuildRemovals(const std::string& src, const std::string& dst) {
    {
        TreeBuilder b(src, kBase);
        BuildFanOut(b, 2, 6, 2, kBase);
    }
    {
        TreeBuilder b(dst, kBase);
        BuildWithRemovals(b, 2, "");
    }
    fs::permissions(dst + "/d2", fs::perms::owner_read | fs::perms::owner_exec);
}

const TreeCase kCases[] = {
    {"deep", BuildDeep, 1},
    {"wide-one", BuildWideOne, 0},
    {"wide-many", BuildWideMany, 1},
    {"wide-one-this-folder", BuildWideOne, 1, 0},
    {"mixed", BuildMixed, 1, 1, false, "*.TXT *.JPG", "SKIP*", true},
    {"unreadable",
     BuildUnreadable,
     1,
     1,
     false,
     "",
     "",
     false,
     {"d3", "d5"},
     {"d1", "d6"},
     {"f1.txt"}},
    {"plan", BuildMixed, 1, 1, true, "*.TXT", "", true, {"d2"}, {}, {"f0.txt"}},
    {"removals", BuildRemovals, 1, 1, false, "", "", false, {}, {}, {}, {"stuck", "gone-3-1"}},
    {"removals-kept",
     BuildRemovals,
     1,
     1,
     false,
     "",
     "",
     false,
     {},
     {},
     {},
     {"stuck", "gone-3-1"},
     true},
};

class ParallelRunTest : public ::testing::TestWithParam<TreeCase> {};

} // namespace

// Runs with several threads leave exactly what a serial run leaves: the trees (order, flags,
// counts, work units), the messages, the error total, the log and plan texts, the failures
// and the disk.
TEST_P(ParallelRunTest, ThreadsLeaveWhatTheSerialRunLeaves) {
    const TreeCase& c = GetParam();
    TempDir dir("/dev/shm");
    const RunResult serial = RunCase(c, dir / "t1", 1);
    EXPECT_EQ(serial.nReaders, 1u);
    EXPECT_LT(serial.nMostOpen, 100);
    EXPECT_NE(serial.strLog.find(c.name), std::string::npos) << serial.strLog;
    gentree::RemoveTree(dir / "t1");
    for (int nThreads : {3, 8}) {
        SCOPED_TRACE(nThreads);
        const std::string root = dir / ("t" + std::to_string(nThreads));
        const RunResult parallel = RunCase(c, root, nThreads);
        // Each thread's walk keeps at most its chain's open levels; handed-out folders wait
        // open only while threads are idle.
        EXPECT_LT(parallel.nMostOpen, 100 + 33 * nThreads);
        EXPECT_EQ(parallel.nResult, serial.nResult);
        EXPECT_EQ(parallel.nErrors, serial.nErrors);
        EXPECT_SAME_TEXT(parallel.strMessages, serial.strMessages, "messages");
        EXPECT_SAME_TEXT(parallel.strLog, serial.strLog, "logs");
        EXPECT_SAME_TEXT(parallel.strFailures, serial.strFailures, "failures");
        EXPECT_SAME_TEXT(parallel.strTrees, serial.strTrees, "trees");
        EXPECT_SAME_TEXT(parallel.strDisk, serial.strDisk, "disks");
        gentree::RemoveTree(root);
    }
}

INSTANTIATE_TEST_SUITE_P(Trees, ParallelRunTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TreeCase>& param) {
                             std::string name = param.param.name;
                             ReplaceAll(name, "-", "_");
                             return name;
                         });

// A scan that is aborted, or runs out of memory, in whichever thread stops every thread's walk,
// returns false once all of them have ended, and leaves no folder open.
TEST(ParallelScanTest, AbortAndMemoryExhaustionStopEveryThread) {
    TempDir dir("/dev/shm");
    {
        TreeBuilder b(dir / "src", kBase);
        BuildFanOut(b, 3, 10, 2, kBase);
    }
    enum class Stop { Abort, Memory };
    for (Stop stop : {Stop::Abort, Stop::Memory}) {
        for (int nThreads : {1, 8}) {
            SCOPED_TRACE(std::to_string(nThreads) + (stop == Stop::Abort ? " abort" : " memory"));
            CWorkPool pool(nThreads);
            Context c;
            CFaultFileSystem fs;
            c.ctx.pFileSystem = &fs;
            c.ctx.pPool = &pool;
            std::atomic<int> nRead{0};
            std::atomic<int> nReadAfter{0};
            fs.plan.Before(FsCall::ReadFolder, [&](const FsCallSite& site) {
                if (c.bRunEvent.load() == false) {
                    ++nReadAfter;
                }
                // Only folders named d7 stop it, so that the stop comes from any thread.
                if (++nRead > 100 && site.name == "d7") {
                    if (stop == Stop::Abort) {
                        c.bRunEvent = false;
                    } else {
                        throw std::bad_alloc();
                    }
                }
            });
            const int nBefore = OpenDescriptors();
            CFolderTree tree;
            EXPECT_FALSE(tree.Scan(c.ctx, dir / "src", ScanDepth::SubFolders, nullptr, nullptr));
            EXPECT_EQ(OpenDescriptors(), nBefore);
            EXPECT_LT(nRead.load(), 1111); // not every folder was read
            if (stop == Stop::Abort) {
                // Threads already inside a folder finish reading it, no more.
                EXPECT_LE(nReadAfter.load(), nThreads);
            }
        }
    }
    gentree::RemoveTree(dir / "src");
}

// A subfolder swapped for a symlink after its parent was listed is never read through, whether
// its own walker or another thread opens it.
TEST(ParallelScanTest, FolderSwappedForASymlinkIsNotFollowedByAnyThread) {
    for (int nThreads : {1, 8}) {
        SCOPED_TRACE(nThreads);
        TempDir dir("/dev/shm");
        {
            TreeBuilder b(dir / "src", kBase);
            BuildFanOut(b, 2, 10, 2, kBase);
        }
        WriteFile(dir / "outside/secret", "never listed");
        CWorkPool pool(nThreads);
        Context c;
        CFaultFileSystem faults;
        c.ctx.pFileSystem = &faults;
        c.ctx.pPool = &pool;
        std::atomic<bool> bSwapped{false};
        faults.plan.Before(FsCall::OpenFolderAt, [&](const FsCallSite& site) {
            if (site.name == "d4" && !bSwapped.exchange(true)) {
                fs::rename(dir / "src/d4", dir / "moved");
                fs::create_directory_symlink(dir / "outside", dir / "src/d4");
            }
        });
        CFolderTree tree;
        ASSERT_TRUE(tree.Scan(c.ctx, dir / "src", ScanDepth::SubFolders, nullptr, nullptr));
        const FileEntry* swapped = tree.FindName("d4");
        ASSERT_NE(swapped, nullptr);
        ASSERT_TRUE(swapped->IsFolder());
        EXPECT_TRUE(swapped->pSubTree->bUnreadable);
        EXPECT_TRUE(swapped->pSubTree->listEntry.empty());
        EXPECT_EQ(tree.CountUnreadable(), 1);
        EXPECT_EQ(tree.nFileCount, 2 + 9 * (2 + 10 * 2));
        gentree::RemoveTree(dir / "src");
        gentree::RemoveTree(dir / "moved");
    }
}
