/*
 * Drives BackupThreadProc through whole runs on real files and checks the messages it sends, the
 * state it leaves and the files on disk. A test makes the trees, adds conditions to state.lists
 * and calls Run, which blocks until the run is over. RecordingChannel stores the messages, answers
 * the question about removals and lets a test act in mid-run through onSend. Where a disk error or
 * a count of calls is needed, a CFaultFileSystem is put in through state.context. As state lives
 * as long as the test, FreeRunLists comes before another condition is run alone.
 */
#include "EngineTestUtil.h"

#include "../support/TreeSnapshot.h"
#include "../support/WriteWatch.h"

#include "engine/LogTree.h"
#include "engine/Worker.h"
#include "platform/MessageIds.h"
#include "platform/Utf8.h"

#include <chrono>
#include <grp.h>
#include <sys/wait.h>
#include <thread>

using namespace testutil;
using Message = RecordingChannel::Message;

namespace testutil {
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in the namespace of
// the type. With it a failed comparison shows the three numbers of a message instead of raw bytes.
void PrintTo(const Message& m, std::ostream* os) {
    *os << "{" << m.msg << ", " << m.wParam << ", " << m.lParam << "}";
}
} // namespace testutil

namespace {

// Modification time that the tests build on. The same time on both sides makes a file unchanged;
// kBase + 10 in the source against kBase in the destination makes it due for a copy.
constexpr std::int64_t kBase = 1700000000;

class WorkerTest : public ::testing::Test {
protected:
    TempDir dir;
    // Shared by all runs of one test. A planned run relies on that, since it takes up the trees
    // that the plan left here.
    RunState state;
    RecordingChannel channel;

    BackupCondition& AddCondition(const std::string& name, bool bSync, const std::string& from,
                                  const std::string& to) {
        BackupCondition c;
        c.strName = name;
        c.strFrom = from;
        c.strTo = to;
        c.bSync = bSync;
        c.bSubFolder = 1;
        // The reference is to the stored condition, not to the local c, so a caller can still set
        // strTarget or bSubFolder before Run.
        return *state.lists.Add(c);
    }
    unsigned Run(int nMode) {
        state.nRunMode = nMode;
        state.Start();
        // Messages of an earlier run go away, so counts and back() speak of this run alone.
        channel.messages.clear();
        return BackupThreadProc(state, channel);
    }
    // A destination of `files` files that would lose `remove` of them.
    void MakeSyncCase(int files, int remove, const std::string& prefix) {
        // Keeps the source from being empty when every file is to be lost (remove equal to files).
        // A source without entries is an error, and its condition would remove nothing.
        WriteFile(dir / (prefix + "src/only-in-source"), "k");
        for (int i = 0; i < files; ++i) {
            const std::string name = (i < remove ? "extra" : "keep") + std::to_string(i);
            WriteFile(dir / (prefix + "dst/" + name), "d", kBase + 100);
            if (i >= remove) {
                // Same content and time as in the destination, so the extra files and
                // only-in-source are all that is left to do.
                WriteFile(dir / (prefix + "src/" + name), "d", kBase + 100);
            }
        }
    }
};

} // namespace

// Without a condition there is no RUN_BEGIN or RUN_END, yet the run still reports that it is done.
TEST_F(WorkerTest, EmptyRunListSendsOnlyDone) {
    EXPECT_EQ(Run(RUN_MODE_NORMAL), 0u);
    EXPECT_EQ(channel.messages, (std::vector<Message>{{WM_RUN_DONE, 0, 0}}));
}

TEST_F(WorkerTest, MessageValues) {
    EXPECT_EQ(WM_RUN_NOTIFY, 1040u);
    EXPECT_EQ(WM_RUN_DONE, 1041u);
    EXPECT_EQ(WM_RUN_VERIFY, 1042u);
    EXPECT_EQ(WM_RUN_PROCESS, 1043u);
    // Five codes in one number, a decimal digit each: 1 + 2 * 10 + 3 * 100 + 4 * 1000 + 5 * 10000
    // = 54321, so a changed code shows in its own digit.
    EXPECT_EQ(RUN_PHASE_UPDATE + RUN_PHASE_SYNC * 10 + RUN_BEGIN * 100 + RUN_END * 1000 +
                  RUN_ASK_SYNC * 10000,
              54321u);
}

TEST_F(WorkerTest, NormalRunSequenceAndCopy) {
    WriteFile(dir / "src/a", std::string(2048, 'a'));
    WriteFile(dir / "src/s/b", "b");
    AddCondition("one", false, dir / "src", dir / "dst");
    EXPECT_EQ(Run(RUN_MODE_NORMAL), 0u);
    // Each entry weighs 8, and a file one more for each full KiB: 2048 bytes give 2 + 8, the
    // folder s and the one-byte b give 8 each, 26 in all.
    const std::intptr_t work = (2 + 8) + 8 + 8; // a, folder s, b
    EXPECT_EQ(channel.messages, (std::vector<Message>{{WM_RUN_NOTIFY, RUN_BEGIN, 0},
                                                      {WM_RUN_VERIFY, RUN_PHASE_UPDATE, 0},
                                                      {WM_RUN_PROCESS, RUN_PHASE_UPDATE, work},
                                                      {WM_RUN_NOTIFY, RUN_END, 0},
                                                      {WM_RUN_DONE, 0, 0}}));
    EXPECT_EQ(ReadFile(dir / "dst/s/b"), "b");
    EXPECT_EQ(state.nErrorCount, 0);
    // The progress ends at 34, above the announced 26: making the destination root adds 8 that the
    // announced amount leaves out.
    EXPECT_EQ(state.nProgress, work + 8); // and the created root
}

