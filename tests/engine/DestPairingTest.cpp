// Pairing and comparing for destinations that fold case or keep coarse times, and the reasons
// every failure carries. The destination's nature comes from a stand-in for
// the mounts, so these run on any disk; the real drives are tested in tests/app.

#include "engine/DestPairing.h"
#include "DestRunFixture.h"
#include "engine/LogTree.h"
#include "platform/MessageIds.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace testutil;

namespace {

TEST(DestPairingTest, NamesAndTimesAsTheDestinationKeepsThem) {
    const DestTraits exact;
    DestTraits folding;
    folding.bFoldCase = true;
    EXPECT_EQ(PairName(exact, "Readme.txt"), "Readme.txt");
    EXPECT_EQ(PairName(folding, "Readme.txt"), "README.TXT");
    EXPECT_EQ(PairName(folding, "straße ÄÖ ｆｕｌｌ"), PairName(folding, "STRAßE äö ＦＵＬＬ"));
    DestTraits ascii = folding;
    ascii.bFoldAsciiOnly = true;
    EXPECT_EQ(PairName(ascii, "Readme-ä.txt"), "README-ä.TXT");
    EXPECT_NE(PairName(ascii, "ä"), PairName(ascii, "Ä"));

    DestTraits fat;
    fat.nTimeStep = 2 * kSecond;
    DestTraits roundUp = fat;
    roundUp.bRoundUp = true;
    const std::uint64_t even = ToFileTime(kBase, 0);
    struct Case {
        const DestTraits* traits;
        std::uint64_t in;
        std::uint64_t out;
    };
    const Case cases[] = {
        {&exact, even + 12345, even + 12345},     {&fat, even, even},
        {&fat, even + kSecond + 5000000, even},   {&fat, even + 2 * kSecond, even + 2 * kSecond},
        {&roundUp, even + 1, even + 2 * kSecond}, {&roundUp, even, even},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StoredTime(*c.traits, c.in), c.out) << c.in - even;
    }
}

class DestRunTest : public DestRunFixture {};

TEST_F(DestRunTest, CaseBlindDestinationPairsWithoutCaseAndNeverOverwritesTheFirstName) {
    volumes.traits.bFoldCase = true;
    WriteFile(dir / "src/README.txt", "upper", kBase);
    WriteFile(dir / "src/Docs/a.txt", "a", kBase);
    WriteFile(dir / "dst/readme.txt", "upper", kBase);
    WriteFile(dir / "dst/docs/a.txt", "a", kBase);
    AddCondition();
    ASSERT_EQ(Run(), 0u);
    // Paired although spelt otherwise: nothing removed or copied, the spelling follows.
    EXPECT_EQ(state.nErrorCount, 0) << Log();
    EXPECT_EQ(List(dir / "dst"), (std::set<std::string>{"Docs", "README.txt"}));
    EXPECT_EQ(List(dir / "dst/Docs"), std::set<std::string>{"a.txt"});
    EXPECT_EQ(ReadFile(dir / "dst/README.txt"), "upper");
    const CFolderTree& source = *state.lists.listRunSource[0];
    for (const auto& entry : source.listEntry) {
        EXPECT_EQ(entry.nFlags & (FE_COPY | FE_COPY_FAILED), 0u) << entry.strName;
    }
    const CFolderTree& dest = *state.lists.listRunDest[0];
    EXPECT_EQ(dest.nSyncCount, 0);

    // A second source name for the same destination name fails with its reason.
    NextRun();
    WriteFile(dir / "src/readme.txt", "lower", kBase + 100);
    ASSERT_EQ(Run(), 0u);
    EXPECT_EQ(state.nErrorCount, 1) << Log();
    const std::vector<RunFailure> failures = Failures();
    ASSERT_EQ(failures.size(), 1u);
    // Which of the two comes first is the folder's enumeration order; the first one's data
    // under the first one's spelling, the other one untouched.
    const bool bLowerFailed = failures[0].strSource == dir / "src/readme.txt";
    // The destination cannot hold the name: its path is the one that failed.
    EXPECT_EQ(failures[0].strPath, dir / (bLowerFailed ? "dst/readme.txt" : "dst/README.txt"));
    EXPECT_EQ(failures[0].strDest, failures[0].strPath);
    EXPECT_EQ(failures[0].eSide, FailSide::Dest);
    EXPECT_EQ(failures[0].strCode, kCodeNameTaken);
    if (bLowerFailed) {
        EXPECT_EQ(ReadFile(dir / "dst/README.txt"), "upper");
    } else {
        EXPECT_EQ(ReadFile(dir / "dst/readme.txt"), "lower");
    }
    EXPECT_EQ(List(dir / "dst").size(), 2u);
    EXPECT_EQ(failures[0].strReason,
              std::string(kReasonNameTakenPrefix) + (bLowerFailed ? "README.txt" : "readme.txt"));
    EXPECT_NE(Log().find(bLowerFailed ? "    readme.txt" : "    README.txt"), std::string::npos)
        << Log();
}

