// Backups with the real quillfen-run to a folder on a server over SSH (sftp:// paths), against
// a real sshd on 127.0.0.1 that the test starts with keys of its own: the first copy and the
// reruns, the restore, the host key checked strictly, a refused login, a connection dropped
// mid-run and a full disk on the server's side.

#include "../support/LocalSshd.h"
#include "../support/TextFiles.h"
#include "../support/TreeSnapshot.h"
#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;
using localsshd::CLocalSshd;
using localsshd::HostEntry;

namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

void SetMtime(const fs::path& path, std::int64_t sec, long nsec) {
    const struct timespec times[2] = {{sec, nsec}, {sec, nsec}};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// The tree below root with the times of its files to the second, all SFTP carries; a
// folder's own time moves with every removal in it, on a server as here.
std::map<std::string, std::string> SnapshotTree(const fs::path& root) {
    static const std::regex fraction(R"((\d+)\.\d+ )");
    static const std::regex folderTime(R"(^(folder \d+) .*)");
    std::map<std::string, std::string> tree = treesnapshot::SnapshotTree(root.string());
    for (auto& [path, value] : tree) {
        value = std::regex_replace(value, fraction, "$1 ", std::regex_constants::format_first_only);
        value = std::regex_replace(value, folderTime, "$1");
    }
    return tree;
}

// Every name under root that a run left behind as a temporary file.
std::vector<std::string> TempNamesUnder(const fs::path& root) {
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (IsTempName(it->path().filename().string())) {
            found.push_back(it->path().string());
        }
    }
    return found;
}

class SftpDestinationTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/quillfen-sftp-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        fs::create_directories(root / "runtime");
        fs::permissions(root / "runtime", fs::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root / "no-bus").string()).c_str(), 1);
        setenv("LC_ALL", "C.UTF-8", 1);
        fs::create_directories(root / "sshd");
        server = std::make_unique<CLocalSshd>((root / "sshd").string());
        std::string why;
        if (!server->Start(why)) {
            GTEST_SKIP() << "no sshd here: " << why;
        }
        src = root / "src";
        dst = fs::path(server->ServerFolder()) / "backup";
    }

    void TearDown() override {
        server.reset();
        if (!root.empty()) {
            std::error_code ignored;
            fs::remove_all(root, ignored);
        }
    }

    // Nested folders, a file with a fraction of a second, a private file, a link and an
    // empty file.
    void MakeSourceTree() {
        WriteText(src / "top.txt", "top");
        WriteText(src / "a/b/deep.txt", std::string(3000, 'd'));
        WriteText(src / "a/one.txt", "one");
        WriteText(src / "empty", "");
        WriteText(src / "priv.txt", "private");
        fs::permissions(src / "priv.txt", fs::perms::owner_read | fs::perms::owner_write);
        SetMtime(src / "top.txt", 1614834367, 500000000);
        fs::create_symlink("top.txt", src / "link");
    }

    void WriteSettings(const std::string& from, const std::string& to, bool bSync = true) {
        std::ofstream out(root / "Quillfen.ini", std::ios::binary | std::ios::trunc);
        out << "[Option]\nbSyncWarn=0\n[Data]\nnData=1\n[Data000]\nstrName=server\nstrFrom=" << from
            << "\nstrTo=" << to << "\nbSync=" << (bSync ? 1 : 0) << "\nbSubFolder=1\n";
    }

    CommandResult RunRunner(std::vector<std::string> args) {
        std::vector<std::string> argv = {QUILLFEN_RUN_PATH, "--settings",
                                         (root / "Quillfen.ini").string(), "--yes"};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back("server");
        return RunCommand(argv, (root / "runner.txt").string(), server->ClientEnvironment());
    }

    std::string LastRun() const {
        std::ifstream in(root / "Quillfen.ini");
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("tmLast=", 0) == 0) {
                return line.substr(7);
            }
        }
        return {};
    }

    fs::path root;
    fs::path src;
    fs::path dst;
    std::unique_ptr<CLocalSshd> server;
};

