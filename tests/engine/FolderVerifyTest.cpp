#include "EngineTestUtil.h"

#include "../support/WriteWatch.h"

#include "engine/FolderVerify.h"
#include "engine/LogTree.h"
#include "engine/RunNotes.h"

#include <algorithm>
#include <mutex>

using namespace testutil;

namespace {

constexpr std::int64_t kBase = 1700000000;

class FolderVerifyTest : public ::testing::Test {
protected:
    TempDir dir;
    RunState state;
    RecordingChannel channel;
    std::mutex mutex;
    std::vector<std::string> compared;
    CFaultFileSystem recording;

    void SetUp() override {
        // Every pair of paths the engine compares, so that a test can see what was read.
        recording.plan.Before(FsCall::CompareFilesAt, [this](const FsCallSite& site) {
            std::lock_guard<std::mutex> lock(mutex);
            compared.push_back(site.source->path + " | " + site.other->path);
        });
        state.context.pFileSystem = &recording;
    }
    std::vector<std::string> Compared() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> out = compared;
        std::sort(out.begin(), out.end());
        return out;
    }

    std::string Src(const std::string& name) const { return dir / ("src/" + name); }
    std::string Dst(const std::string& name) const { return dir / ("dst/" + name); }

    void AddCondition(bool bSync = false) {
        BackupCondition c;
        c.strName = "verify";
        c.strFrom = dir / "src";
        c.strTo = dir / "dst";
        c.bSubFolder = 1;
        c.bSync = bSync;
        state.lists.Add(c);
    }
    // One verify run of the condition on fresh trees; returns the worker's result.
    unsigned Verify(bool bRepair = false) {
        FreeRunLists(state.lists);
        AddCondition();
        state.nRunMode = RUN_MODE_VERIFY;
        state.bRunRepair = bRepair ? 1 : 0;
        state.Start();
        channel.messages.clear();
        return BackupThreadProc(state, channel);
    }
    CFolderTree& Source() { return *state.lists.listRunSource[0]; }
    // The entry at path below the source root ("sub/name").
    FileEntry* SourceEntry(const std::string& path) {
        CFolderTree* tree = &Source();
        std::string rest = path;
        for (std::size_t slash; (slash = rest.find('/')) != std::string::npos;) {
            FileEntry* folder = Entry(*tree, rest.substr(0, slash));
            if (!folder || !folder->IsFolder()) {
                return nullptr;
            }
            tree = folder->pSubTree.get();
            rest = rest.substr(slash + 1);
        }
        return Entry(*tree, rest);
    }
    std::uint32_t Flags(const std::string& path) {
        const FileEntry* e = SourceEntry(path);
        return e ? e->nFlags : 0xFFFFFFFFu;
    }
    // Both sides the same to the nanosecond, the copy with the bytes given.
    void Pair(const std::string& name, const std::string& source, const std::string& copy) {
        WriteFile(Src(name), source, kBase, 500);
        WriteFile(Dst(name), copy, kBase, 500);
    }
};

} // namespace