TEST_F(DestRunTest, TwoSourceFoldersOfOneFoldedNameKeepTheirContentsApart) {
    volumes.traits.bFoldCase = true;
    WriteFile(dir / "src/Dir/one", "one", kBase);
    WriteFile(dir / "src/dir/two", "two", kBase);
    WriteFile(dir / "src/dir/one", "other one", kBase);
    AddCondition();
    ASSERT_EQ(Run(), 0u);
    EXPECT_EQ(state.nErrorCount, 1) << Log();
    const std::set<std::string> made = List(dir / "dst");
    ASSERT_EQ(made.size(), 1u);
    const std::string first = *made.begin();
    // The destination folder holds the first folder's files only.
    EXPECT_EQ(List(dir / ("dst/" + first)), first == "Dir" ? std::set<std::string>{"one"}
                                                           : (std::set<std::string>{"one", "two"}));
    if (first == "Dir") {
        EXPECT_EQ(ReadFile(dir / "dst/Dir/one"), "one");
    }
    const std::string other = first == "Dir" ? "dir" : "Dir";
    EXPECT_NE(Log().find("/" + other + " (*)"), std::string::npos) << Log();
    const std::vector<RunFailure> failures = Failures();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].strPath, dir / ("dst/" + other));
    EXPECT_EQ(failures[0].strSource, dir / ("src/" + other));
    EXPECT_STREQ(failures[0].pszAction, "mkdir");
}

TEST_F(DestRunTest, CoarseTimesCompareAtTheDestinationsStep) {
    volumes.traits.nTimeStep = 2 * kSecond;
    WriteFile(dir / "src/odd.txt", "odd", kBase + 1, 500000000);
    WriteFile(dir / "dst/odd.txt", "odd", kBase); // as FAT keeps kBase + 1.5
    WriteFile(dir / "src/changed.txt", "new", kBase + 3);
    WriteFile(dir / "dst/changed.txt", "old", kBase); // a step later: really changed
    AddCondition();
    ASSERT_EQ(Run(), 0u);
    EXPECT_EQ(ReadFile(dir / "dst/odd.txt"), "odd");
    EXPECT_EQ(ReadFile(dir / "dst/changed.txt"), "new");
    const CFolderTree& source = *state.lists.listRunSource[0];
    EXPECT_TRUE(Entry(const_cast<CFolderTree&>(source), "odd.txt")->nFlags & FE_SAME);
    EXPECT_TRUE(Entry(const_cast<CFolderTree&>(source), "changed.txt")->nFlags & FE_COPIED);

    // Where times are exact, the one-second rule stands: 1.5 s later is newer.
    NextRun();
    volumes.traits = DestTraits{};
    state.mapDestTraits.clear();
    WriteFile(dir / "dst/odd.txt", "stale", kBase);
    ASSERT_EQ(Run(), 0u);
    EXPECT_EQ(ReadFile(dir / "dst/odd.txt"), "odd");
}

TEST_F(DestRunTest, TheDestinationIsProbedOncePerRunAndDestination) {
    WriteFile(dir / "src/a", "a", kBase);
    AddCondition();
    AddCondition();
    ASSERT_EQ(Run(), 0u);
    EXPECT_EQ(volumes.nProbes, 1);
    ASSERT_EQ(Run(), 0u);
    EXPECT_EQ(volumes.nProbes, 2);
}

