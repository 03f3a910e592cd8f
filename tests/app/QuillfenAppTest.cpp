// Starts the real window program, copied into a temporary folder so that its settings file
// and lock stay there.

#ifdef QUILLFEN_PATH

#include "../support/Sanitizers.h"
#include "../support/TempFolder.h"
#include "platform/InstanceLock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

class QuillfenAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(temp.Path().empty());
        folder = temp.Path();
        runtime = folder / "run";
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        program = folder / "quillfen";
        fs::copy_file(QUILLFEN_PATH, program);
    }
    void TearDown() override {
        for (pid_t pid : started) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    // runtimeDir: the session's runtime folder; empty for this test's own. prefix: a command
    // the program is started through (prlimit).
    pid_t Start(const fs::path& runtimeDir = {}, std::vector<std::string> prefix = {}) {
        std::vector<std::string> env{"QT_QPA_PLATFORM=offscreen",
                                     "XDG_RUNTIME_DIR=" +
                                         (runtimeDir.empty() ? runtime : runtimeDir).string(),
                                     "HOME=" + folder.string(), "PATH=/usr/bin:/bin"};
        std::vector<char*> envp;
        for (std::string& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        prefix.push_back(program.string());
        std::vector<char*> argv;
        for (std::string& arg : prefix) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        const std::string path = prefix.front();
        pid_t pid = 0;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(rc, 0);
        started.push_back(pid);
        return pid;
    }

    // The exit status within the time, or -1 while it still runs.
    static int WaitExit(pid_t pid, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

    std::string LockText() const {
        std::ifstream in(runtime / CInstanceLock::LOCK_FILE_NAME);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    bool WaitForWindowLock(std::chrono::milliseconds limit) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (LockText().rfind("window ", 0) == 0) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    TempFolder temp;
    fs::path folder;
    fs::path runtime;
    fs::path program;
    std::vector<pid_t> started;
};

} // namespace

TEST_F(QuillfenAppTest, ASecondStartEndsAtOnceAndTheFirstStays) {
    const pid_t first = Start();
    ASSERT_TRUE(WaitForWindowLock(std::chrono::seconds(20)));
    const pid_t second = Start();
    EXPECT_EQ(WaitExit(second, std::chrono::seconds(20)), 0);
    EXPECT_EQ(WaitExit(first, std::chrono::milliseconds(200)), -1) << "the first copy runs on";
    EXPECT_NE(LockText().find(std::to_string(first)), std::string::npos);
}

TEST_F(QuillfenAppTest, AWindowOfAnotherSessionOnTheSameSettingsEndsAtOnce) {
    // Another runtime folder (another login, ssh, sudo -E): the session locks do not meet,
    // the lock beside the settings file does.
    const pid_t first = Start();
    ASSERT_TRUE(WaitForWindowLock(std::chrono::seconds(20)));
    const fs::path otherRuntime = folder / "run2";
    fs::create_directories(otherRuntime);
    fs::permissions(otherRuntime, fs::perms::owner_all);
    const pid_t second = Start(otherRuntime);
    EXPECT_EQ(WaitExit(second, std::chrono::seconds(20)), 0);
    EXPECT_EQ(WaitExit(first, std::chrono::milliseconds(200)), -1) << "the first copy runs on";
}

TEST_F(QuillfenAppTest, ARunInProgressIsShownInsteadOfVanishing) {
    // The runner holds the lock beside the settings file, in whatever environment it runs.
    const fs::path config = folder / ".config" / "quillfen";
    fs::create_directories(config);
    CInstanceLock runner(CInstanceLock::GetSettingsLockPath((config / "Quillfen.ini").string()));
    ASSERT_TRUE(runner.Acquire(CInstanceLock::Kind::Runner));
    const pid_t window = Start();
    // It waits for the user to read its message; a second window would have ended at once.
    EXPECT_EQ(WaitExit(window, std::chrono::milliseconds(1500)), -1);
    EXPECT_FALSE(fs::exists(config / "Quillfen.ini")) << "no window, nothing saved";
}

#ifdef QUILLFEN_RUN_PATH
// A scheduled run beside an open, idle window: it ran only after the window had closed (or
// gave up with exit code 4), and the window's save then wrote its old stamps over the run's.
TEST_F(QuillfenAppTest, AScheduledRunGoesAheadBesideAnIdleWindowWhichKeepsItsStamp) {
    const fs::path config = folder / ".config" / "quillfen";
    const fs::path settings = config / "Quillfen.ini";
    fs::create_directories(config);
    fs::create_directories(folder / "src");
    std::ofstream(folder / "src" / "a.txt") << "alpha";
    std::ofstream(settings) << "[Data]\nnData=1\n[Data000]\nstrName=夜間\ntmLast=0\nstrFrom="
                            << (folder / "src").string() << "\nstrTo=" << (folder / "dst").string()
                            << "\nbSubFolder=1\n";
    const pid_t window = Start();
    // Past its start, where a run going on would have been reported instead.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string lockText;
    while (lockText != "window " + std::to_string(window) + "\n" &&
           std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::ifstream in(config / "Quillfen.ini.lock");
        lockText.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_EQ(lockText, "window " + std::to_string(window) + "\n");
    ASSERT_TRUE(fs::exists(config / "Quillfen.ini.window.lock"));

    std::vector<std::string> argv{QUILLFEN_RUN_PATH, "--settings", settings.string(), "夜間"};
    std::vector<char*> args;
    for (std::string& arg : argv) {
        args.push_back(arg.data());
    }
    args.push_back(nullptr);
    pid_t runner = 0;
    ASSERT_EQ(posix_spawn(&runner, args[0], nullptr, nullptr, args.data(), environ), 0);
    int status = 0;
    ASSERT_EQ(waitpid(runner, &status, 0), runner);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the run went ahead beside the idle window";
    EXPECT_TRUE(fs::exists(folder / "dst" / "a.txt"));

    kill(window, SIGTERM);
    EXPECT_EQ(WaitExit(window, std::chrono::seconds(20)), 0);
    std::ifstream ini(settings);
    std::ostringstream text;
    text << ini.rdbuf();
    EXPECT_EQ(text.str().find("tmLast=0\n"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("tmLast="), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("nMainRight="), std::string::npos) << "the window saved";
}
#endif

TEST_F(QuillfenAppTest, NothingIsCreatedInTheProgramFolder) {
    // The program folder is writable here, as /usr/bin is for root: that alone must not make
    // it the settings folder.
    const pid_t window = Start();
    ASSERT_TRUE(WaitForWindowLock(std::chrono::seconds(20)));
    const fs::path config = folder / ".config" / "quillfen";
    // The settings lock (and its folder) follow the window lock.
    const auto lockEnd = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(config / "Quillfen.ini.lock") &&
           std::chrono::steady_clock::now() < lockEnd) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(fs::exists(config / "Quillfen.ini.lock"));
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    EXPECT_EQ(names, (std::set<std::string>{".config", "quillfen", "run"}));
    kill(window, SIGKILL);

    // A portable copy: the settings file put beside the program is used, and its lock lies
    // beside it.
    waitpid(window, nullptr, 0);
    std::ofstream(folder / "Quillfen.ini") << "[Option]\n";
    Start();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(folder / "Quillfen.ini.lock") && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(fs::exists(folder / "Quillfen.ini.lock"));
}

TEST_F(QuillfenAppTest, ASettingsFileThatIsAFifoIsRefusedBeforeTheLock) {
    const fs::path fifo = folder / "Quillfen.ini";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const pid_t window = Start();
    // It shows its message and waits for the user, holding no lock and not reading the FIFO.
    EXPECT_FALSE(WaitForWindowLock(std::chrono::seconds(3)));
    EXPECT_EQ(WaitExit(window, std::chrono::milliseconds(10)), -1);
    EXPECT_FALSE(fs::exists(folder / "Quillfen.ini.lock"));
    const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    EXPECT_LT(fd, 0) << "the window opened the FIFO";
    if (fd >= 0) {
        close(fd);
    }
    struct stat st = {};
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(QuillfenAppTest, RunningOutOfMemoryWhileLoadingIsAMessageNotAnAbort) {
    if (const char* sanitizer = ActiveSanitizer()) {
        GTEST_SKIP() << "the " << sanitizer
                     << " sanitizer reserves more address space than the limit";
    }
    // A sparse settings file larger than the address space the window is given.
    const fs::path settings = folder / "Quillfen.ini";
    {
        std::ofstream out(settings);
        out << "[Data]\nnData=1\n";
    }
    fs::resize_file(settings, std::uintmax_t{4} << 30);
    const pid_t window = Start({}, {"/usr/bin/prlimit", "--as=" + std::to_string(2LL << 30), "--"});
    // It shows its message and waits; an abort ends it at once.
    const int status = WaitExit(window, std::chrono::seconds(5));
    EXPECT_TRUE(status == -1 || status == 0) << "ended with " << status;
    EXPECT_EQ(fs::file_size(settings), std::uintmax_t{4} << 30);
}

// Logout and shutdown end the window with SIGTERM or SIGHUP; it saved nothing, so every change
// of the session was lost.
TEST_F(QuillfenAppTest, SigtermAndSighupSaveAsExitDoes) {
    const fs::path settings = folder / ".config" / "quillfen" / "Quillfen.ini";
    for (int nSignal : {SIGTERM, SIGHUP}) {
        std::error_code ignored;
        fs::remove(settings, ignored);
        const pid_t window = Start();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (LockText() != "window " + std::to_string(window) + "\n" &&
               std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // The window may still be setting up: the signal waits on its pipe meanwhile.
        kill(window, nSignal);
        EXPECT_EQ(WaitExit(window, std::chrono::seconds(20)), 0) << nSignal;
        std::ifstream ini(settings);
        std::ostringstream text;
        text << ini.rdbuf();
        EXPECT_NE(text.str().find("nMainRight="), std::string::npos) << nSignal;
    }
}

#endif // QUILLFEN_PATH
