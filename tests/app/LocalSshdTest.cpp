// The local sshd of the SSH destination's tests, proved with the system's own ssh and sftp:
// the client's config reaches it, a bad host key or a refused key is refused, a dropped
// connection drops, and the small file system fills.

#include "../support/LocalSshd.h"
#include "../support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using localsshd::CLocalSshd;
using localsshd::HostEntry;

class LocalSshdTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"ssh", "sftp"}) {
            if (!HasProgram(tool)) {
                GTEST_SKIP() << tool << " not installed (openssh-client)";
            }
        }
        sshd = std::make_unique<CLocalSshd>(temp.Path());
        std::string why;
        if (!sshd->Start(why)) {
            GTEST_SKIP() << "no local sshd here: " << why;
        }
    }

    // ssh with the client's config only, as a user's ssh reads ~/.ssh/config.
    CommandResult Ssh(const std::vector<std::string>& command) const {
        std::vector<std::string> argv = {"ssh", "-F", sshd->ConfigFile(), localsshd::kHostAlias};
        argv.insert(argv.end(), command.begin(), command.end());
        return RunCommand(argv, temp / "ssh.txt", sshd->ClientEnvironment());
    }

    // sftp running the commands of batch (one a line).
    CommandResult Sftp(const std::string& batch) const {
        TempFolder::WriteText(temp / "batch.txt", batch);
        return RunCommand(
            {"sftp", "-F", sshd->ConfigFile(), "-b", temp / "batch.txt", localsshd::kHostAlias},
            temp / "sftp.txt", sshd->ClientEnvironment());
    }

    TempFolder temp;
    std::unique_ptr<CLocalSshd> sshd;
};

TEST_F(LocalSshdTest, TheClientsConfigReachesTheServerAndSftpWritesIntoItsFolder) {
    const CommandResult login = Ssh({"echo", "in"});
    ASSERT_EQ(login.nExit, 0) << login.strOutput << sshd->Log();
    EXPECT_EQ(login.strOutput, "in\n");

    TempFolder::WriteText(temp / "local.txt", "over sftp");
    const std::string folder = sshd->ServerFolder();
    const CommandResult put = Sftp("put " + temp / "local.txt" + " " + folder + "/part\n" +
                                   "rename " + folder + "/part " + folder + "/done.txt\n");
    ASSERT_EQ(put.nExit, 0) << put.strOutput;
    EXPECT_EQ(TempFolder::ReadText(folder + "/done.txt"), "over sftp");
    EXPECT_FALSE(fs::exists(folder + "/part"));
    EXPECT_EQ(sshd->Url(folder), "sftp://quillfen-test" + folder);
}

// The client's known_hosts as the fixture writes it: ssh with StrictHostKeyChecking yes logs in
// only where the host's own key is there.
struct HostCase {
    HostEntry entry;
    bool bAccepted;
};

class LocalSshdHostKeyTest : public LocalSshdTest,
                             public ::testing::WithParamInterface<HostCase> {};