// A plan probes nothing: it pairs as the type of the destination's file system tells.
TEST_F(DestRunTest, APlanGoesByTheFileSystemsTypeAndARunByItsProbe) {
    volumes.traits.bFoldCase = true;
    WriteFile(dir / "src/README.txt", "upper", kBase);
    WriteFile(dir / "dst/readme.txt", "upper", kBase);
    AddCondition();
    ASSERT_EQ(Run(RUN_MODE_PLAN), 0u);
    EXPECT_EQ(volumes.nProbes, 0);
    EXPECT_EQ(volumes.nGuesses, 1);
    const CFolderTree& source = *state.lists.listRunSource[0];
    EXPECT_TRUE(source.listEntry[0].nFlags & FE_SAME) << Log();
    EXPECT_EQ(state.lists.listRunDest[0]->nSyncCount, 0);

    ASSERT_EQ(Run(RUN_MODE_PLANNED), 0u);
    EXPECT_EQ(volumes.nProbes, 0) << "a planned run marks nothing";
    EXPECT_EQ(List(dir / "dst"), std::set<std::string>{"README.txt"});

    NextRun();
    ASSERT_EQ(Run(), 0u);
    EXPECT_EQ(volumes.nProbes, 1);
    EXPECT_EQ(volumes.nGuesses, 1);
}

// The destination made for the probe of a run that is stopped before its copy phase goes
// again: the run made nothing it reports.
TEST_F(DestRunTest, ADestinationMadeForTheProbeGoesWhenTheRunStopsBeforeCopying) {
    WriteFile(dir / "src/a.txt", "a", kBase);
    AddCondition();
    std::string probed;
    volumes.onProbe = [&](const std::string& path) {
        probed = path;
        EXPECT_TRUE(fs::is_directory(path));
        state.Abort();
    };
    EXPECT_EQ(Run(), 1u);
    EXPECT_EQ(probed, dir / "dst");
    EXPECT_FALSE(Exists(dir / "dst"));
}

TEST_F(DestRunTest, EveryFailureCarriesItsReason) {
    TrashBase();
    CFaultFileSystem faulty;
    state.context.pFileSystem = &faulty;
    state.context.bTrushSync = 1;
    WriteFile(dir / "src/copy-fails", "c", kBase + 10);
    WriteFile(dir / "src/locked/x", "x", kBase);
    WriteFile(dir / "dst/remove-fails", "r", kBase);
    WriteFile(dir / "dst/trash-fails", "t", kBase);
    WriteFile(dir / "dst/gone/old", "o", kBase);
    faulty.plan.Fail(FsCall::CopyFileTo, EIO).Named("copy-fails");
    faulty.plan.FailRemoving("gone", EACCES);
    faulty.plan.Fail(FsCall::TrashFileAt, EIO).Named("trash-fails");
    faulty.plan.Fail(FsCall::TrashFileAt, EIO).Named("remove-fails");
    faulty.plan.FailOpening(dir / "src/locked", EACCES);
    AddCondition();
    ASSERT_EQ(Run(), 0u);

    const std::string eio = SystemErrorText(EIO);
    const std::string eacces = SystemErrorText(EACCES);
    std::map<std::string, std::string> byPath;
    std::map<std::string, std::string> codes;
    for (const RunFailure& failure : Failures()) {
        byPath[failure.strPath] = failure.strReason;
        codes[failure.strPath] = failure.strCode;
    }
    // The copy's write into the destination failed: the destination's path is named.
    EXPECT_EQ(byPath, (std::map<std::string, std::string>{
                          {dir / "src/locked", eacces},
                          {dir / "dst/remove-fails", kReasonTrashPrefix + eio},
                          {dir / "dst/trash-fails", kReasonTrashPrefix + eio},
                          {dir / "dst/gone", eacces},
                          {dir / "dst/copy-fails", eio},
                      }));
    EXPECT_EQ(codes, (std::map<std::string, std::string>{
                         {dir / "src/locked", "EACCES"},
                         {dir / "dst/remove-fails", "EIO"},
                         {dir / "dst/trash-fails", "EIO"},
                         {dir / "dst/gone", "EACCES"},
                         {dir / "dst/copy-fails", "EIO"},
                     }));
    EXPECT_EQ(state.nErrorCount, static_cast<int>(byPath.size()));

    // The log keeps its texts; the reasons stand beside the failed items.
    std::map<std::string, std::string> reasons;
    std::map<std::string, std::string> lines; // the reason lines, naming the path that failed
    std::function<void(const std::vector<LogNode>&)> walk = [&](const auto& nodes) {
        for (const LogNode& node : nodes) {
            if (!node.Reason().empty()) {
                reasons[node.strText] = node.Reason();
                lines[node.strText] = ReasonLine(node);
            }
            walk(node.children);
        }
    };
    walk(BuildLogTree(state.lists, 0, false));
    EXPECT_EQ(reasons, (std::map<std::string, std::string>{
                           {"copy-fails", eio},
                           {"remove-fails", kReasonTrashPrefix + eio},
                           {"trash-fails", kReasonTrashPrefix + eio},
                           {"/gone (*)", eacces},
                           {dir / "src/locked", eacces},
                       }));
    EXPECT_EQ(lines,
              (std::map<std::string, std::string>{
                  {"copy-fails", (dir / "dst/copy-fails") + ": " + eio},
                  {"remove-fails", (dir / "dst/remove-fails") + ": " + kReasonTrashPrefix + eio},
                  {"trash-fails", (dir / "dst/trash-fails") + ": " + kReasonTrashPrefix + eio},
                  {"/gone (*)", (dir / "dst/gone") + ": " + eacces},
                  {dir / "src/locked", (dir / "src/locked") + ": " + eacces},
              }));
}