// The case the compare rule cannot see: one byte flipped, same size, same time.
TEST_F(FolderVerifyTest, FlippedByteIsFoundAndNothingIsWritten) {
    Pair("flipped.bin", "0123456789", "0123456X89");
    Pair("sound.txt", "same", "same");
    Pair("sub/deep.txt", "deep", "deep");
    WriteFile(Src("new.txt"), "new", kBase);
    WriteFile(Src("newer.txt"), "v2", kBase + 100);
    WriteFile(Dst("newer.txt"), "v1", kBase);
    CWriteWatch watch({dir / "src", dir / "dst"});
    ASSERT_TRUE(watch.Ok());

    EXPECT_EQ(Verify(), 0u);
    EXPECT_EQ(state.nErrorCount.load(), 1);
    EXPECT_TRUE(Flags("flipped.bin") & FE_DIFFERS);
    EXPECT_FALSE(Flags("flipped.bin") & (FE_COPY | FE_COPIED));
    EXPECT_TRUE(Flags("sound.txt") & FE_VERIFIED);
    EXPECT_TRUE(Flags("sub/deep.txt") & FE_VERIFIED);
    EXPECT_TRUE(Flags("new.txt") & FE_UNCHECKED);
    EXPECT_TRUE(Flags("newer.txt") & FE_UNCHECKED);
    EXPECT_EQ(watch.Changes(), std::vector<std::string>{});
    EXPECT_FALSE(Exists(Dst("new.txt")));
    EXPECT_EQ(ReadFile(Dst("newer.txt")), "v1");
    EXPECT_EQ(channel.Count(WM_RUN_PROCESS, RUN_PHASE_COMPARE), 1);
    EXPECT_EQ(channel.Count(WM_RUN_PROCESS, RUN_PHASE_UPDATE), 0);
    // Only the pairs were read.
    EXPECT_EQ(Compared(),
              (std::vector<std::string>{Src("flipped.bin") + " | " + Dst("flipped.bin"),
                                        Src("sound.txt") + " | " + Dst("sound.txt"),
                                        Src("sub/deep.txt") + " | " + Dst("sub/deep.txt")}));

    const std::vector<RunFailure> failures = CollectFailures(state.lists);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_STREQ(failures[0].pszAction, "verify");
    EXPECT_EQ(failures[0].strCode, kCodeContentDiffers);
    EXPECT_EQ(failures[0].strReason, kReasonContentDiffers);
    EXPECT_EQ(failures[0].eSide, FailSide::Dest);
    EXPECT_EQ(failures[0].strPath, Dst("flipped.bin"));
    EXPECT_FALSE(failures[0].bRepaired);

    const std::string log = FormatLogTree(BuildLogTree(state.lists, 0, false));
    EXPECT_NE(log.find("verify - エラー: 1"), std::string::npos) << log;
    EXPECT_NE(log.find("内容が一致したファイル: 2"), std::string::npos) << log;
    EXPECT_NE(log.find("検証エラーファイル: 1"), std::string::npos) << log;
    EXPECT_NE(log.find("検証しなかったファイル: 2"), std::string::npos) << log;
    EXPECT_EQ(log.find("バックアップ"), std::string::npos) << log;
    // The error item carries the reason and the copy's path.
    const std::vector<LogNode> roots = BuildLogTree(state.lists, 0, false);
    const LogNode* errors = nullptr;
    for (const LogNode& node : roots[0].children) {
        if (node.strText.rfind("検証エラーファイル", 0) == 0) {
            errors = &node;
        }
    }
    ASSERT_NE(errors, nullptr);
    const LogNode& item = errors->children.at(0).children.at(0);
    EXPECT_EQ(item.strText, "flipped.bin");
    EXPECT_EQ(ReasonLine(item), Dst("flipped.bin") + ": " + kReasonContentDiffers);
}

TEST_F(FolderVerifyTest, RepairCopiesTheDifferingFileAgainAndTheNextVerifyIsClean) {
    Pair("flipped.bin", "0123456789", "0123456X89");
    Pair("sound.txt", "same", "same");
    WriteFile(Src("new/inside.txt"), "new", kBase);
    const ino_t soundInode = Lstat(Dst("sound.txt")).st_ino;

    EXPECT_EQ(Verify(true), 0u);
    EXPECT_EQ(state.nErrorCount.load(), 1); // the difference was found all the same
    EXPECT_TRUE(Flags("flipped.bin") & FE_DIFFERS);
    EXPECT_TRUE(Flags("flipped.bin") & FE_COPIED);
    EXPECT_EQ(ReadFile(Dst("flipped.bin")), "0123456789");
    EXPECT_EQ(Lstat(Dst("flipped.bin")).st_mtim.tv_sec, kBase);
    EXPECT_EQ(Lstat(Dst("sound.txt")).st_ino, soundInode);
    // A repair copies nothing else and makes no folder.
    EXPECT_FALSE(Exists(Dst("new")));
    EXPECT_EQ(List(dir / "dst"), (std::set<std::string>{"flipped.bin", "sound.txt"}));
    const std::vector<RunFailure> failures = CollectFailures(state.lists);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_TRUE(failures[0].bRepaired);
    const std::vector<LogNode> roots = BuildLogTree(state.lists, 0, false);
    const std::string log = FormatLogTree(roots);
    EXPECT_NE(log.find("コピーし直したファイル: 1"), std::string::npos) << log;
    // The error item says it was copied again; the list of copies carries no reason.
    for (const LogNode& section : roots.at(0).children) {
        const LogNode& item = section.children.at(0).children.at(0);
        if (section.strText.rfind("検証エラーファイル", 0) == 0) {
            EXPECT_EQ(item.Reason(), std::string(kReasonContentDiffers) + kRepairedSuffix);
        } else {
            EXPECT_EQ(item.Reason(), "") << section.strText;
        }
    }

    EXPECT_EQ(Verify(), 0u);
    EXPECT_EQ(state.nErrorCount.load(), 0);
    EXPECT_TRUE(Flags("flipped.bin") & FE_VERIFIED);
    EXPECT_NE(FormatLogTree(BuildLogTree(state.lists, 0, false)).find("verify - 成功"),
              std::string::npos);
}