// Plans first, then makes the planned run on the same lists. There is no FreeRunLists in between,
// as that would throw the plan away.
TEST_F(WorkerTest, PlanChangesNothingAndPlannedRunDoesNotScanAgain) {
    WriteFile(dir / "src/a", "a", kBase + 10);
    WriteFile(dir / "dst/a", "old", kBase);
    WriteFile(dir / "dst/extra", "x");
    WriteFile(dir / "dst/" + MakeTempName(), "stale");
    AddCondition("sync", true, dir / "src", dir / "dst");
    EXPECT_EQ(Run(RUN_MODE_PLAN), 0u);
    // No WM_RUN_PROCESS here: a plan ends before either phase has work to announce.
    EXPECT_EQ(channel.messages, (std::vector<Message>{{WM_RUN_NOTIFY, RUN_BEGIN, 0},
                                                      {WM_RUN_VERIFY, RUN_PHASE_SYNC, 0},
                                                      {WM_RUN_NOTIFY, RUN_END, 0},
                                                      {WM_RUN_DONE, 0, 0}}));
    EXPECT_EQ(ReadFile(dir / "dst/a"), "old");
    EXPECT_EQ(List(dir / "dst").size(), 3u); // the stale file too

    // Written after the plan, so it shows whether the planned run looks at the source again. It
    // must not reach dst.
    WriteFile(dir / "src/later", "not in the plan");
    EXPECT_EQ(Run(RUN_MODE_PLANNED), 0u);
    EXPECT_EQ(channel.messages, (std::vector<Message>{{WM_RUN_NOTIFY, RUN_BEGIN, 0},
                                                      {WM_RUN_VERIFY, RUN_PHASE_SYNC, 0},
                                                      {WM_RUN_PROCESS, RUN_PHASE_SYNC, 8},
                                                      {WM_RUN_PROCESS, RUN_PHASE_UPDATE, 8},
                                                      {WM_RUN_NOTIFY, RUN_END, 0},
                                                      {WM_RUN_DONE, 0, 0}}));
    // extra went by the sync, and the stale temporary file went too, though the sync phase
    // announced only the 8 of one entry.
    EXPECT_EQ(List(dir / "dst"), std::set<std::string>{"a"});
    EXPECT_EQ(ReadFile(dir / "dst/a"), "a");
}

TEST_F(WorkerTest, SyncWarningThresholds) {
    struct Case {
        int files;
        int remove;
        bool asks;
    };
    // The run asks when more than half of the files would go: 1 of 2 and 2 of 4 pass unasked,
    // while 1 of 1, 2 of 3 and 3 of 4 bring the question.
    const Case cases[] = {{1, 1, true}, {2, 1, false}, {3, 2, true}, {4, 3, true}, {4, 2, false}};
    int n = 0;
    for (const Case& k : cases) {
        const std::string prefix = "c" + std::to_string(n++) + "/";
        MakeSyncCase(k.files, k.remove, prefix);
        AddCondition(prefix, true, dir / (prefix + "src"), dir / (prefix + "dst"));
    }
    // Only empty folders to remove: never asks.
    WriteFile(dir / "f/src/keep0", "k");
    fs::create_directories(dir / "f/dst/emptyA");
    fs::create_directories(dir / "f/dst/emptyB");
    AddCondition("folders", true, dir / "f/src", dir / "f/dst");

    state.bRunSyncWarn = 1;
    std::vector<bool> asked;
    // Conditions run one after the other, so RUN_BEGIN opens a new slot and a question belongs to
    // the last slot. The result is one bool for each condition, in the order they were added.
    channel.onSend = [&](const Message& m) {
        if (m.msg == WM_RUN_NOTIFY && m.wParam == RUN_BEGIN) {
            asked.push_back(false);
        } else if (m.msg == WM_RUN_NOTIFY && m.wParam == RUN_ASK_SYNC) {
            asked.back() = true;
        }
    };
    ASSERT_EQ(Run(RUN_MODE_NORMAL), 0u);
    ASSERT_EQ(asked.size(), 6u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(asked[i], cases[i].asks) << cases[i].files << " lose " << cases[i].remove;
    }
    EXPECT_FALSE(asked[5]);
    // Unasked does not mean kept: the empty folders are removed.
    EXPECT_FALSE(Exists(dir / "f/dst/emptyA"));
}

TEST_F(WorkerTest, WithoutTheWarningOptionNothingIsAsked) {
    MakeSyncCase(1, 1, "");
    // One file of one would go, which brings the question in SyncWarningThresholds; here
    // bRunSyncWarn is not switched on, so extra0 is removed at once.
    AddCondition("x", true, dir / "src", dir / "dst");
    ASSERT_EQ(Run(RUN_MODE_NORMAL), 0u);
    EXPECT_EQ(channel.Count(WM_RUN_NOTIFY, RUN_ASK_SYNC), 0);
    EXPECT_FALSE(Exists(dir / "dst/extra0"));
}

TEST_F(WorkerTest, ReplyNoRemovesNothingCountsAndCopies) {
    MakeSyncCase(3, 2, "");
    WriteFile(dir / "src/new", "n");
    AddCondition("x", true, dir / "src", dir / "dst");
    state.bRunSyncWarn = 1;
    channel.nAskReply = IDNO;
    ASSERT_EQ(Run(RUN_MODE_NORMAL), 0u);
    EXPECT_TRUE(Exists(dir / "dst/extra0"));
    EXPECT_TRUE(Exists(dir / "dst/extra1"));
    EXPECT_EQ(ReadFile(dir / "dst/new"), "n");
    // Each file whose removal was declined counts as one error, here extra0 and extra1. The answer
    // No concerns the removals only, and the copies are still made.
    EXPECT_EQ(state.nErrorCount, 2);
    // The sync phase is still announced once, although it removes nothing.
    EXPECT_EQ(channel.Count(WM_RUN_PROCESS, RUN_PHASE_SYNC), 1);
    EXPECT_EQ(channel.Count(WM_RUN_DONE, 0), 1);
}

TEST_F(WorkerTest, ReplyCancelStopsWithoutFurtherMessages) {
    MakeSyncCase(1, 1, "");
    AddCondition("x", true, dir / "src", dir / "dst");
    AddCondition("never", false, dir / "src", dir / "dst2");
    state.bRunSyncWarn = 1;
    channel.nAskReply = IDCANCEL;
    EXPECT_EQ(Run(RUN_MODE_NORMAL), 1u);
    // The question is the last message: after Cancel neither RUN_END nor WM_RUN_DONE follows, and
    // the run returns 1. The second condition does not start, so dst2 is not made.
    EXPECT_EQ(channel.messages.back(), (Message{WM_RUN_NOTIFY, RUN_ASK_SYNC, 0}));
    EXPECT_TRUE(Exists(dir / "dst/extra0"));
    EXPECT_FALSE(Exists(dir / "dst2"));
}

