/*
 * Checks the result tree that a run leaves behind, mostly as exact text. Real files are written
 * below a temporary folder, a condition is added, the worker runs on them, and the tree is then
 * built from the run lists alone. Files and faults must therefore be in place before the run, and
 * the lists must stay untouched until the tree is built. The same lists give two views, the plan
 * (1) and the log (0). The last two tests build their nodes by hand and need no run.
 */
#include "EngineTestUtil.h"

#include "engine/LogTree.h"
#include "platform/MessageIds.h"

#include <memory>

using namespace testutil;

namespace {

// A file given this time and the same bytes on both sides counts as unchanged, so the run skips
// it. Tests that expect a skip section depend on it.
constexpr std::int64_t kBase = 1700000000;

class LogTreeTest : public ::testing::Test {
protected:
    TempDir dir;
    RunState state;
    RecordingChannel channel;
    CFaultFileSystem faulty;

    // The run reaches the disk through the context, so the fault plan and the copy hook of this
    // object act on it only if it is set here, before any Run.
    void SetUp() override { state.context.pFileSystem = &faulty; }
    // Both folders are taken relative to the temporary folder and need not exist. The reference
    // returned is to the condition the lists hold, not to the local c, so it must not be used once
    // the lists are freed.
    BackupCondition& Add(const std::string& name, bool bSync, const std::string& from,
                         const std::string& to) {
        BackupCondition c;
        c.strName = name;
        c.strFrom = dir / from;
        c.strTo = dir / to;
        c.bSync = bSync;
        c.bSubFolder = 1;
        return *state.lists.Add(c);
    }
    // The worker is called directly on the test's thread, so the lists are final when this
    // returns. They are not freed here: a second Run works on the same conditions and the marks
    // they carry, which a planned run after a plan run needs.
    void Run(int nMode) {
        state.nRunMode = nMode;
        state.Start();
        BackupThreadProc(state, channel);
    }
    // nMode is the view, 1 for the plan and 0 for the log, not the run mode: a plan run can be
    // shown in both. bAborted is not derived from the state, so a test that stops its run has to
    // pass it itself.
    std::string Tree(int nMode, bool bAborted = false) {
        return FormatLogTree(BuildLogTree(state.lists, nMode, bAborted));
    }
    std::string P(const std::string& name) { return dir / name; }
};

} // namespace

TEST_F(LogTreeTest, EmptyListsAndDialogTexts) {
    // With no condition there is no root at all; only the abort flag adds a line, so an aborted
    // empty run still says that it was stopped.
    EXPECT_TRUE(BuildLogTree(state.lists, 0, false).empty());
    EXPECT_EQ(Tree(0, true), "中断\n");
    EXPECT_EQ(LogCaption(1), "処理内容表示");
    EXPECT_EQ(LogCaption(0), "ログ表示");
    EXPECT_EQ(LogCancelText(1), "ｷｬﾝｾﾙ");
    EXPECT_EQ(LogCancelText(0), "閉じる");
}

TEST_F(LogTreeTest, ConditionWithoutSourceEntriesInBothViews) {
    // The folder nowhere is never made. The condition then has no sections in either view, and its
    // reason and path share one line below the error count.
    Add("無し", false, "nowhere", "dst");
    Run(RUN_MODE_PLAN);
    const std::string expected =
        "無し - エラー: 1\n  バックアップ元に対象がありません - " + P("nowhere") + "\n";
    EXPECT_EQ(Tree(1), expected);
    EXPECT_EQ(Tree(0), expected);
}

// The source has /sub as well, so only the three files in it go: the count is 3 and the folder
// carries no (*). A, b, c is the order without regard to case; sorting by the names as written by
// the loop would give c first.
TEST_F(LogTreeTest, PlanOfRemovalsInASubfolderTheSourceHasToo) {
    WriteFile(P("src/sub/keep"), "k", kBase);
    for (const char* name : {"c", "A", "b"}) {
        WriteFile(P("dst/sub/") + name, "x");
    }
    WriteFile(P("dst/sub/keep"), "k", kBase);
    Add("plan", true, "src", "dst");
    Run(RUN_MODE_PLAN);
    EXPECT_EQ(Tree(1), "plan\n"
                       "  同期するファイル: 3\n"
                       "    " +
                           P("dst") +
                           "\n"
                           "      /sub\n"
                           "        A\n"
                           "        b\n"
                           "        c\n"
                           "  バックアップするファイルはありません\n"
                           "    " +
                           P("src") +
                           "\n"
                           "  スキップするファイル: 1\n"
                           "    " +
                           P("src") +
                           "\n"
                           "      /sub\n"
                           "        keep\n");
}