// Links are compared as links, and no folder link leads the comparison out of the trees,
// also one put in a folder's place after the scans.
TEST_F(FolderVerifyTest, SymlinksAreNeverFollowed) {
    WriteFile(dir / "outside/inside.txt", "same", kBase, 500);
    WriteFile(dir / "outside/twin.txt", "twin", kBase, 500);
    Pair("sub/inside.txt", "same", "same");
    Pair("swapped/inside.txt", "same", "same");
    // Both sides a link, same target / another target.
    fs::create_symlink("target-a", Src("link-same"));
    fs::create_symlink("target-a", Dst("link-same"));
    fs::create_symlink("target-a", Src("link-other"));
    fs::create_symlink("target-b", Dst("link-other"));
    // The copy is a link to a file of the same bytes: not that file, and a backup replaces it
    // whatever the times, so it is no pair to compare.
    WriteFile(Src("twin.txt"), "twin", kBase, 500);
    fs::create_symlink(dir / "outside/twin.txt", Dst("twin.txt"));
    // A folder whose copy is a link to a folder outside: nothing is paired below it.
    WriteFile(Src("linked/inside.txt"), "same", kBase, 500);
    fs::create_symlink(dir / "outside", Dst("linked"));
    for (const std::string name : {"link-same", "link-other", "twin.txt"}) {
        struct timespec times[2] = {{kBase, 0}, {kBase, 0}};
        ::utimensat(AT_FDCWD, Src(name).c_str(), times, AT_SYMLINK_NOFOLLOW);
        ::utimensat(AT_FDCWD, Dst(name).c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    // Once the scans are done, a folder of the copy becomes a link to the outside.
    channel.onSend = [&](const RecordingChannel::Message& m) {
        if (m.msg == WM_RUN_PROCESS && m.wParam == RUN_PHASE_COMPARE) {
            fs::rename(Dst("swapped"), dir / "moved-away");
            fs::create_symlink(dir / "outside", Dst("swapped"));
        }
    };

    EXPECT_EQ(Verify(), 0u);
    EXPECT_TRUE(Flags("link-same") & FE_VERIFIED);
    EXPECT_TRUE(Flags("link-other") & FE_DIFFERS);
    EXPECT_TRUE(Flags("twin.txt") & FE_UNCHECKED);
    EXPECT_TRUE(Flags("linked/inside.txt") & FE_UNCHECKED);
    EXPECT_TRUE(Flags("sub/inside.txt") & FE_VERIFIED);
    EXPECT_TRUE(Flags("swapped/inside.txt") & FE_DIFFERS);
    const RunReason* swapped = state.lists.notes.FindVerifyNote(SourceEntry("swapped/inside.txt"));
    ASSERT_NE(swapped, nullptr);
    EXPECT_STREQ(swapped->pszCode, kCodeFolderChanged);
    EXPECT_EQ(state.nErrorCount.load(), 2);
    for (const std::string& pair : Compared()) {
        EXPECT_EQ(pair.find("outside"), std::string::npos) << pair;
        EXPECT_EQ(pair.find("swapped"), std::string::npos) << pair;
    }
}

// A copy that cannot be read is no copy that holds the same: it fails with the system's reason
// and the side that failed, and a repair writes it again.
TEST_F(FolderVerifyTest, UnreadableCopyFailsWithItsReason) {
    CFaultFileSystem failing;
    failing.plan.Fail(FsCall::CompareFilesAt, EIO).Named("bad.txt").Naming(FaultPath::Other);
    state.context.pFileSystem = &failing;
    Pair("bad.txt", "data", "data");
    EXPECT_EQ(Verify(), 0u);
    EXPECT_EQ(state.nErrorCount.load(), 1);
    const std::vector<RunFailure> failures = CollectFailures(state.lists);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].strCode, "EIO");
    EXPECT_EQ(failures[0].eSide, FailSide::Dest);
    EXPECT_EQ(failures[0].strPath, Dst("bad.txt"));
}

TEST_F(FolderVerifyTest, AbortStopsTheComparison) {
    Pair("a.txt", "a", "a");
    channel.onSend = [&](const RecordingChannel::Message& m) {
        if (m.msg == WM_RUN_PROCESS && m.wParam == RUN_PHASE_COMPARE) {
            state.Abort();
        }
    };
    EXPECT_EQ(Verify(), 1u);
    EXPECT_FALSE(Flags("a.txt") & (FE_VERIFIED | FE_DIFFERS));
    EXPECT_EQ(state.lists.GetState(0), ConditionState::CutShort);
}

// A verify run of a synchronising condition removes nothing, and never stamps the drive.
TEST_F(FolderVerifyTest, VerifyOfASynchronisingConditionRemovesNothing) {
    Pair("kept.txt", "k", "k");
    WriteFile(Dst("extra.txt"), "x", kBase);
    FreeRunLists(state.lists);
    AddCondition(true);
    state.nRunMode = RUN_MODE_VERIFY;
    state.bRunRepair = 1;
    state.Start();
    EXPECT_EQ(BackupThreadProc(state, channel), 0u);
    EXPECT_TRUE(Exists(Dst("extra.txt")));
    EXPECT_EQ(state.nErrorCount.load(), 0);
    EXPECT_TRUE(state.lists.listRunCondition[0]->strToDrive.empty());
}