// A sync against a source that yields nothing would empty the destination if it were carried out.
// Both such conditions count one error and leave dst alone, and the third condition still runs.
TEST_F(WorkerTest, ConditionWithoutSourceEntries) {
    fs::create_directories(dir / "empty");
    WriteFile(dir / "dst/extra", "x");
    WriteFile(dir / "src/a", "a");
    AddCondition("missing", true, dir / "nowhere", dir / "dst");
    AddCondition("empty", true, dir / "empty", dir / "dst");
    AddCondition("fine", false, dir / "src", dir / "dst3");
    ASSERT_EQ(Run(RUN_MODE_NORMAL), 0u);
    EXPECT_EQ(state.nErrorCount, 2);
    EXPECT_TRUE(Exists(dir / "dst/extra")); // destination untouched
    // nWork carries a special value here in place of an amount of work.
    EXPECT_EQ(state.lists.listRunSource[0]->nWork, TREE_NO_SOURCE);
    EXPECT_EQ(channel.Count(WM_RUN_PROCESS, RUN_PHASE_SYNC), 0);
    EXPECT_EQ(channel.Count(WM_RUN_PROCESS, RUN_PHASE_UPDATE), 1);
    // A condition without source entries still ends with RUN_END, unlike the overlapping and the
    // unflushed ones further down.
    EXPECT_EQ(channel.Count(WM_RUN_NOTIFY, RUN_END), 3);
    EXPECT_EQ(channel.Count(WM_RUN_VERIFY, RUN_PHASE_SYNC), 2);
}

TEST_F(WorkerTest, SyncToMissingDestinationAsksNothingAndCreatesIt) {
    WriteFile(dir / "src/a", "a");
    AddCondition("x", true, dir / "src", dir / "new/dst");
    state.bRunSyncWarn = 1;
    ASSERT_EQ(Run(RUN_MODE_NORMAL), 0u);
    EXPECT_EQ(channel.Count(WM_RUN_NOTIFY, RUN_ASK_SYNC), 0);
    // With no destination there is nothing to remove, so the sync phase is not even announced with
    // an amount of 0.
    EXPECT_EQ(channel.Count(WM_RUN_PROCESS, RUN_PHASE_SYNC), 0);
    EXPECT_EQ(ReadFile(dir / "new/dst/a"), "a");
}

TEST_F(WorkerTest, UnreadableSourceFolderCountsAndKeepsItsBackup) {
    WriteFile(dir / "src/a", "a");
    WriteFile(dir / "src/locked/b", "b");
    WriteFile(dir / "dst/a", "a");
    WriteFile(dir / "dst/locked/b", "b");
    WriteFile(dir / "dst/locked/c", "c");
    CFaultFileSystem faulty;
    // The read of src/locked breaks off after its first entry. A half-read list must not be taken
    // as complete: the sync would see the files not yet read as gone and remove their backup. c,
    // which is in dst only, has to stay for the same reason.
    faulty.plan.Fail(FsCall::ReadFolder, EIO)
        .At(dir / "src/locked")
        .AfterFirstEntry()
        .Naming(FaultPath::Path);
    state.context.pFileSystem = &faulty;
    AddCondition("x", true, dir / "src", dir / "dst");
    ASSERT_EQ(Run(RUN_MODE_NORMAL), 0u);
    // The folder that could not be read is one error, however many files it holds, and the run
    // goes on and returns 0.
    EXPECT_EQ(state.nErrorCount, 1);
    EXPECT_EQ(List(dir / "dst/locked"), (std::set<std::string>{"b", "c"}));
}

TEST_F(WorkerTest, PatternsApplyToBothScansWithoutSync) {
    WriteFile(dir / "src/a.txt", "a", kBase + 10);
    WriteFile(dir / "src/b.log", "b", kBase + 10);
    WriteFile(dir / "dst/a.txt", "old", kBase);
    // The pattern is in capitals and still takes a.txt, while b.log is filtered out and not
    // copied.
    AddCondition("x", false, dir / "src", dir / "dst").strTarget = "*.TXT";
    ASSERT_EQ(Run(RUN_MODE_NORMAL), 0u);
    EXPECT_EQ(List(dir / "dst"), std::set<std::string>{"a.txt"});
    EXPECT_EQ(ReadFile(dir / "dst/a.txt"), "a");
}

TEST_F(WorkerTest, AbortFromTheOwnerStopsSilently) {
    WriteFile(dir / "src/a", "a");
    AddCondition("x", false, dir / "src", dir / "dst");
    AddCondition("y", false, dir / "src", dir / "dst2");
    channel.onSend = [&](const Message& m) {
        // The abort is raised while the run is inside Send. No message may follow it, no
        // destination is made, and y does not begin.
        if (m.msg == WM_RUN_VERIFY) {
            state.Abort();
        }
    };
    EXPECT_EQ(Run(RUN_MODE_NORMAL), 1u);
    EXPECT_EQ(channel.messages.back().msg, WM_RUN_VERIFY);
    EXPECT_FALSE(Exists(dir / "dst"));
}

// An abort raised as a condition starts wins over a source that yields nothing and over a
// refusal of overlapping folders: no end of the condition, no end of the run, whatever the
// mode and however the source is empty.
TEST_F(WorkerTest, AbortAtTheStartOfAConditionWithoutSource) {
    std::filesystem::create_directories(dir / "empty");
    WriteFile(dir / "filtered/a.log", "a");
    WriteFile(dir / "inside/a.txt", "a");
    const struct {
        const char* what;
        std::string from;
        std::string to;
        const char* target;
        int nMode;
    } cases[] = {
        {"missing", dir / "missing", dir / "dst", "", RUN_MODE_NORMAL},
        {"empty", dir / "empty", dir / "dst", "", RUN_MODE_NORMAL},
        {"nothing passes the patterns", dir / "filtered", dir / "dst", "*.txt", RUN_MODE_NORMAL},
        {"missing, plan", dir / "missing", dir / "dst", "", RUN_MODE_PLAN},
        {"missing, planned", dir / "missing", dir / "dst", "", RUN_MODE_PLANNED},
        {"overlapping", dir / "inside", dir / "inside/dst", "", RUN_MODE_NORMAL},
    };
    for (const auto& c : cases) {
        // Each case has to run alone; otherwise the conditions of the earlier cases would still be
        // in the list.
        FreeRunLists(state.lists);
        AddCondition("x", false, c.from, c.to).strTarget = c.target;
        channel.onSend = [&](const Message& m) {
            if (m.msg == WM_RUN_NOTIFY && m.wParam == RUN_BEGIN) {
                // Raised at the condition's first message, before the run reports what is wrong
                // with its folders.
                state.Abort();
            }
        };
        EXPECT_EQ(Run(c.nMode), 1u) << c.what;
        EXPECT_EQ(channel.Count(WM_RUN_NOTIFY, RUN_END), 0) << c.what;
        EXPECT_EQ(channel.Count(WM_RUN_DONE, 0), 0) << c.what;
        // An aborted condition counts no error, not even for a source that is missing.
        EXPECT_EQ(state.nErrorCount.load(), 0) << c.what;
        EXPECT_FALSE(Exists(c.to)) << c.what;
    }
}