TEST_P(LocalSshdHostKeyTest, SshLogsInOnlyWithTheServersOwnKeyInKnownHosts) {
    std::string why;
    ASSERT_TRUE(sshd->WriteKnownHosts(GetParam().entry, why)) << why;
    const CommandResult login = Ssh({"true"});
    if (GetParam().bAccepted) {
        EXPECT_EQ(login.nExit, 0) << login.strOutput;
    } else {
        EXPECT_EQ(login.nExit, 255) << login.strOutput;
        EXPECT_NE(login.strOutput.find("Host key verification failed"), std::string::npos)
            << login.strOutput;
    }
    // The known_hosts of a case does not leak into the next: Plain again logs in.
    ASSERT_TRUE(sshd->WriteKnownHosts(HostEntry::Plain, why)) << why;
    EXPECT_EQ(Ssh({"true"}).nExit, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, LocalSshdHostKeyTest,
    ::testing::Values(HostCase{HostEntry::Plain, true}, HostCase{HostEntry::Hashed, true},
                      HostCase{HostEntry::WrongKey, false}, HostCase{HostEntry::OtherType, false},
                      HostCase{HostEntry::Missing, false}, HostCase{HostEntry::NoFile, false}),
    [](const ::testing::TestParamInfo<HostCase>& param) {
        return std::string(localsshd::HostEntryName(param.param.entry));
    });

TEST_F(LocalSshdTest, ARefusedKeyCannotLogInUntilTheServerTakesItAgain) {
    sshd->RefuseLogin();
    const CommandResult refused = Ssh({"true"});
    EXPECT_EQ(refused.nExit, 255);
    EXPECT_NE(refused.strOutput.find("Permission denied"), std::string::npos) << refused.strOutput;
    sshd->AcceptLogin();
    EXPECT_EQ(Ssh({"true"}).nExit, 0);
}

TEST_F(LocalSshdTest, WithTheKeyInTheAgentOnlyTheAgentLogsIn) {
    std::string why;
    if (!sshd->StartAgent(why)) {
        GTEST_SKIP() << why;
    }
    EXPECT_FALSE(fs::exists(sshd->ClientKey()));
    const CommandResult login = Ssh({"true"});
    EXPECT_EQ(login.nExit, 0) << login.strOutput;
    // Without the agent's socket nothing else holds the key.
    const CommandResult without = RunCommand(
        {"ssh", "-F", sshd->ConfigFile(), localsshd::kHostAlias, "true"}, temp / "ssh.txt",
        localsshd::EnvironmentWith({"SSH_AUTH_SOCK"}, {"HOME=" + sshd->Home()}));
    EXPECT_EQ(without.nExit, 255) << without.strOutput;
}

// Stop() ends the sessions with the server, as a network that goes away does; Restart() brings
// the server back where the client's config expects it.
TEST_F(LocalSshdTest, StopDropsALiveSessionAndRestartServesOnTheSamePort) {
    const std::string out = temp / "session.txt";
    std::vector<std::string> env = sshd->ClientEnvironment();
    std::vector<std::string> argv = {"ssh", "-F", sshd->ConfigFile(), localsshd::kHostAlias,
                                     "echo up; exec sleep 600"};
    std::vector<char*> cargv = CStringList(argv);
    std::vector<char*> cenv = CStringList(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t client = -1;
    ASSERT_EQ(posix_spawnp(&client, "ssh", &actions, nullptr, cargv.data(), cenv.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The session is in once the server's shell has spoken (bounded, so a broken login fails).
    for (int attempt = 0;
         attempt < 300 && TempFolder::ReadText(out).find("up") == std::string::npos; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(TempFolder::ReadText(out), "up\n");
    EXPECT_FALSE(sshd->Sessions().empty());

    const int port = sshd->Port();
    sshd->Stop();
    int status = 0;
    pid_t ended = 0;
    for (int attempt = 0; attempt < 300 && ended == 0; ++attempt) {
        ended = ::waitpid(client, &status, WNOHANG);
        if (ended == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    if (ended == 0) {
        ::kill(client, SIGKILL);
        ::waitpid(client, &status, 0);
    }
    ASSERT_EQ(ended, client) << "the session outlived its server";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << TempFolder::ReadText(out);
    EXPECT_NE(Ssh({"true"}).nExit, 0);

    std::string why;
    ASSERT_TRUE(sshd->Restart(why)) << why;
    EXPECT_EQ(sshd->Port(), port);
    const CommandResult again = Ssh({"true"});
    EXPECT_EQ(again.nExit, 0) << again.strOutput << sshd->Log();
}

// The server's small file system fills: a file larger than it does not arrive whole, while the
// rest of the server's folder takes it.
TEST_F(LocalSshdTest, TheSmallFolderFillsUpAndTheRestOfTheServerDoesNot) {
    std::string why;
    if (!sshd->MountSmallFolder(2, why)) {
        GTEST_SKIP() << why;
    }
    TempFolder::WriteText(temp / "big.bin", std::string(3 << 20, 'x'));
    const CommandResult full =
        Sftp("put " + temp / "big.bin" + " " + sshd->SmallFolder() + "/big.bin\n");
    EXPECT_NE(full.nExit, 0) << full.strOutput;
    std::error_code ec;
    EXPECT_LT(fs::file_size(sshd->SmallFolder() + "/big.bin", ec), std::uintmax_t{3} << 20);

    const CommandResult fits =
        Sftp("put " + temp / "big.bin" + " " + sshd->ServerFolder() + "/big.bin\n");
    EXPECT_EQ(fits.nExit, 0) << fits.strOutput;
    EXPECT_EQ(fs::file_size(sshd->ServerFolder() + "/big.bin"), std::uintmax_t{3} << 20);
    EXPECT_TRUE(sshd->UnmountSmallFolder());
}

} // namespace