TEST_F(DestRunTest, RemovalsDeclinedAtTheQuestionSaySo) {
    WriteFile(dir / "src/keep", "k", kBase);
    WriteFile(dir / "dst/keep", "k", kBase);
    WriteFile(dir / "dst/extra1", "e", kBase);
    WriteFile(dir / "dst/extra2", "e", kBase);
    state.bRunSyncWarn = 1;
    channel.nAskReply = IDNO;
    AddCondition();
    ASSERT_EQ(Run(), 0u);
    const std::vector<RunFailure> failures = Failures();
    ASSERT_EQ(failures.size(), 2u);
    for (const RunFailure& failure : failures) {
        EXPECT_EQ(failure.strReason, kReasonSyncDeclined);
    }
}

TEST_F(DestRunTest, AFolderThatCannotBeMadeSaysWhy) {
    WriteFile(dir / "src/sub/a", "a", kBase);
    WriteFile(dir / "dst/sub", "a file where the folder belongs", kBase);
    WriteFile(dir / "blocked", "a file where the root belongs", kBase);
    AddCondition(false);
    BackupCondition& root = AddCondition(false);
    root.strTo = dir / "blocked/dst";
    ASSERT_EQ(Run(), 0u);
    const std::vector<RunFailure> failures = Failures();
    ASSERT_EQ(failures.size(), 2u);
    // A file of the destination stands where the folder belongs: the destination's path fails.
    EXPECT_EQ(failures[0].strPath, dir / "dst/sub");
    EXPECT_EQ(failures[0].strSource, dir / "src/sub");
    EXPECT_EQ(failures[0].strDest, dir / "dst/sub");
    EXPECT_EQ(failures[0].eSide, FailSide::Dest);
    EXPECT_EQ(failures[0].strCode, "ENOTDIR");
    EXPECT_EQ(failures[0].strReason, SystemErrorText(ENOTDIR));
    EXPECT_EQ(failures[1].strPath, dir / "blocked/dst");
    EXPECT_EQ(failures[1].strSource, dir / "src");
    EXPECT_EQ(failures[1].strReason, SystemErrorText(ENOTDIR));
    const std::vector<LogNode> tree = BuildLogTree(state.lists, 0, false);
    ASSERT_EQ(tree.size(), 2u);
    // 条件 > バックアップエラーファイル > src > /sub (*): the log's reason line names dst/sub.
    const LogNode& subFailure = tree[0].children.back().children.at(0).children.at(0);
    EXPECT_EQ(subFailure.strText, "/sub (*)");
    EXPECT_EQ(ReasonLine(subFailure), (dir / "dst/sub") + ": " + SystemErrorText(ENOTDIR));
    const LogNode& folderFailure = tree[1].children.at(0);
    EXPECT_EQ(folderFailure.strText, "フォルダを作成する事ができませんでした");
    EXPECT_EQ(folderFailure.Reason(), SystemErrorText(ENOTDIR));
    EXPECT_EQ(folderFailure.FailedPath(), dir / "blocked/dst");
}

// What a FAT drive keeps, as its type tells: case folded for A to Z, 2-second times, FAT's
// names refused, no symbolic links.
DestTraits FatTraits() {
    DestTraits traits;
    traits.bFoldCase = true;
    traits.bFoldAsciiOnly = true;
    traits.nTimeStep = 2 * kSecond;
    traits.bFatNames = true;
    traits.bNoSymlinks = true;
    return traits;
}