TEST_F(WorkerTest, AbortDuringALargeCopyOnAWorkerThread) {
    // 256 MiB, meant to keep the copy busy until the main thread gets to Abort.
    WriteFile(dir / "src/big", std::string(256 << 20, 'b'));
    AddCondition("x", false, dir / "src", dir / "dst");
    // Set on the run's thread and read on the main one, hence atomic.
    std::atomic<bool> bCopying{false};
    channel.onSend = [&](const Message& m) {
        if (m.msg == WM_RUN_PROCESS) {
            bCopying = true;
        }
    };
    // Run would block until the end, so its steps are done here and the thread procedure gets a
    // thread of its own. Start is called before that thread exists and so cannot come after the
    // Abort below.
    state.nRunMode = RUN_MODE_NORMAL;
    state.Start();
    // Neither 0 nor 1, so the check below cannot pass unless the thread has stored its result.
    unsigned result = 99;
    std::thread worker([&] { result = BackupThreadProc(state, channel); });
    while (!bCopying) {
        std::this_thread::yield();
    }
    state.Abort();
    // Joined before result and channel.messages are read, as the worker writes both.
    worker.join();
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(channel.messages.back().msg, WM_RUN_PROCESS);
    EXPECT_TRUE(List(dir / "dst").empty()); // no temporary file left
}

TEST_F(WorkerTest, StaleTemporaryFilesAreRemovedByARun) {
    WriteFile(dir / "src/a", "a");
    const std::string stale = MakeTempName();
    WriteFile(dir / "dst/sub/" + stale, "left by a killed run");
    WriteFile(dir / "dst/sub/keep", "k");
    // bSync is off, and dst/sub has no counterpart in the source. The stale file goes even so,
    // recognised by its temporary name, while keep, an ordinary file missing in the source, stays.
    AddCondition("x", false, dir / "src", dir / "dst");
    ASSERT_EQ(Run(RUN_MODE_NORMAL), 0u);
    EXPECT_EQ(List(dir / "dst/sub"), std::set<std::string>{"keep"});
}

// Nothing is written where a condition plans or is refused: not the destination, not the
// folder above a destination still to be made, not the source. The probe of the destination
// counts as writing.
TEST_F(WorkerTest, PlansAndRefusedConditionsWriteNothingAnywhere) {
    struct Case {
        const char* what;
        int nMode;
        const char* from; // below the case's folder
        const char* to;
        bool bDestThere;
    };
    const Case cases[] = {
        {"plan", RUN_MODE_PLAN, "src", "dst", true},
        {"plan of a destination to be made", RUN_MODE_PLAN, "src", "dst", false},
        {"plan of a destination to be made below two new folders", RUN_MODE_PLAN, "src",
         "new/newer/dst", false},
        {"missing source", RUN_MODE_NORMAL, "none", "dst", true},
        {"missing source, destination to be made", RUN_MODE_NORMAL, "none", "dst", false},
        {"destination inside the source", RUN_MODE_NORMAL, "src", "src/backup", false},
        {"source inside the destination", RUN_MODE_NORMAL, "dst/src", "dst", true},
    };
    int n = 0;
    for (const Case& k : cases) {
        const std::string folder = dir / ("case" + std::to_string(n++));
        const std::string from = folder + "/" + k.from;
        const std::string to = folder + "/" + k.to;
        // For "none" the source is not made at all, which is what gets the condition refused.
        if (std::string(k.from) != "none") {
            WriteFile(from + "/a.txt", "a", kBase + 10);
            WriteFile(from + "/sub/b.txt", "b", kBase);
        }
        if (k.bDestThere) {
            WriteFile(to + "/a.txt", "old", kBase);
            WriteFile(to + "/extra.txt", "x", kBase);
        }
        // With neither a source nor a destination nothing has made the case's folder yet, and both
        // the snapshot and the watch need it.
        fs::create_directories(folder);
        FreeRunLists(state.lists);
        AddCondition(k.what, true, from, to);
        const auto before = treesnapshot::SnapshotTree(folder);
        // Started after the set-up, so that only the run's own writes are seen. The watch is there
        // for a file made and removed again, which two snapshots could not tell.
        CWriteWatch watch({folder});
        ASSERT_TRUE(watch.Ok()) << k.what;
        Run(k.nMode);
        EXPECT_EQ(watch.Changes(), std::vector<std::string>{}) << k.what;
        EXPECT_EQ(treesnapshot::SnapshotTree(folder), before) << k.what;
        // A plan reports no error, while each of the other cases is refused with exactly one.
        EXPECT_EQ(state.nErrorCount, k.nMode == RUN_MODE_PLAN ? 0 : 1) << k.what;
    }
}

// The probe of a run writes inside the destination alone; a destination to be made is made
// first, as the copy phase would have made it, and is the copy phase's own.
TEST_F(WorkerTest, ARunProbesInsideTheDestinationItMakes) {
    WriteFile(dir / "src/a.txt", "a", kBase);
    fs::permissions(dir / "src", fs::perms(0750));
    // Set after a.txt is written, since making a file changes its folder's time. The first pair is
    // the access time, the second the modification time that is checked at the end.
    struct timespec times[2] = {{kBase, 5}, {kBase + 20, 7}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "src").c_str(), times, 0), 0);
    fs::create_directories(dir / "out");
    AddCondition("new", false, dir / "src", dir / "out/dst");
    // Watches the parent of the destination: dst itself may appear there, but no probe file beside
    // it.
    CWriteWatch watch({dir / "out"});
    ASSERT_TRUE(watch.Ok());
    ASSERT_EQ(Run(RUN_MODE_NORMAL), 0u);
    for (const std::string& change : watch.Changes()) {
        // The last four characters are a blank and the name, so each change seen in out has to be
        // about dst.
        EXPECT_EQ(change.substr(change.size() - 4), " dst") << change;
    }
    EXPECT_EQ(List(dir / "out"), std::set<std::string>{"dst"});
    EXPECT_EQ(List(dir / "out/dst"), std::set<std::string>{"a.txt"});
    // The source tree records that the run made the root itself; the root's 8 still count in the
    // progress.
    EXPECT_EQ(state.lists.listRunSource[0]->nWork, TREE_CREATED);
    EXPECT_EQ(state.nProgress, 8 + 8); // a.txt and the root
    // Made as the copy phase makes a folder: the source's bits and, once full, its times.
    const struct stat made = Lstat(dir / "out/dst");
    EXPECT_EQ(made.st_mode & 07777, 0750u);
    EXPECT_EQ(made.st_mtim.tv_sec, kBase + 20);
    // The time is carried over to the nanosecond, not just to the second.
    EXPECT_EQ(made.st_mtim.tv_nsec, 7);
}