TEST_F(LogTreeTest, PlanOfAFolderTheSourceLacks) {
    WriteFile(P("src/other"), "o");
    for (const char* name : {"a", "b", "c"}) {
        WriteFile(P("dst/sub/") + name, "x");
    }
    Add("plan", true, "src", "dst");
    Run(RUN_MODE_PLAN);
    const std::vector<LogNode> roots = BuildLogTree(state.lists, 1, false);
    ASSERT_EQ(roots.size(), 1u);
    const LogNode& sync = roots[0].children[0];
    // Four is the folder itself plus its three files. As the source lacks /sub, the folder goes
    // too and is marked (*), unlike a folder that both sides have.
    EXPECT_EQ(sync.strText, "同期するファイル: 4");
    EXPECT_EQ(sync.children[0].children[0].strText, "/sub (*)");
    EXPECT_EQ(sync.children[0].children[0].children.size(), 3u);
    EXPECT_EQ(roots[0].children[1].strText, "バックアップするファイル: 1");
}

TEST_F(LogTreeTest, LogAfterFailedCopies) {
    WriteFile(P("src/ok"), "o");
    WriteFile(P("src/dir/bad1"), "x");
    WriteFile(P("src/dir/bad2"), "x");
    WriteFile(P("src/dir/good"), "x");
    // Each fault is tied to one name, so good, in the same folder, is still copied: a failed file
    // does not stop its neighbours. The log then shows /dir in both sections, with 2 copied (good,
    // ok) and 2 failed, and the folder itself in neither count.
    faulty.plan.Fail(FsCall::CopyFileTo, EIO).Named("bad1");
    faulty.plan.Fail(FsCall::CopyFileTo, EIO).Named("bad2");
    Add("log", false, "src", "dst");
    Run(RUN_MODE_NORMAL);
    EXPECT_EQ(state.nErrorCount, 2);
    EXPECT_EQ(Tree(0), "log - エラー: 2\n"
                       "  バックアップしたファイル: 2\n"
                       "    " +
                           P("src") +
                           "\n"
                           "      /dir\n"
                           "        good\n"
                           "      ok\n"
                           "  バックアップエラーファイル: 2\n"
                           "    " +
                           P("src") +
                           "\n"
                           "      /dir\n"
                           "        bad1\n"
                           "        bad2\n");
}

TEST_F(LogTreeTest, SubfolderThatCouldNotBeMadeIsACopyError) {
    WriteFile(P("src/a"), "a");
    WriteFile(P("src/sub/x"), "x");
    // A plain file under the folder's name keeps dst/sub from being made. The one error is the
    // folder, marked (*); x below it is not listed as a failure of its own, and a is copied all
    // the same.
    WriteFile(P("dst/sub"), "a file in the way");
    Add("log", false, "src", "dst");
    Run(RUN_MODE_NORMAL);
    EXPECT_EQ(Tree(0), "log - エラー: 1\n"
                       "  バックアップしたファイル: 1\n"
                       "    " +
                           P("src") +
                           "\n"
                           "      a\n"
                           "  バックアップエラーファイル: 1\n"
                           "    " +
                           P("src") +
                           "\n"
                           "      /sub (*)\n");
}

TEST_F(LogTreeTest, DestinationRootBlockedByAFile) {
    WriteFile(P("src/a"), "a");
    // Here the destination root itself is blocked, so the whole condition fails: the log has no
    // copy sections, just the message and the path that could not be made, though the source holds
    // a file.
    WriteFile(P("dst"), "a file");
    Add("blocked", false, "src", "dst");
    Run(RUN_MODE_NORMAL);
    EXPECT_EQ(Tree(0), "blocked - エラー: 1\n"
                       "  フォルダを作成する事ができませんでした\n"
                       "    " +
                           P("dst") + "\n");
}