std::string In(const std::string& folder, const std::string& name) {
    return folder + "/" + name;
}

// Source names with every character FAT refuses, and names that already hold what they are
// stored as, with the names the drive gets.
const std::vector<std::pair<std::string, std::string>> kStoredNames = {
    {"a:b", "a\uFF1Ab"},
    {"q\"*?<>|\\x", "q\uFF02\uFF0A\uFF1F\uFF1C\uFF1E\uFF5C\uFF3Cx"},
    {"dot.", "dot\uFF0E"},
    {"space ", "space\u2420"},
    {"wide\uFF1Ax", "wide\u201B\uFF1Ax"},
    {"plain.txt", "plain.txt"},
};

// The destination (a folder on this disk, taken for a FAT drive) gets the stored names; the
// next run pairs them with the source's and does nothing; a restore from it gives every name
// back as it was, and a restore again does nothing.
TEST_F(DestRunTest, FatNamesAreStoredEncodedPairedAsTheOriginalsAndRestoredAsTheyWere) {
    volumes.traits = FatTraits();
    for (const auto& [name, stored] : kStoredNames) {
        WriteFile(In(dir / "src", name), "data of " + name, kBase);
        WriteFile(In(dir / "src/sub:folder", name), "inner " + name, kBase);
    }
    // Left from an earlier backup, under the name "gone:x" takes there: synchronised away.
    WriteFile(dir / "dst/gone\uFF1Ax", "old", kBase);
    AddCondition();
    ASSERT_EQ(Run(), 0u);
    EXPECT_EQ(state.nErrorCount, 0) << Log();
    std::set<std::string> expected{"sub\uFF1Afolder"};
    for (const auto& [name, stored] : kStoredNames) {
        expected.insert(stored);
        EXPECT_EQ(ReadFile(In(dir / "dst", stored)), "data of " + name) << name;
        EXPECT_EQ(ReadFile(In(dir / "dst/sub\uFF1Afolder", stored)), "inner " + name) << name;
    }
    EXPECT_EQ(List(dir / "dst"), expected);
    // The log lists the source's names, and the removal under the name the drive holds.
    EXPECT_NE(Log().find("    a:b\n"), std::string::npos) << Log();
    EXPECT_NE(Log().find("      gone\uFF1Ax\n"), std::string::npos) << Log();

    NextRun();
    ASSERT_EQ(Run(), 0u);
    EXPECT_EQ(state.nErrorCount, 0) << Log();
    EXPECT_EQ(state.lists.listRunSource[0]->nWork, 0) << Log();
    EXPECT_EQ(state.lists.listRunDest[0]->nWork, 0) << Log();
    EXPECT_EQ(List(dir / "dst"), expected);

    // The restore: the drive is the source now, the destination a Linux folder.
    FreeRunLists(state.lists);
    state.mapDestTraits.clear();
    volumes.traits = DestTraits{};
    volumes.fatFolders = {dir / "dst"};
    BackupCondition restore;
    restore.strName = "restore";
    restore.strFrom = dir / "dst";
    restore.strTo = dir / "restored";
    restore.bSubFolder = 1;
    restore.bSync = 1;
    state.lists.Add(restore);
    ASSERT_EQ(Run(), 0u);
    EXPECT_EQ(state.nErrorCount, 0) << Log();
    std::set<std::string> original{"sub:folder"};
    for (const auto& [name, stored] : kStoredNames) {
        original.insert(name);
        EXPECT_EQ(ReadFile(In(dir / "restored", name)), "data of " + name) << name;
        EXPECT_EQ(ReadFile(In(dir / "restored/sub:folder", name)), "inner " + name) << name;
    }
    EXPECT_EQ(List(dir / "restored"), original);
    NextRun();
    ASSERT_EQ(Run(), 0u);
    EXPECT_EQ(state.lists.listRunSource[0]->nWork, 0) << Log();
    EXPECT_EQ(state.lists.listRunDest[0]->nWork, 0) << Log();
}