// What a run killed during its probe leaves, in every spelling a drive may show it, goes with
// the next run; a plan leaves it and does not list it.
TEST_F(WorkerTest, LeftoverProbeFilesOfEverySpellingGoWithTheNextRun) {
    WriteFile(dir / "src/a.txt", "a", kBase);
    WriteFile(dir / "dst/a.txt", "a", kBase);
    const std::string first = MakeTempName();
    const std::string second = MakeTempName() + "-\xc3\xa4"; // the probe of "ä" and "Ä"
    // The upper-case forms stand for a drive that shows names in another case. The second name
    // ends in a letter beyond ASCII, so changing its case takes more than the letters A to Z.
    const std::vector<std::string> leftovers = {first, Utf8::ToUpper(first), second,
                                                Utf8::ToUpper(second)};
    for (const std::string& name : leftovers) {
        WriteFile(dir / ("dst/" + name), "");
    }
    AddCondition("x", false, dir / "src", dir / "dst");
    ASSERT_EQ(Run(RUN_MODE_PLAN), 0u);
    // a.txt and the four leftovers: the plan removed none of them.
    EXPECT_EQ(List(dir / "dst").size(), 5u);
    const CFolderTree& planned = *state.lists.listRunDest[0];
    ASSERT_EQ(planned.listEntry.size(), 1u);
    EXPECT_EQ(planned.listEntry[0].strName, "a.txt");

    FreeRunLists(state.lists);
    AddCondition("x", false, dir / "src", dir / "dst");
    ASSERT_EQ(Run(RUN_MODE_NORMAL), 0u);
    // a.txt is the same on both sides, so the leftovers go even in a run that has nothing to copy,
    // and without sync.
    EXPECT_EQ(List(dir / "dst"), std::set<std::string>{"a.txt"});
    EXPECT_EQ(state.nErrorCount, 0);
}

// The three are the conditions, the source trees and the destination trees.
TEST_F(WorkerTest, FreeRunListsEmptiesAllThree) {
    AddCondition("x", false, "a", "b");
    AddCondition("y", false, "a", "b");
    EXPECT_EQ(state.lists.GetCount(), 2u);
    FreeRunLists(state.lists);
    EXPECT_TRUE(state.lists.IsEmpty());
    EXPECT_TRUE(state.lists.listRunSource.empty());
    EXPECT_TRUE(state.lists.listRunDest.empty());
}

// A real permission failure: root reads everything, so the run is made by an unprivileged
// user in a child process.
TEST_F(WorkerTest, FolderUnreadableForTheUserKeepsItsBackup) {
    WriteFile(dir / "src/a", "a", kBase);
    WriteFile(dir / "src/locked/b", "b", kBase);
    WriteFile(dir / "dst/a", "a", kBase);
    WriteFile(dir / "dst/extra", "x");
    WriteFile(dir / "dst/locked/b", "b", kBase);
    WriteFile(dir / "dst/locked/c", "c");
    // Everything is opened up for the unprivileged user first, and then src/locked alone is
    // closed. The other way round, this loop would open it again.
    for (const auto& e : fs::recursive_directory_iterator(dir.path)) {
        ::chmod(e.path().c_str(), e.is_directory() ? 0777 : 0666);
    }
    ::chmod(dir.path.c_str(), 0777);
    ::chmod((dir / "src/locked").c_str(), 0);
    AddCondition("x", true, dir / "src", dir / "dst");

    // The child works on its own copy of state, so the parent learns the number of errors through
    // the exit status alone.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The groups go before the user: once root is given up, the right to change groups is gone
        // too. A test that is not run as root skips this step.
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
             ::setresuid(65534, 65534, 65534) != 0)) {
            ::_exit(100);
        }
        state.Start();
        RecordingChannel quiet;
        // The exit status is 100 if the rights could not be dropped, 101 if the run did not return
        // 0, and otherwise the number of errors. _exit skips destructors, so the child does not
        // clean up the dir that the parent still needs.
        unsigned result = BackupThreadProc(state, quiet);
        ::_exit(result == 0 ? state.nErrorCount.load() : 101);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::chmod((dir / "src/locked").c_str(), 0777);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1); // one error: the locked folder
    // The sync still removes where the source could be read. Only the locked folder keeps all it
    // has, c included.
    EXPECT_FALSE(Exists(dir / "dst/extra"));
    EXPECT_EQ(List(dir / "dst/locked"), (std::set<std::string>{"b", "c"}));
}

TEST_F(WorkerTest, WithoutSubfoldersNothingBelowIsTouched) {
    WriteFile(dir / "src/a", "a");
    WriteFile(dir / "src/sub/b", "b");
    WriteFile(dir / "dst/extra", "x");
    WriteFile(dir / "dst/onlydst/c", "c");
    // With bSubFolder at 0 the sync works on the files of the top folder alone: extra goes, sub is
    // not copied, and onlydst is neither removed nor changed inside, though the source lacks it.
    AddCondition("flat", true, dir / "src", dir / "dst").bSubFolder = 0;
    ASSERT_EQ(Run(RUN_MODE_NORMAL), 0u);
    EXPECT_EQ(List(dir / "dst"), (std::set<std::string>{"a", "onlydst"}));
    EXPECT_TRUE(Exists(dir / "dst/onlydst/c"));
}

TEST_F(WorkerTest, FullWidthLettersMatchInEitherCaseButNotHalfWidth) {
    WriteFile(dir / "src/報告書ａ.ＴＸＴ", "1");
    WriteFile(dir / "src/報告書ｂ.txt", "2");
    WriteFile(dir / "src/メモ.ＴＸＴ", "3");
    // The pattern has full-width small letters and the first file full-width capitals, and they
    // match. The second file fails by its half-width txt alone, the third because it does not
    // begin with 報告書.
    AddCondition("jp", false, dir / "src", dir / "dst").strTarget = "報告書*.ｔｘｔ";
    ASSERT_EQ(Run(RUN_MODE_NORMAL), 0u);
    EXPECT_EQ(List(dir / "dst"), std::set<std::string>{"報告書ａ.ＴＸＴ"});
}