TEST_F(LogTreeTest, LogOfRemovalsWithAFailure) {
    WriteFile(P("src/keep"), "k", kBase);
    WriteFile(P("dst/keep"), "k", kBase);
    WriteFile(P("dst/gone1"), "x");
    WriteFile(P("dst/stuck"), "x");
    WriteFile(P("dst/old/f"), "x");
    // Only stuck is refused. The 3 in the first list is /old, its file f and gone1; the 2 in the
    // error list is /old and stuck.
    faulty.plan.FailRemoving("stuck", EACCES);
    Add("sync", true, "src", "dst");
    Run(RUN_MODE_NORMAL);
    // A marked folder counts in both lists whatever became of it, as the list shows it.
    EXPECT_EQ(Tree(0), "sync - エラー: 2\n"
                       "  同期したファイル: 3\n"
                       "    " +
                           P("dst") +
                           "\n"
                           "      /old (*)\n"
                           "        f\n"
                           "      gone1\n"
                           "  同期エラーファイル: 2\n"
                           "    " +
                           P("dst") +
                           "\n"
                           "      /old (*)\n"
                           "      stuck\n"
                           "  バックアップしたファイルはありません\n"
                           "    " +
                           P("src") +
                           "\n"
                           "  スキップしたファイル: 1\n"
                           "    " +
                           P("src") +
                           "\n"
                           "      keep\n");
}

// A synchronising condition keeps its sync section even when empty, as one line without a path.
// There is no skip section, since no file was skipped.
TEST_F(LogTreeTest, NothingToSynchroniseAndSuccess) {
    WriteFile(P("src/b"), "b");
    WriteFile(P("src/A"), "a");
    Add("ok", true, "src", "dst");
    Run(RUN_MODE_NORMAL);
    EXPECT_EQ(Tree(0), "ok - 成功\n"
                       "  同期したファイルはありません\n"
                       "  バックアップしたファイル: 2\n"
                       "    " +
                           P("src") +
                           "\n"
                           "      A\n"
                           "      b\n");
}