// A failure names the path the drive refused, under the name it would have had there.
TEST_F(DestRunTest, AFailureOnTheDriveNamesItsStoredName) {
    volumes.traits = FatTraits();
    CFaultFileSystem faulty;
    faulty.plan.Fail(FsCall::CopyFileTo, EIO).Named("e\uFF1Arr");
    state.context.pFileSystem = &faulty;
    WriteFile(dir / "src/e:rr", "x", kBase);
    AddCondition(false);
    ASSERT_EQ(Run(), 0u);
    state.context.pFileSystem = nullptr;
    const std::vector<RunFailure> failures = Failures();
    ASSERT_EQ(failures.size(), 1u) << Log();
    EXPECT_EQ(failures[0].strPath, dir / "dst/e\uFF1Arr");
    EXPECT_EQ(failures[0].strSource, dir / "src/e:rr");
}

// Names that one destination name stands for: letter case on the drive, or two names of a
// drive that read back as one (written there by hand in their stored form). The first one is
// copied, the other fails with its own reason.
TEST_F(DestRunTest, TwoNamesTheDestinationStoresAsOneFailWithTheirReason) {
    volumes.traits = FatTraits();
    WriteFile(dir / "src/A:B", "upper", kBase);
    WriteFile(dir / "src/a:b", "lower", kBase);
    AddCondition(false);
    ASSERT_EQ(Run(), 0u);
    ASSERT_EQ(Failures().size(), 1u) << Log();
    EXPECT_EQ(Failures()[0].strCode, kCodeNameTaken);
    EXPECT_EQ(List(dir / "dst").size(), 1u);

    FreeRunLists(state.lists);
    state.mapDestTraits.clear();
    volumes.traits = DestTraits{};
    volumes.fatFolders = {dir / "stick"};
    WriteFile(dir / "stick/\u201Ba", "one", kBase);
    WriteFile(dir / "stick/\u201B\u201Ba", "two", kBase);
    BackupCondition restore;
    restore.strName = "restore";
    restore.strFrom = dir / "stick";
    restore.strTo = dir / "restored";
    state.lists.Add(restore);
    ASSERT_EQ(Run(), 0u);
    const std::vector<RunFailure> failures = Failures();
    ASSERT_EQ(failures.size(), 1u) << Log();
    EXPECT_EQ(failures[0].strCode, kCodeNameCollides);
    EXPECT_EQ(failures[0].eSide, FailSide::Dest);
    EXPECT_EQ(failures[0].strReason.rfind(kReasonNameCollidesPrefix, 0), 0u);
    EXPECT_EQ(List(dir / "restored"), std::set<std::string>{"\u201Ba"});
}

// A plan guesses the names from the drive's type, and the run it plans writes them so.
TEST_F(DestRunTest, APlannedRunWritesThePlansStoredNames) {
    volumes.traits = FatTraits();
    WriteFile(dir / "src/a:b", "a", kBase);
    AddCondition();
    ASSERT_EQ(Run(RUN_MODE_PLAN), 0u);
    EXPECT_FALSE(Exists(dir / "dst"));
    ASSERT_EQ(Run(RUN_MODE_PLANNED), 0u);
    EXPECT_EQ(state.nErrorCount, 0) << Log();
    EXPECT_EQ(List(dir / "dst"), std::set<std::string>{"a\uFF1Ab"});
}

// A case-blind driver as fusefat is: a folder it renames keeps none of its entries (they are
// lost on the drive). Told so (lose), it also loses what it writes or renames into place under
// chosen names, while the call reports success.
class CaseRenameTest : public DestRunTest, public ::testing::WithParamInterface<int> {
protected:
    CFaultFileSystem driver;
    std::set<std::string> lose; // names whose copy or rename is lost, folders too

    void SetUp() override {
        DestRunTest::SetUp();
        volumes.traits.bFoldCase = true;
        driver.plan.After(FsCall::RenameAt, [this](const FsCallSite& site, const FsResult& result) {
            const fs::path renamed =
                fs::path("/proc/self/fd") / std::to_string(site.folder.Get()) / site.to;
            std::error_code ec;
            if (result && GetPosixFileSystem().StatAt(site.folder, site.to).ValueOr({}).type ==
                              FsType::Folder) {
                for (const auto& item : fs::directory_iterator(renamed, ec)) {
                    fs::remove_all(item.path(), ec);
                }
            }
            if (result && lose.count(site.to)) {
                fs::remove_all(renamed, ec);
            }
        });
        driver.plan.After(FsCall::CopyFileTo,
                          [this](const FsCallSite& site, const FsResult& result) {
                              if (result && lose.count(site.name)) {
                                  GetPosixFileSystem().RemoveFileAt(site.folder, site.name);
                              }
                          });
        state.context.pFileSystem = &driver;
        state.nThreads = GetParam();
    }
    void TearDown() override { state.context.pFileSystem = nullptr; }
};