TEST_F(WorkerTest, OverlappingFoldersAreRefusedTouchingNothing) {
    WriteFile(dir / "a/b/file", "precious");
    WriteFile(dir / "a/other", "x");
    WriteFile(dir / "c/file", "x");
    fs::create_directory_symlink(dir / "a", dir / "alias");
    struct Case {
        std::string from;
        std::string to;
        bool bOverlap;
    };
    // Folders have to be compared with links and ".." resolved, and name by name. As plain text
    // a/b is the beginning of a/bb, and c that of c2, yet neither pair overlaps.
    const Case cases[] = {
        {dir / "a/b", dir / "a", true},          // source inside its destination
        {dir / "a", dir / "a/b/backup", true},   // destination inside its source
        {dir / "a", dir / "a/new/deeper", true}, // ... also where it does not exist yet
        {dir / "a", dir / "alias/b", true},      // hidden by a symlink
        {dir / "a/b", dir / "c/../a", true},     // hidden by ".."
        {dir / "a", dir / "a", true},            // the same folder
        {dir / "a/b", dir / "a/bb", false},      // a longer name is another folder
        {dir / "c", dir / "a/../c2", false},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.from + " -> " + tc.to);
        FreeRunLists(state.lists);
        AddCondition("重なり", true, tc.from, tc.to);
        ASSERT_EQ(Run(RUN_MODE_NORMAL), 0u);
        if (!tc.bOverlap) {
            EXPECT_EQ(state.nErrorCount, 0);
            // These runs copy for real, so the result is removed again before the next case.
            fs::remove_all(tc.to);
            continue;
        }
        EXPECT_EQ(state.nErrorCount, 1);
        // The refusal has to come before any removal, copy or making of a folder, as every case
        // here is a sync that would remove files.
        EXPECT_EQ(ReadFile(dir / "a/b/file"), "precious");
        EXPECT_FALSE(Exists(dir / "a/b/backup"));
        EXPECT_FALSE(Exists(dir / "a/new"));
        EXPECT_EQ(channel.Count(WM_RUN_PROCESS, RUN_PHASE_SYNC), 0);
        EXPECT_EQ(channel.Count(WM_RUN_PROCESS, RUN_PHASE_UPDATE), 0);
        EXPECT_EQ(channel.Count(WM_RUN_NOTIFY, RUN_END), 0); // refused: not stamped
        // The refused condition still appears in the log, with its error count and the reason
        // below its name.
        const std::string log = FormatLogTree(BuildLogTree(state.lists, 0, false));
        EXPECT_NE(
            log.find("重なり - エラー: 1\n  バックアップ元とバックアップ先が重なっています\n"),
            std::string::npos)
            << log;
        EXPECT_EQ(RunRefusals(state.lists).size(), 1u);
    }
}

TEST_F(WorkerTest, TreeTwelveThousandFoldersDeepRunsWithBoundedDescriptors) {
    // /dev/shm is held in memory, which keeps making and removing 24000 folders quick.
    TempDir shm("/dev/shm");
    // With one-letter names the deepest path has some 24000 characters, far over the 4096 that
    // Linux takes in one path, so the tree cannot be reached by full paths.
    MakeDeepChain(shm / "src", "s", 12000, "deep source");
    MakeDeepChain(shm / "dst", "x", 12000, "to remove");
    AddCondition("深い", true, shm / "src", shm / "dst");
    int nMostOpen = 0;
    CFaultFileSystem faulty;
    // No fault is planned. The file system serves only to count the open descriptors while a file
    // is being copied, which here happens at the bottom of the chain.
    faulty.duringCopy = [&](const std::string&) {
        nMostOpen = std::max(nMostOpen, OpenDescriptors());
    };
    state.context.pFileSystem = &faulty;
    const int nBefore = OpenDescriptors();
    EXPECT_EQ(Run(RUN_MODE_NORMAL), 0u);
    EXPECT_EQ(state.nErrorCount, 0);
    EXPECT_EQ(ReadDeepChain(shm / "dst", "s", 12000), "deep source");
    EXPECT_FALSE(Exists(shm / "dst/x"));
    // One handle kept open for each level would make about 12000. The line below adds that all are
    // closed again after the run.
    EXPECT_LT(nMostOpen - nBefore, 100);
    EXPECT_EQ(OpenDescriptors(), nBefore);
    const std::string log = FormatLogTree(BuildLogTree(state.lists, 0, false));
    EXPECT_NE(log.find("深い - 成功"), std::string::npos);
    FreeRunLists(state.lists);
    RemoveDeepChain(shm / "src", "s");
    RemoveDeepChain(shm / "dst", "s");
}

TEST_F(WorkerTest, DestinationIsFlushedBeforeTheStampAndAFailedFlushIsNotStamped) {
    WriteFile(dir / "src/a", "x");
    AddCondition("flush", false, dir / "src", dir / "dst");
    CFaultFileSystem faulty;
    state.context.pFileSystem = &faulty;
    // -1 means that no RUN_END came. The calls are counted at the moment of RUN_END, so a value of
    // 1 shows that the flush was made before the stamp.
    int nSyncsAtEnd = -1;
    channel.onSend = [&](const Message& m) {
        if (m.msg == WM_RUN_NOTIFY && m.wParam == RUN_END) {
            nSyncsAtEnd = faulty.Calls(FsCall::SyncFileSystem);
        }
    };
    ASSERT_EQ(Run(RUN_MODE_NORMAL), 0u);
    EXPECT_EQ(nSyncsAtEnd, 1);

    // Nothing to do: nothing to flush.
    FreeRunLists(state.lists);
    AddCondition("flush", false, dir / "src", dir / "dst");
    ASSERT_EQ(Run(RUN_MODE_NORMAL), 0u);
    // The count goes on over both runs, so a total that is still 1 means that the second run made
    // no flush.
    EXPECT_EQ(faulty.Calls(FsCall::SyncFileSystem), 1);

    WriteFile(dir / "src/b", "y");
    // src/b gives the third run something to write, and the flush that becomes due is made to
    // fail.
    faulty.plan.Fail(FsCall::SyncFileSystem, EIO).Naming(FaultPath::Path);
    nSyncsAtEnd = -1;
    FreeRunLists(state.lists);
    AddCondition("flush", false, dir / "src", dir / "dst");
    ASSERT_EQ(Run(RUN_MODE_NORMAL), 0u);
    EXPECT_EQ(nSyncsAtEnd, -1); // no RUN_END, so no stamp
    // The copy of b is not what failed; the one error is the flush.
    EXPECT_EQ(state.nErrorCount, 1);
    const std::string log = FormatLogTree(BuildLogTree(state.lists, 0, false));
    EXPECT_NE(log.find("ディスクへの書き込みを完了できませんでした"), std::string::npos) << log;
}

