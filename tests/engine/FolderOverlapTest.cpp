// Whether a condition's two folders overlap, decided through a whole run: a refused condition
// touches nothing, one that does not overlap runs. The paths name folders in every way that
// hides one folder behind another spelling: symlinks, "..", bind mounts and drives that fold
// letter case.

#include "../support/MountedTarget.h"
#include "EngineTestUtil.h"

#include "engine/LogTree.h"
#include "engine/Worker.h"
#include "platform/MessageIds.h"

#include <cstring>
#include <sys/mount.h>

using namespace testutil;

namespace {

// Every path below root with a file's contents ("/" for a folder).
std::map<std::string, std::string> Contents(const std::string& root) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string path = fs::relative(it->path(), root).string();
        out[path] = it->is_directory() ? "/" : ReadFile(it->path());
    }
    return out;
}

struct Case {
    std::string from;
    std::string to;
    bool bOverlap;
};

class FolderOverlapTest : public ::testing::Test {
protected:
    RunState state;
    RecordingChannel channel;

    // Runs cases as synchronising conditions, the kind that would remove the source. kept
    // is the tree that every refused case must leave as it was.
    void RunCases(const std::vector<Case>& cases, const std::string& kept) {
        const std::map<std::string, std::string> before = Contents(kept);
        ASSERT_FALSE(before.empty());
        for (const Case& tc : cases) {
            SCOPED_TRACE(tc.from + " -> " + tc.to);
            FreeRunLists(state.lists);
            BackupCondition c;
            c.strName = "重なり";
            c.strFrom = tc.from;
            c.strTo = tc.to;
            c.bSync = 1;
            c.bSubFolder = 1;
            state.lists.Add(c);
            state.nRunMode = RUN_MODE_NORMAL;
            state.Start();
            channel.messages.clear();
            ASSERT_EQ(BackupThreadProc(state, channel), 0u);
            if (!tc.bOverlap) {
                EXPECT_EQ(state.nErrorCount, 0);
                EXPECT_EQ(channel.Count(WM_RUN_NOTIFY, RUN_END), 1);
                EXPECT_EQ(Contents(tc.to), Contents(tc.from));
                continue;
            }
            EXPECT_EQ(state.nErrorCount, 1);
            EXPECT_EQ(Contents(kept), before);
            EXPECT_EQ(channel.Count(WM_RUN_PROCESS, RUN_PHASE_SYNC), 0);
            EXPECT_EQ(channel.Count(WM_RUN_PROCESS, RUN_PHASE_UPDATE), 0);
            EXPECT_EQ(channel.Count(WM_RUN_NOTIFY, RUN_END), 0); // refused: not stamped
            const std::string log = FormatLogTree(BuildLogTree(state.lists, 0, false));
            EXPECT_NE(
                log.find("重なり - エラー: 1\n  バックアップ元とバックアップ先が重なっています\n"),
                std::string::npos)
                << log;
        }
    }
};

} // namespace

TEST_F(FolderOverlapTest, SymlinksDotsAndMissingFoldersHideNothing) {
    TempDir dir;
    WriteFile(dir / "a/src/file", "precious");
    WriteFile(dir / "a/src/sub/deeper", "precious too");
    fs::create_directory_symlink(dir / "a", dir / "alias");
    fs::create_directory_symlink(dir / "a/src", dir / "srclink");
    // This file system tells letter case apart: "Data" and "data" are two folders.
    WriteFile(dir / "Data/src/x", "x");
    WriteFile(dir / "data/y", "y");
    RunCases(
        {
            {dir / "a/src", dir / "alias", true},        // destination: the parent, linked
            {dir / "alias/src", dir / "a", true},        // source through a linked parent
            {dir / "srclink", dir / "a", true},          // source itself a link
            {dir / "a", dir / "alias/src/backup", true}, // destination inside, not yet made
            {dir / "alias", dir / "srclink/new/deeper", true},
            {dir / "a/src", dir / "a/x/../src/sub", true},     // destination inside, through ".."
            {dir / "a/src", dir / "a/none/../../a", true},     // ".." below a missing name
            {dir / "a/src", dir / "srclink", true},            // the same folder
            {dir / "a/none", dir / "alias/none/backup", true}, // neither made yet
            {dir / "a/src", dir / "a/backup", false},          // beside it, not yet made
            {dir / "a/src", dir / "alias/srcbackup", false},   // a longer name is another folder
        },
        dir / "a/src");
    RunCases({{dir / "Data/src", dir / "data", false}, {dir / "Data/src", dir / "DATA", false}},
             dir / "Data/src");
}

TEST_F(FolderOverlapTest, BindMountsHideNothing) {
    TempDir dir;
    WriteFile(dir / "a/src/file", "precious");
    fs::create_directories(dir / "bind");
    fs::create_directories(dir / "c");
    if (::mount((dir / "a").c_str(), (dir / "bind").c_str(), nullptr, MS_BIND, nullptr) != 0) {
        GTEST_SKIP() << "no bind mount here: " << std::strerror(errno);
    }
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{dir / "bind"};
    RunCases(
        {
            {dir / "a/src", dir / "bind", true},            // destination: the parent, bound
            {dir / "bind/src", dir / "a", true},            // source inside, bound
            {dir / "bind", dir / "a/src/backup", true},     // destination inside, not yet made
            {dir / "a", dir / "bind/src/new/deeper", true}, // ... from the other side
            {dir / "a/src", dir / "bind/src", true},        // the same folder
            {dir / "bind/src", dir / "c/backup", false},
            {dir / "bind/src", dir / "a/backup", false},
        },
        dir / "a/src");
}

// exfat-fuse and fusefat find "data" as "Data" but give each spelling an inode number of its
// own, so only the names the drive holds can tell that both are one folder.
class FolderOverlapDriveTest : public FolderOverlapTest,
                               public ::testing::WithParamInterface<mounted::Kind> {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/quillfen-overlap-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        target = std::make_unique<mounted::CMountedTarget>(GetParam(), root);
        std::string why;
        if (!target->Start(why)) {
            GTEST_SKIP() << mounted::KindName(GetParam()) << " not available here: " << why;
        }
    }
    void TearDown() override {
        const bool bClean = !target || (target->Stop(), !target->IsMounted());
        target.reset();
        if (bClean && !root.empty()) { // never walk into a drive that would not unmount
            std::error_code ignored;
            fs::remove_all(root, ignored);
        }
    }

    std::string root;
    std::unique_ptr<mounted::CMountedTarget> target;
};

TEST_P(FolderOverlapDriveTest, LetterCaseHidesNothingOnADriveThatFoldsIt) {
    const std::string drive = target->MountPoint();
    WriteFile(drive + "/Data/src/file", "precious");
    WriteFile(drive + "/Data/src/sub/deeper", "precious too");
    RunCases(
        {
            {drive + "/Data/src", drive + "/data", true},        // source inside destination
            {drive + "/data/SRC", drive + "/DATA", true},        // neither spelled as stored
            {drive + "/Data", drive + "/DATA/src/backup", true}, // destination inside source
            {drive + "/Data/src", drive + "/DATA/Src", true},    // the same folder
            {drive + "/Data/src", drive + "/data/backup", false},
            {drive + "/Data/src", drive + "/backup", false},
        },
        drive + "/Data/src");
}

INSTANTIATE_TEST_SUITE_P(Drives, FolderOverlapDriveTest,
                         ::testing::Values(mounted::Kind::ExFat, mounted::Kind::Fat32),
                         [](const auto& param) {
                             return param.param == mounted::Kind::ExFat ? "ExFat" : "Fat32";
                         });