TEST_P(CaseRenameTest, AFolderRenamedForCaseIsReadAgainSoThatOneRunConverges) {
    WriteFile(dir / "src/Dir/one", "one", kBase);
    WriteFile(dir / "src/Dir/Inner.txt", "inner", kBase);
    WriteFile(dir / "src/Dir/deep/three", "three", kBase);
    WriteFile(dir / "src/File.txt", "file", kBase);
    WriteFile(dir / "dst/dir/one", "one", kBase);
    WriteFile(dir / "dst/dir/inner.txt", "inner", kBase);
    WriteFile(dir / "dst/dir/deep/three", "three", kBase);
    WriteFile(dir / "dst/file.txt", "file", kBase);
    AddCondition();
    ASSERT_EQ(Run(), 0u);
    EXPECT_EQ(state.nErrorCount, 0) << Log();
    // The renamed folder lost its entries: they are copied again, with the source's spelling.
    EXPECT_EQ(List(dir / "dst"), (std::set<std::string>{"Dir", "File.txt"}));
    EXPECT_EQ(List(dir / "dst/Dir"), (std::set<std::string>{"Inner.txt", "deep", "one"}));
    EXPECT_EQ(ReadFile(dir / "dst/Dir/one"), "one");
    EXPECT_EQ(ReadFile(dir / "dst/Dir/Inner.txt"), "inner");
    EXPECT_EQ(ReadFile(dir / "dst/Dir/deep/three"), "three");
    EXPECT_EQ(ReadFile(dir / "dst/File.txt"), "file");

    // The next run has nothing to do.
    NextRun();
    const int nCopies = driver.Calls(FsCall::CopyFileTo);
    const int nRenames = driver.Calls(FsCall::RenameAt);
    ASSERT_EQ(Run(), 0u);
    EXPECT_EQ(state.nErrorCount, 0) << Log();
    EXPECT_EQ(driver.Calls(FsCall::CopyFileTo), nCopies) << Log();
    EXPECT_EQ(driver.Calls(FsCall::RenameAt), nRenames);
}

TEST_P(CaseRenameTest, AFileTheDriveLosesAfterACaseChangeIsNeverReportedDone) {
    WriteFile(dir / "src/Dir/new.txt", "new", kBase);
    WriteFile(dir / "src/Dir/kept", "kept", kBase);
    WriteFile(dir / "src/Name.txt", "name", kBase);
    WriteFile(dir / "dst/dir/kept", "kept", kBase);
    WriteFile(dir / "dst/name.txt", "name", kBase);
    // A folder lost with its rename is made again and filled: nothing is missing then.
    WriteFile(dir / "src/Gone/inside", "inside", kBase);
    WriteFile(dir / "dst/gone/inside", "inside", kBase);
    lose = {"new.txt", "Name.txt", "Gone"};
    AddCondition();
    ASSERT_EQ(Run(), 0u);
    EXPECT_EQ(state.nErrorCount, 2) << Log();
    std::map<std::string, std::string> reasons;
    for (const RunFailure& failure : Failures()) {
        reasons[GetFileName(failure.strPath)] = failure.strReason;
    }
    EXPECT_EQ(reasons, (std::map<std::string, std::string>{{"new.txt", kReasonNotThere},
                                                           {"Name.txt", kReasonNotThere}}));
    const FileEntry* lost =
        Entry(*Entry(*state.lists.listRunSource[0], "Dir")->pSubTree, "new.txt");
    ASSERT_NE(lost, nullptr);
    EXPECT_EQ(lost->nFlags & (FE_COPIED | FE_COPY_FAILED),
              static_cast<std::uint32_t>(FE_COPY_FAILED));
    EXPECT_EQ(ReadFile(dir / "dst/Dir/kept"), "kept");
    EXPECT_EQ(ReadFile(dir / "dst/Gone/inside"), "inside");
}

INSTANTIATE_TEST_SUITE_P(Threads, CaseRenameTest, ::testing::Values(1, 4),
                         [](const auto& param) { return std::to_string(param.param) + "Threads"; });

} // namespace