// The destination is written back while the copy runs. An early flush that fails fails the
// condition as a failed final flush does: one error with its reason, and no stamp, though the
// final flush finds nothing left to fail.
TEST_F(WorkerTest, AFailedEarlyFlushIsTheFlushsFailureAndIsNotStamped) {
    WriteFile(dir / "src/a", "x");
    AddCondition("early", false, dir / "src", dir / "dst");
    CFaultFileSystem faulty;
    faulty.plan.Fail(FsCall::FlushEarly, EIO).Naming(FaultPath::Path);
    // The copy goes on until an early flush has been tried.
    faulty.duringCopy = [&](const std::string&) {
        // Holds the copy back for up to 20000 steps of 1 ms, some 20 seconds, until an early flush
        // has been called. A copy of one byte could be over before that.
        for (int i = 0; i < 20000 && faulty.Calls(FsCall::FlushEarly) == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    state.context.pFileSystem = &faulty;
    bool bEnded = false;
    channel.onSend = [&](const Message& m) {
        // Once true it stays true, so a later message cannot clear it.
        bEnded = bEnded || (m.msg == WM_RUN_NOTIFY && m.wParam == RUN_END);
    };
    ASSERT_EQ(Run(RUN_MODE_NORMAL), 0u);
    EXPECT_GE(faulty.Calls(FsCall::FlushEarly), 1);
    // The final flush is still made, and no fault is planned for it, so the error comes from the
    // early one.
    EXPECT_EQ(faulty.Calls(FsCall::SyncFileSystem), 1);
    EXPECT_FALSE(bEnded); // no RUN_END, so no stamp
    EXPECT_EQ(state.nErrorCount, 1);
    EXPECT_EQ(ReadFile(dir / "dst/a"), "x");
    const std::string log = FormatLogTree(BuildLogTree(state.lists, 0, false));
    EXPECT_NE(log.find("ディスクへの書き込みを完了できませんでした"), std::string::npos) << log;
    // state belongs to the fixture and outlives the local faulty, so the pointer is cleared.
    state.context.pFileSystem = nullptr;
}

// The destination folder is moved away at the first copy: the copies go on into it (through
// its handle), but the path the user named no longer holds them, so the condition is one error
// with its reason and is not stamped, whether another folder took the path or none did, and
// whether the run found the destination or made it.
TEST_F(WorkerTest, DestinationMovedAwayDuringTheRunIsAnErrorAndNotStamped) {
    struct Case {
        const char* name;
        bool bSync;
        bool bDestThere; // before the run; otherwise the run makes it
        bool bTaken;     // another folder takes its path
    };
    const Case cases[] = {
        {"found, then taken", true, true, true},
        {"found, then gone", false, true, false},
        {"made, then taken", false, false, true},
        {"made, then gone", true, false, false},
    };
    int nCase = 0;
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        const std::string src = dir / ("src" + std::to_string(nCase));
        const std::string dst = dir / ("dst" + std::to_string(nCase));
        const std::string moved = dir / ("moved" + std::to_string(nCase));
        ++nCase;
        WriteFile(src + "/a", "a");
        WriteFile(src + "/s/b", "b");
        if (tc.bDestThere) {
            WriteFile(dst + "/old", "old");
        }
        CFaultFileSystem faulty;
        // Several files are copied, but only the first copy moves the folder. By then the
        // destination exists in every case, so the rename works whether the run found it or made
        // it.
        std::once_flag once;
        faulty.duringCopy = [&](const std::string&) {
            std::call_once(once, [&] {
                fs::rename(dst, moved);
                if (tc.bTaken) {
                    fs::create_directory(dst);
                }
            });
        };
        state.context.pFileSystem = &faulty;
        FreeRunLists(state.lists);
        AddCondition("移動", tc.bSync, src, dst);
        ASSERT_EQ(Run(RUN_MODE_NORMAL), 0u);
        state.context.pFileSystem = nullptr;
        EXPECT_EQ(ReadFile(moved + "/a"), "a");
        EXPECT_EQ(ReadFile(moved + "/s/b"), "b");
        EXPECT_EQ(Exists(dst), tc.bTaken);
        // A folder that took the path must not receive a single file of the run.
        EXPECT_TRUE(List(dst).empty());
        EXPECT_EQ(state.nErrorCount, 1);
        EXPECT_EQ(channel.Count(WM_RUN_NOTIFY, RUN_END), 0); // not stamped
        // Only the condition failed; the run itself comes to its normal end.
        EXPECT_EQ(channel.Count(WM_RUN_DONE, 0), 1);
        const std::string log = FormatLogTree(BuildLogTree(state.lists, 0, false));
        EXPECT_NE(log.find("移動 - エラー: 1\n"), std::string::npos) << log;
        // The reason stands on a line of its own, with the path further indented below it.
        EXPECT_NE(log.find("  実行中にバックアップ先が移動されました\n    " + dst + "\n"),
                  std::string::npos)
            << log;
        const std::vector<RunFailure> failures = CollectFailures(state.lists);
        ASSERT_EQ(failures.size(), 1u);
        // The failure names the path from the condition, not the place the folder went to.
        EXPECT_EQ(failures[0].strPath, dst);
        EXPECT_EQ(failures[0].strReason, "実行中にバックアップ先が移動されました");
    }

    // Moved and moved back before the end: the path names the folder written into.
    WriteFile(dir / "srcback/a", "a");
    CFaultFileSystem faulty;
    std::once_flag once;
    faulty.duringCopy = [&](const std::string&) {
        std::call_once(once, [&] {
            // The run has made dstback by the time of its first copy, so there is a folder to
            // move.
            fs::rename(dir / "dstback", dir / "away");
            fs::rename(dir / "away", dir / "dstback");
        });
    };
    state.context.pFileSystem = &faulty;
    FreeRunLists(state.lists);
    AddCondition("戻った", false, dir / "srcback", dir / "dstback");
    ASSERT_EQ(Run(RUN_MODE_NORMAL), 0u);
    state.context.pFileSystem = nullptr;
    EXPECT_EQ(state.nErrorCount, 0);
    EXPECT_EQ(channel.Count(WM_RUN_NOTIFY, RUN_END), 1);
    EXPECT_EQ(ReadFile(dir / "dstback/a"), "a");
}

// The flush is for what the condition wrote: a condition whose removals and copies changed
// nothing in its destination does not wait on syncfs, one that changed anything does (a failed
// copy too, which may have moved the old version before it failed), and each is stamped.
TEST_F(WorkerTest, OnlyAConditionThatChangedItsDestinationIsFlushed) {
    struct Case {
        const char* name;
        bool bSync;
        std::function<void(const std::string& src, const std::string& dst)> make;
        // Names of files whose copy fails with EIO; those in failRemove fail to be removed, with
        // EACCES.
        std::set<std::string> failCopy;
        std::set<std::string> failRemove;
        long nAskReply; // with the mass-removal question asked; 0 asks none
        int nSyncs;
    };
    // Content and time agree, so this pair gives no work. It also keeps the source from being
    // empty, which would be an error of its own.
    const auto same = [](const std::string& src, const std::string& dst) {
        WriteFile(src + "/keep", "k", kBase);
        WriteFile(dst + "/keep", "k", kBase);
    };
    const std::vector<Case> cases = {
        {"nothing to do", true, same, {}, {}, 0, 0},
        {"a new file", false, [](auto& src, auto&) { WriteFile(src + "/a", "a"); }, {}, {}, 0, 1},
        {"a removal",
         true,
         [&](auto& src, auto& dst) {
             same(src, dst);
             WriteFile(dst + "/extra", "x");
         },
         {},
         {},
         0,
         1},
        {"an empty folder made",
         false,
         [&](auto& src, auto& dst) {
             same(src, dst);
             // No file is written, but the new folder alone is a change that has to be flushed.
             fs::create_directories(src + "/sub");
         },
         {},
         {},
         0,
         1},
        {"a failed copy",
         false,
         [](auto& src, auto&) { WriteFile(src + "/a", "a"); },
         {"a"},
         {},
         0,
         1},
        {"a failed removal",
         true,
         [&](auto& src, auto& dst) {
             // The one removal fails and nothing is copied, so the destination is as it was and no
             // flush is due. A failed copy is treated the other way and does bring a flush.
             same(src, dst);
             WriteFile(dst + "/extra", "x");
         },
         {},
         {"extra"},
         0,
         0},
        {"removals declined",
         true,
         [&](auto& src, auto& dst) {
             // With keep, extra1 and extra2 two of three files would go, more than half, so the
             // question comes. With one extra file, 1 of 2, it would not.
             same(src, dst);
             WriteFile(dst + "/extra1", "x");
             WriteFile(dst + "/extra2", "x");
         },
         {},
         {},
         IDNO,
         0},
    };
    int nCase = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string src = dir / ("src" + std::to_string(nCase));
        const std::string dst = dir / ("dst" + std::to_string(nCase));
        ++nCase;
        fs::create_directories(src);
        fs::create_directories(dst);
        c.make(src, dst);
        // New for each case, so that its count of flushes starts at 0.
        CFaultFileSystem faulty;
        for (const std::string& name : c.failCopy) {
            faulty.plan.Fail(FsCall::CopyFileTo, EIO).Named(name);
        }
        for (const std::string& name : c.failRemove) {
            faulty.plan.FailRemoving(name, EACCES);
        }
        state.context.pFileSystem = &faulty;
        // The option is on only in a case that has a reply, and the count below checks that the
        // question came exactly then.
        state.bRunSyncWarn = c.nAskReply != 0;
        channel.nAskReply = c.nAskReply;
        FreeRunLists(state.lists);
        AddCondition(c.name, c.bSync, src, dst);
        ASSERT_EQ(Run(RUN_MODE_NORMAL), 0u);
        EXPECT_EQ(channel.Count(WM_RUN_NOTIFY, RUN_ASK_SYNC), c.nAskReply != 0 ? 1 : 0);
        EXPECT_EQ(faulty.Calls(FsCall::SyncFileSystem), c.nSyncs);
        // A failed copy or removal of a single file does not hold back the stamp, as a failed
        // flush does.
        EXPECT_EQ(channel.Count(WM_RUN_NOTIFY, RUN_END), 1);
        state.context.pFileSystem = nullptr;
    }
}