// What a stopped run left is what the log shows: a condition cut short reads 中断 and lists
// only the files it copied (marked ones it did not reach are neither copied nor failed, and
// its marking may not have reached the rest, so no skip section); a condition never reached
// is not listed; "中断" ends the tree. The same for a planned run cancelled at the question.
TEST_F(LogTreeTest, AStoppedRunListsOnlyWhatWasDone) {
    enum class Stop { AtTheThirdCopy, AfterTheFirstCondition, CancelledQuestion };
    const struct {
        const char* name;
        Stop stop;
        bool bPlanFirst;      // a plan run, then the planned run on its marks
        const char* expected; // SRC, DST and COPIED stand for the paths and the copied files
    } cases[] = {
        {"aborted mid-copy", Stop::AtTheThirdCopy, false,
         "途中 - 中断\n"
         "  同期したファイル: 2\n"
         "    DST\n"
         "      gone1.txt\n"
         "      gone2.txt\n"
         "  バックアップしたファイル: 2\n"
         "    SRC\n"
         "COPIED"
         "中断\n"},
        {"never reached", Stop::AfterTheFirstCondition, false,
         "途中 - 成功\n"
         "  同期したファイル: 2\n"
         "    DST\n"
         "      gone1.txt\n"
         "      gone2.txt\n"
         "  バックアップしたファイル: 4\n"
         "    SRC\n"
         "COPIED"
         "  スキップしたファイル: 1\n"
         "    SRC\n"
         "      same.txt\n"
         "中断\n"},
        {"planned run cancelled at the question", Stop::CancelledQuestion, true,
         "途中 - 中断\n"
         "  同期したファイルはありません\n"
         "  バックアップしたファイルはありません\n"
         "中断\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one folder, one state and one channel. Without this clearing, a later
        // case would find the files copied before it and skip them, and the lists would still hold
        // the earlier conditions.
        for (const char* folder : {"src", "dst", "src2", "dst2"}) {
            std::filesystem::remove_all(P(folder));
        }
        FreeRunLists(state.lists);
        channel.messages.clear();
        for (const char* name : {"f0", "f1", "f2", "f3"}) {
            WriteFile(P("src/") + name, name);
        }
        WriteFile(P("src/same.txt"), "s", kBase);
        WriteFile(P("dst/same.txt"), "s", kBase);
        WriteFile(P("dst/gone1.txt"), "g");
        WriteFile(P("dst/gone2.txt"), "g");
        WriteFile(P("src2/other"), "o");
        Add("途中", true, "src", "dst");
        Add("未到達", false, "src2", "dst2");
        state.bRunSyncWarn = 1; // two of three files go: the question is asked
        state.nThreads = 1;     // one copy after the other, so the third is the one stopped
        int nCopies = 0;
        // The hook refers to c and nCopies, which live for one pass, so it is set anew in each
        // pass before the first Run. The count goes up only in the case that stops on it: copies
        // one and two finish, and the third call aborts.
        faulty.duringCopy = [&](const std::string&) {
            if (c.stop == Stop::AtTheThirdCopy && ++nCopies == 3) {
                state.Abort();
            }
        };
        channel.nAskReply = IDYES;
        if (c.bPlanFirst) {
            Run(RUN_MODE_PLAN);
            // The plan must have run to its end, so that the 中断 expected later can come only from
            // the question answered with cancel in the second run.
            ASSERT_EQ(Tree(1).find("中断"), std::string::npos) << Tree(1);
            channel.nAskReply = IDCANCEL;
        }
        channel.onSend = [&](const RecordingChannel::Message& m) {
            if (c.stop == Stop::AfterTheFirstCondition && m.msg == WM_RUN_NOTIFY &&
                m.wParam == RUN_END) {
                state.Abort();
            }
        };
        Run(c.bPlanFirst ? RUN_MODE_PLANNED : RUN_MODE_NORMAL);
        channel.onSend = nullptr;

        // The files that are in the destination now, as the log sorts them.
        std::string copied;
        // Which two files were done before the stop is read from the disk, so the expected text
        // does not depend on the order of copying. The fixed count of 2 in that text still has to
        // fit. same.txt is left out because it is skipped, not copied.
        for (const char* name : {"f0", "f1", "f2", "f3"}) {
            if (std::filesystem::exists(P("dst/") + name)) {
                copied += std::string("      ") + name + "\n";
            }
        }
        std::string expected = c.expected;
        for (const auto& [from, to] : {std::pair<std::string, std::string>{"COPIED", copied},
                                       {"SRC", P("src")},
                                       {"DST", P("dst")}}) {
            // The search starts over after every replacement, so it ends only if the text put in
            // does not contain the token again. The folder names are in lower case and find minds
            // case, so src does not match SRC.
            for (std::size_t at; (at = expected.find(from)) != std::string::npos;) {
                expected.replace(at, from.size(), to);
            }
        }
        EXPECT_EQ(Tree(0, true), expected);
        EXPECT_FALSE(std::filesystem::exists(P("dst2")));
        // Removals come before copies, so a stop at the third copy no longer saves gone1.txt. It
        // stays only when the question is cancelled, before anything is removed.
        EXPECT_EQ(std::filesystem::exists(P("dst/gone1.txt")), c.stop == Stop::CancelledQuestion);
        EXPECT_EQ(state.lists.GetState(1), ConditionState::NotReached);
        // Nothing failed, so nothing is named as a failure.
        EXPECT_TRUE(CollectFailures(state.lists).empty());
    }
}

// The plan view of a plan run that was stopped names the condition it was in and shows none
// of its unfinished marks.
TEST_F(LogTreeTest, AStoppedPlanShowsNoMarksOfTheConditionItWasIn) {
    WriteFile(P("src/a"), "a");
    WriteFile(P("src2/b"), "b");
    Add("一", false, "src", "dst");
    Add("二", false, "src2", "dst2");
    Add("三", false, "src2", "dst3");
    channel.onSend = [&](const RecordingChannel::Message& m) {
        // Two RUN_BEGIN messages mean that the second condition is under way, so the abort falls
        // inside 二. 一 keeps its finished marks, 二 shows its name alone and 三 does not appear.
        if (m.msg == WM_RUN_VERIFY && channel.Count(WM_RUN_NOTIFY, RUN_BEGIN) == 2) {
            state.Abort();
        }
    };
    Run(RUN_MODE_PLAN);
    EXPECT_EQ(Tree(1, true), "一\n"
                             "  バックアップするファイル: 1\n"
                             "    " +
                                 P("src") +
                                 "\n"
                                 "      a\n"
                                 "二 - 中断\n"
                                 "中断\n");
}

TEST_F(LogTreeTest, FoldersSortAmongFilesWithoutRegardToCase) {
    for (const char* name : {"b.txt", "a.TXT", "C.txt", "_x", "0"}) {
        WriteFile(P("src/") + name, "x");
    }
    WriteFile(P("src/B/inner"), "x");
    Add("sort", false, "src", "dst");
    Run(RUN_MODE_PLAN);
    const std::vector<LogNode> roots = BuildLogTree(state.lists, 1, false);
    // The path runs from the condition to its first section to the source folder. The condition
    // does not synchronise, so the backup section comes first.
    const LogNode& path = roots[0].children[0].children[0];
    std::vector<std::string> texts;
    for (const LogNode& n : path.children) {
        texts.push_back(n.strText);
    }
    // The order fits a comparison of the shown text in upper case: the slash of /B (0x2F) comes
    // just before 0 (0x30), and the underscore (0x5F) comes after C (0x43). Folded to lower case,
    // _x would stand before a.TXT (0x61).
    EXPECT_EQ(texts, (std::vector<std::string>{"/B", "0", "a.TXT", "b.txt", "C.txt", "_x"}));
}

TEST_F(LogTreeTest, UnreadableFoldersAreShownAsErrors) {
    WriteFile(P("src/a"), "a", kBase);
    WriteFile(P("src/locked/b"), "b", kBase);
    WriteFile(P("dst/a"), "a", kBase);
    // The folder cannot be listed, so b is unknown to the run and appears nowhere. The folder is
    // the one error and gets a section with its full path, while the rest of the condition goes on
    // and a is skipped as usual.
    faulty.plan.FailOpening(P("src/locked"), EACCES);
    Add("part", true, "src", "dst");
    Run(RUN_MODE_NORMAL);
    EXPECT_EQ(state.nErrorCount, 1);
    EXPECT_EQ(Tree(0), "part - エラー: 1\n"
                       "  同期したファイルはありません\n"
                       "  バックアップしたファイルはありません\n"
                       "    " +
                           P("src") +
                           "\n"
                           "  スキップしたファイル: 1\n"
                           "    " +
                           P("src") +
                           "\n"
                           "      a\n"
                           "  読み込めなかったフォルダ: 1\n"
                           "    " +
                           P("src/locked") + "\n");
}

TEST_F(LogTreeTest, NamesAreEscapedInTheText) {
    // A line break inside a name must come out as the two characters \n, or the name could pass
    // for a line of the tree. Control characters and bytes that are not UTF-8 are written as \x
    // codes, while 名前 stays readable.
    const std::vector<LogNode> roots = {
        {"名前\nforged line", {{"\x1b[2Jfile\r.txt", {}}, {"bad\xff", {}}}}};
    EXPECT_EQ(FormatLogTree(roots), "名前\\nforged line\n  \\x1b[2Jfile\\r.txt\n  bad\\xff\n");
}

// A failure is held apart from its node: copies and moves keep it, and a tree of any depth,
// with leaves on every level, goes without recursing.
TEST_F(LogTreeTest, NodesKeepTheirFailuresAndGoWithoutRecursion) {
    LogNode level{"/sub", {{"a", {}}, {"b", {}}}};
    level.children[1].SetFailure("reason", "/path/b");
    const LogNode copy = level;
    LogNode assigned;
    assigned = copy;
    LogNode moved = std::move(level);
    for (const LogNode* node : std::vector<const LogNode*>{&copy, &assigned, &moved}) {
        ASSERT_EQ(node->children.size(), 2u);
        EXPECT_EQ(node->children[0].Reason(), "");
        EXPECT_EQ(node->children[1].Reason(), "reason");
        EXPECT_EQ(ReasonLine(node->children[1]), "/path/b: reason");
    }
    // Clearing the failure in one tree must leave the other's alone, which shows that a copy has a
    // failure of its own and does not share it.
    assigned.children[1].SetFailure("", "");
    EXPECT_EQ(assigned.children[1].FailedPath(), "");
    EXPECT_EQ(copy.children[1].FailedPath(), "/path/b");

    // The tree is on the heap so that reset below decides when it is destroyed. At 200000 levels,
    // a destructor calling itself once per level would be likely to exhaust the stack.
    auto deep = std::make_unique<LogNode>("root", std::vector<LogNode>{});
    LogNode* at = deep.get();
    for (int i = 0; i < 200000; ++i) {
        at->children.push_back(LogNode{"leaf", {}});
        at->children.push_back(LogNode{"/d", {}});
        at->children.push_back(LogNode{"leaf2", {}});
        // The pointer is taken only after all three children are in, because push_back may move
        // the nodes to new storage. The folder is the middle child, so every level has a leaf on
        // both sides of it.
        at = &at->children[1];
    }
    // There is nothing to compare here: the test passes if this returns.
    deep.reset();
}
