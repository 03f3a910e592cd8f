// What runs do with the source's symbolic links: kept, followed inside the source only, or
// left out, and left out with one warning per kind where the destination holds none. The
// destination's nature comes from a stand-in for the mounts; the real drives are tested in
// tests/app.

#include "engine/SymlinkPolicy.h"
#include "../support/FakeVolumes.h"
#include "EngineTestUtil.h"
#include "engine/LogTree.h"

#include <gtest/gtest.h>

#include <map>

using namespace testutil;

namespace {

constexpr std::int64_t kBase = 1700000000;

class SymlinkRunTest : public ::testing::Test {
protected:
    TempDir dir;
    RunState state;
    RecordingChannel channel;
    FakeVolumes volumes;

    void SetUp() override { state.context.pVolumes = &volumes; }

    void AddCondition(bool bSync = true) {
        BackupCondition c;
        c.strName = "links";
        c.strFrom = dir / "src";
        c.strTo = dir / "dst";
        c.bSync = bSync;
        c.bSubFolder = 1;
        state.lists.Add(c);
    }
    unsigned Run(SymlinkMode mode, int nMode = RUN_MODE_NORMAL) {
        state.context.eSymlinks = mode;
        state.nRunMode = nMode;
        state.Start();
        return BackupThreadProc(state, channel);
    }
    void NextRun() {
        BackupCondition c = *state.lists.listRunCondition[0];
        FreeRunLists(state.lists);
        state.lists.Add(c);
    }
    std::string Log(int nMode = 0) const {
        return FormatLogTree(BuildLogTree(state.lists, nMode, false));
    }
    // The run's warnings: kind code and count.
    std::map<std::string, std::size_t> Warnings() const {
        std::map<std::string, std::size_t> out;
        for (const WarningTally& tally :
             state.lists.notes.FindWarnings(state.lists.listRunSource[0].get())) {
            out[WarningText(tally.eKind).pszCode] = tally.Count();
        }
        return out;
    }
    void Link(const std::string& target, const std::string& at) {
        fs::create_directories(fs::path(at).parent_path());
        fs::create_symlink(target, at);
    }
    // A tree with links of every kind; outside.txt lies beside the source.
    void MakeTree() {
        WriteFile(dir / "src/plain.txt", "plain", kBase);
        WriteFile(dir / "src/sub/deep.txt", "deep", kBase + 10);
        WriteFile(dir / "outside.txt", "outside", kBase);
        Link("plain.txt", dir / "src/in");
        Link("../plain.txt", dir / "src/sub/up");
        Link(dir / "src/sub/deep.txt", dir / "src/absolute");
        Link("sub", dir / "src/folder");
        Link("folder/deep.txt", dir / "src/through");
        Link("../outside.txt", dir / "src/out");
        Link(dir / "outside.txt", dir / "src/out-absolute");
        Link("sub/../../outside.txt", dir / "src/out-climb");
        Link("nothing", dir / "src/dangling");
        Link("loop-b", dir / "src/loop-a");
        Link("loop-a", dir / "src/loop-b");
        Link("plain.txt/x", dir / "src/file-as-folder");
    }
};

// The default on a destination that holds no links: each one left out, one warning for all,
// no error; the log's condition reads a success and lists them under the warning.
TEST_F(SymlinkRunTest, KeptLinksADestinationCannotHoldAreLeftOutWithOneWarning) {
    volumes.traits.bNoSymlinks = true;
    MakeTree();
    // What the destination holds under a link's name goes with synchronisation.
    WriteFile(dir / "dst/in", "old file of that name", kBase);
    AddCondition();
    ASSERT_EQ(Run(SymlinkMode::Keep), 0u);
    EXPECT_EQ(state.nErrorCount, 0) << Log();
    EXPECT_EQ(Warnings(), (std::map<std::string, std::size_t>{{"symlink_unsupported", 12}}));
    EXPECT_EQ(List(dir / "dst"), (std::set<std::string>{"plain.txt", "sub"}));
    EXPECT_EQ(List(dir / "dst/sub"), std::set<std::string>{"deep.txt"});
    const std::string log = Log();
    EXPECT_EQ(log.rfind("links - 成功\n", 0), 0u) << log;
    EXPECT_NE(log.find("  バックアップ先に保存できないため除いたシンボリックリンク: 12\n    " +
                       (dir / "src/absolute") + "\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(RunWarningLines(state.lists, false),
              std::vector<std::string>{
                  "links: バックアップ先に保存できないため除いたシンボリックリンク: 12"});

    // The next run does the same and nothing more.
    NextRun();
    ASSERT_EQ(Run(SymlinkMode::Keep), 0u);
    EXPECT_EQ(state.nErrorCount, 0);
    EXPECT_EQ(state.lists.listRunSource[0]->nWork, 0) << Log();
    EXPECT_EQ(Warnings().at("symlink_unsupported"), 12u);
}

// Where the destination holds links, they are copied as links, as always.
TEST_F(SymlinkRunTest, KeptLinksStayLinksWhereTheDestinationHoldsThem) {
    MakeTree();
    AddCondition();
    ASSERT_EQ(Run(SymlinkMode::Keep), 0u);
    EXPECT_EQ(state.nErrorCount, 0) << Log();
    EXPECT_TRUE(Warnings().empty());
    EXPECT_EQ(fs::read_symlink(dir / "dst/in"), "plain.txt");
    EXPECT_EQ(fs::read_symlink(dir / "dst/dangling"), "nothing");
    EXPECT_EQ(fs::read_symlink(dir / "dst/sub/up"), "../plain.txt");
}

// Follow copies the file a link points to where the whole way stays inside the source; every
// other link is left out with the warning of its kind.
TEST_F(SymlinkRunTest, FollowedLinksCopyTheirTargetsInsideTheSourceOnly) {
    volumes.traits.bNoSymlinks = true;
    MakeTree();
    AddCondition();
    ASSERT_EQ(Run(SymlinkMode::Follow), 0u);
    EXPECT_EQ(state.nErrorCount, 0) << Log();
    EXPECT_EQ(Warnings(),
              (std::map<std::string, std::size_t>{
                  {"symlink_dangling", 4}, {"symlink_not_file", 1}, {"symlink_outside", 3}}))
        << Log();
    EXPECT_EQ(List(dir / "dst"),
              (std::set<std::string>{"absolute", "in", "plain.txt", "sub", "through"}));
    for (const char* name : {"dst/in", "dst/sub/up", "dst/absolute", "dst/through"}) {
        EXPECT_FALSE(fs::is_symlink(dir / name)) << name;
    }
    EXPECT_EQ(ReadFile(dir / "dst/in"), "plain");
    EXPECT_EQ(ReadFile(dir / "dst/sub/up"), "plain");
    EXPECT_EQ(ReadFile(dir / "dst/absolute"), "deep");
    EXPECT_EQ(ReadFile(dir / "dst/through"), "deep");
    // With the target's time, so that the next run finds it the same.
    EXPECT_EQ(Lstat(dir / "dst/through").st_mtim.tv_sec, kBase + 10);
    const std::string log = Log();
    EXPECT_NE(log.find("リンク先がバックアップ元の外にあるため除いたシンボリックリンク: 3"),
              std::string::npos)
        << log;

    NextRun();
    ASSERT_EQ(Run(SymlinkMode::Follow), 0u);
    EXPECT_EQ(state.lists.listRunSource[0]->nWork, 0) << Log();
    EXPECT_EQ(state.lists.listRunDest[0]->nWork, 0) << Log();

    // A changed target is copied again under the link's name.
    NextRun();
    WriteFile(dir / "src/plain.txt", "changed", kBase + 100);
    ASSERT_EQ(Run(SymlinkMode::Follow), 0u);
    EXPECT_EQ(ReadFile(dir / "dst/in"), "changed");
    EXPECT_EQ(ReadFile(dir / "dst/sub/up"), "changed");
}

// A link swapped for one that leads outside after the scan is never read through.
TEST_F(SymlinkRunTest, AFollowedLinkReadsOnlyInsideTheSourceWhateverChangesMeanwhile) {
    WriteFile(dir / "src/sub/deep.txt", "deep", kBase);
    WriteFile(dir / "elsewhere/deep.txt", "secret", kBase);
    Link("sub/deep.txt", dir / "src/link");
    AddCondition();
    ASSERT_EQ(Run(SymlinkMode::Follow, RUN_MODE_PLAN), 0u);
    // The plan found the way inside; then the folder on it becomes a link to the outside.
    fs::rename(dir / "src/sub", dir / "src/sub-moved");
    Link(dir / "elsewhere", dir / "src/sub");
    ASSERT_EQ(Run(SymlinkMode::Follow, RUN_MODE_PLANNED), 0u);
    // The link fails, as does the file of the folder that was replaced.
    EXPECT_EQ(state.nErrorCount, 2) << Log();
    EXPECT_FALSE(Exists(dir / "dst/link"));
    EXPECT_FALSE(Exists(dir / "dst/sub/deep.txt"));
    std::map<std::string, FailSide> failed;
    for (const RunFailure& failure : CollectFailures(state.lists)) {
        failed[failure.strPath] = failure.eSide;
    }
    EXPECT_EQ(failed.count(dir / "src/link"), 1u) << Log();
    EXPECT_EQ(failed[dir / "src/link"], FailSide::Source);
}

// Skip leaves every link out without a word; what the destination holds under their names
// goes with synchronisation.
TEST_F(SymlinkRunTest, SkippedLinksAreLeftOutWithoutAWarning) {
    MakeTree();
    Link("plain.txt", dir / "dst/in");
    AddCondition();
    ASSERT_EQ(Run(SymlinkMode::Skip), 0u);
    EXPECT_EQ(state.nErrorCount, 0) << Log();
    EXPECT_TRUE(Warnings().empty());
    EXPECT_EQ(List(dir / "dst"), (std::set<std::string>{"plain.txt", "sub"}));
    EXPECT_EQ(state.lists.listRunSource[0]->nFileCount, 2);
}

// A plan that took the destination for one that holds links: the links it refuses in the
// planned run are left out with the same warning, not failed.
TEST_F(SymlinkRunTest, ALinkTheDestinationRefusesAfterAllIsAWarning) {
    WriteFile(dir / "src/plain.txt", "plain", kBase);
    Link("plain.txt", dir / "src/in");
    AddCondition();
    ASSERT_EQ(Run(SymlinkMode::Keep, RUN_MODE_PLAN), 0u);
    EXPECT_TRUE(Warnings().empty());
    // Refuses every symbolic link it is asked to make, as a share that turns out to hold none.
    CFaultFileSystem noLinks;
    noLinks.plan.Fail(FsCall::CopyFileTo, EPERM)
        .Where([](const FsCallSite& site) {
            return GetPosixFileSystem()
                       .StatAt(site.source->folder, site.source->name)
                       .ValueOr({})
                       .type == FsType::Symlink;
        })
        .Refusing(FsRefusal::Symlink);
    state.context.pFileSystem = &noLinks;
    ASSERT_EQ(Run(SymlinkMode::Keep, RUN_MODE_PLANNED), 0u);
    state.context.pFileSystem = nullptr;
    EXPECT_EQ(state.nErrorCount, 0) << Log();
    EXPECT_EQ(Warnings(), (std::map<std::string, std::size_t>{{"symlink_unsupported", 1}}));
    EXPECT_EQ(List(dir / "dst"), std::set<std::string>{"plain.txt"});
}

// The plan says what it will leave out, in its own words.
TEST_F(SymlinkRunTest, ThePlanNamesWhatItWillLeaveOut) {
    volumes.traits.bNoSymlinks = true;
    WriteFile(dir / "src/plain.txt", "plain", kBase);
    Link("plain.txt", dir / "src/in");
    AddCondition();
    ASSERT_EQ(Run(SymlinkMode::Keep, RUN_MODE_PLAN), 0u);
    EXPECT_FALSE(Exists(dir / "dst"));
    EXPECT_NE(Log(LOG_MODE_PLAN).find("バックアップ先に保存できないため除くシンボリックリンク: 1"),
              std::string::npos)
        << Log(LOG_MODE_PLAN);
    EXPECT_EQ(state.nErrorCount, 0);
}

} // namespace