// Front ends that show files and bytes read these counters; each phase starts them at 0.
TEST_F(WorkerTest, FilesAndBytesDoneCountEachPhase) {
    // Removal and copy: the copy phase's counts remain at the end.
    WriteFile(dir / "src/a", std::string(5000, 'a'));
    WriteFile(dir / "src/s/b", "bb");
    WriteFile(dir / "dst/old1", "x");
    WriteFile(dir / "dst/old2", "y");
    AddCondition("copies", true, dir / "src", dir / "dst");
    // Removal alone: files counted, no bytes.
    WriteFile(dir / "src2/same", "s", kBase);
    WriteFile(dir / "dst2/same", "s", kBase);
    WriteFile(dir / "dst2/gone1", "1");
    WriteFile(dir / "dst2/gone2", "2");
    WriteFile(dir / "dst2/gone3", "3");
    AddCondition("removes", true, dir / "src2", dir / "dst2");

    // Reads the counters at the moment RUN_END is sent, while the figures of that condition's last
    // phase still stand. After the run only those of the second condition would be left.
    class Channel : public IRunChannel {
    public:
        explicit Channel(RunState& runState) : rState(runState) {}
        long Send(unsigned msg, std::uintptr_t wParam, std::intptr_t) override {
            if (msg == WM_RUN_NOTIFY && wParam == RUN_END) {
                listAtEnd.emplace_back(rState.nFilesDone.load(), rState.nBytesDone.load());
            }
            return 0;
        }
        RunState& rState;
        std::vector<std::pair<std::int64_t, std::int64_t>> listAtEnd;
    } watcher(state);

    // Run would use the fixture's channel, so its steps are repeated here with watcher.
    state.nRunMode = RUN_MODE_NORMAL;
    state.Start();
    ASSERT_EQ(BackupThreadProc(state, watcher), 0u);
    ASSERT_EQ(watcher.listAtEnd.size(), 2u);
    // a and s/b make 2 files and 5000 + 2 bytes. Without a new start at 0 the two removals before
    // them would raise the first number to 4.
    EXPECT_EQ(watcher.listAtEnd[0], std::make_pair(std::int64_t{2}, std::int64_t{5002}));
    // Three removals and nothing to copy after them, so the figures of the removal remain. They do
    // not add to the 2 files and 5002 bytes of the first condition either.
    EXPECT_EQ(watcher.listAtEnd[1], std::make_pair(std::int64_t{3}, std::int64_t{0}));
    EXPECT_FALSE(Exists(dir / "dst2/gone1"));
}