TEST_F(SftpDestinationTest, ABackupToTheServerIsWholeAndRerunsCopyOnlyWhatChanged) {
    MakeSourceTree();
    WriteSettings(src, server->Url(dst.string()));
    const CommandResult first = RunRunner({});
    ASSERT_EQ(first.nExit, 0) << first.strOutput << server->Log();
    EXPECT_EQ(SnapshotTree(dst), SnapshotTree(src));
    EXPECT_EQ(fs::read_symlink(dst / "link"), "top.txt");
    EXPECT_EQ(fs::status(dst / "priv.txt").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // SFTP carries whole seconds: the copy holds the second the source's time falls in.
    struct stat st;
    ASSERT_EQ(::stat((dst / "top.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1614834367);
    EXPECT_TRUE(TempNamesUnder(dst).empty());
    EXPECT_NE(LastRun(), "");

    const CommandResult again = RunRunner({"--log"});
    EXPECT_EQ(again.nExit, 0) << again.strOutput;
    EXPECT_TRUE(Contains(again.strOutput, "同期したファイルはありません")) << again.strOutput;

    WriteText(src / "a/one.txt", "changed");
    SetMtime(src / "a/one.txt", 1800000000, 0);
    fs::remove(src / "a/b/deep.txt");
    WriteText(src / "new/file.txt", "new");
    const CommandResult changed = RunRunner({});
    ASSERT_EQ(changed.nExit, 0) << changed.strOutput;
    EXPECT_EQ(SnapshotTree(dst), SnapshotTree(src));
    EXPECT_TRUE(TempNamesUnder(dst).empty());

    const CommandResult settled = RunRunner({"--log"});
    EXPECT_TRUE(Contains(settled.strOutput, "同期したファイルはありません")) << settled.strOutput;
}

TEST_F(SftpDestinationTest, ARestoreFromTheServerBringsTheTreeBack) {
    MakeSourceTree();
    WriteSettings(src, server->Url(dst.string()));
    ASSERT_EQ(RunRunner({}).nExit, 0);
    const auto backedUp = SnapshotTree(src);
    fs::remove_all(src);
    fs::create_directories(src);
    const CommandResult restore = RunRunner({"--restore"});
    ASSERT_EQ(restore.nExit, 0) << restore.strOutput;
    EXPECT_EQ(SnapshotTree(src), backedUp);
    EXPECT_EQ(fs::read_symlink(src / "link"), "top.txt");
    struct stat st;
    ASSERT_EQ(::stat((src / "top.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1614834367);
    EXPECT_TRUE(TempNamesUnder(src).empty());
}

TEST_F(SftpDestinationTest, TheServersAddressMayBeWrittenOutInFull) {
    MakeSourceTree();
    WriteSettings(src, server->DirectUrl(dst.string()));
    const CommandResult run = RunRunner({});
    ASSERT_EQ(run.nExit, 0) << run.strOutput;
    EXPECT_EQ(SnapshotTree(dst), SnapshotTree(src));
}

// The server's key is checked against known_hosts and never taken on trust: a run to a server
// whose key is not the one recorded writes nothing there and says why.
TEST_F(SftpDestinationTest, OnlyTheServersRecordedKeyLetsARunIn) {
    MakeSourceTree();
    WriteSettings(src, server->Url(dst.string()));
    const struct {
        HostEntry entry;
        bool bRuns;
        const char* pszReason;
    } cases[] = {
        {HostEntry::Plain, true, ""},
        {HostEntry::Hashed, true, ""},
        {HostEntry::WrongKey, false, "known_hosts の記録と違います"},
        {HostEntry::OtherType, false, "known_hosts"},
        {HostEntry::Missing, false, "known_hosts にありません"},
        {HostEntry::NoFile, false, "known_hosts にありません"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(localsshd::HostEntryName(c.entry));
        std::error_code ignored;
        fs::remove_all(dst, ignored);
        std::string why;
        ASSERT_TRUE(server->WriteKnownHosts(c.entry, why)) << why;
        const CommandResult run = RunRunner({});
        if (c.bRuns) {
            EXPECT_EQ(run.nExit, 0) << run.strOutput;
            EXPECT_TRUE(fs::exists(dst / "top.txt"));
        } else {
            EXPECT_NE(run.nExit, 0) << run.strOutput;
            EXPECT_TRUE(Contains(run.strOutput, c.pszReason)) << run.strOutput;
            EXPECT_FALSE(fs::exists(dst));
        }
    }
}

TEST_F(SftpDestinationTest, ARefusedLoginIsAnErrorWithItsReason) {
    MakeSourceTree();
    WriteSettings(src, server->Url(dst.string()));
    server->RefuseLogin();
    const CommandResult run = RunRunner({});
    EXPECT_NE(run.nExit, 0);
    EXPECT_TRUE(Contains(run.strOutput, "サーバーにログインできません")) << run.strOutput;
    EXPECT_FALSE(fs::exists(dst));
}

TEST_F(SftpDestinationTest, AMalformedServerPathIsRefusedAndNothingIsWrittenHere) {
    MakeSourceTree();
    const fs::path cwd = fs::current_path();
    fs::create_directories(root / "cwd");
    fs::current_path(root / "cwd");
    for (const std::string to : {"sftp://", "sftp://host:port/x", "sftp://-oProxyCommand=x/y",
                                 "sftp:relative", "sftp://@host/x"}) {
        SCOPED_TRACE(to);
        WriteSettings(src, to);
        const CommandResult run = RunRunner({});
        EXPECT_NE(run.nExit, 0) << run.strOutput;
        EXPECT_TRUE(Contains(run.strOutput, "sftp:// のパスの形が正しくありません"))
            << run.strOutput;
        EXPECT_TRUE(fs::is_empty(root / "cwd"));
    }
    fs::current_path(cwd);
}

// A server that is this machine (the same /etc/machine-id) shows its folders under their own
// paths: a destination there that holds the source or lies inside it is the overlap it would
// be as a local path.
TEST_F(SftpDestinationTest, AServerFolderThatIsTheSourceUnderAnotherNameIsRefused) {
    MakeSourceTree();
    const auto before = SnapshotTree(src);
    for (const fs::path& to : {src, src.parent_path(), src / "a" / "inside"}) {
        SCOPED_TRACE(to.string());
        WriteSettings(src, server->Url(to.string()));
        const CommandResult run = RunRunner({});
        EXPECT_NE(run.nExit, 0) << run.strOutput;
        EXPECT_EQ(SnapshotTree(src), before);
    }
}

// The connection drops mid-run: the run fails with the reason, claims nothing, leaves no
// temporary file for long, and the next run over the restored connection converges.
TEST_F(SftpDestinationTest, ADroppedConnectionFailsTheRunAndTheRerunConverges) {
    for (int i = 0; i < 400; ++i) {
        WriteText(src / ("d" + std::to_string(i % 20)) / ("f" + std::to_string(i)),
                  std::string(20000 + i, 'x'));
    }
    WriteSettings(src, server->Url(dst.string()));
    const std::string before = LastRun();
    CommandResult run;
    std::thread runner([&] { run = RunRunner({}); });
    // Dropped once the copy is under way.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code ec;
        std::size_t files = 0;
        for (auto it = fs::recursive_directory_iterator(dst, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            files += it->is_regular_file() ? 1 : 0;
        }
        if (files >= 20) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    server->DropSessions();
    runner.join();
    if (run.nExit == 0) {
        GTEST_SKIP() << "the run ended before the connection was dropped";
    }
    EXPECT_TRUE(Contains(run.strOutput, "サーバーとの接続が切れました")) << run.strOutput;
    EXPECT_EQ(LastRun(), before);

    const CommandResult rerun = RunRunner({});
    ASSERT_EQ(rerun.nExit, 0) << rerun.strOutput;
    EXPECT_EQ(SnapshotTree(dst), SnapshotTree(src));
    EXPECT_TRUE(TempNamesUnder(dst).empty());
}

// The server's disk fills up: the files that did not fit fail with the full disk as their
// reason, no half-written copy is left under a name, and what fitted is whole.
TEST_F(SftpDestinationTest, AFullDiskOnTheServerFailsTheFilesThatDoNotFit) {
    std::string why;
    if (!server->MountSmallFolder(2, why)) {
        GTEST_SKIP() << why;
    }
    for (int i = 0; i < 8; ++i) {
        WriteText(src / ("big" + std::to_string(i)),
                  std::string(600000, static_cast<char>('a' + i)));
    }
    const fs::path small = fs::path(server->SmallFolder()) / "backup";
    WriteSettings(src, server->Url(small.string()));
    const CommandResult run = RunRunner({});
    EXPECT_NE(run.nExit, 0) << run.strOutput;
    EXPECT_TRUE(Contains(run.strOutput, "No space left on device")) << run.strOutput;
    EXPECT_TRUE(TempNamesUnder(small).empty());
    std::size_t whole = 0;
    for (const auto& entry : fs::directory_iterator(small)) {
        EXPECT_EQ(ReadText(entry.path()), ReadText(src / entry.path().filename())) << entry.path();
        ++whole;
    }
    EXPECT_GE(whole, 1u);
    EXPECT_LT(whole, 8u);
}

} // namespace
