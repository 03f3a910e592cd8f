#include "platform/InstanceLock.h"

#include "../support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

TEST(InstanceLockTest, LockPathIsInTheRuntimeFolderOrBesideTheSettings) {
    struct Case {
        const char* xdgRuntimeDir;
        const char* userRuntimeDir;
        const char* settingsPath;
        const char* expected;
    };
    const Case cases[] = {
        {"/run/user/1000", "/run/user/1000", "/home/u/.config/quillfen/Quillfen.ini",
         "/run/user/1000/Quillfen.lock"},
        {"/tmp/rt/", "", "/x/Quillfen.ini", "/tmp/rt/Quillfen.lock"},
        // A cron job has no XDG_RUNTIME_DIR but meets the window in the user's runtime folder.
        {"", "/run/user/1000", "/home/u/.config/quillfen/Quillfen.ini",
         "/run/user/1000/Quillfen.lock"},
        {"", "", "/home/u/.config/quillfen/Quillfen.ini", "/home/u/.config/quillfen/Quillfen.lock"},
        {"relative", "", "/opt/q/Quillfen.ini", "/opt/q/Quillfen.lock"},
        {"", "", "/Quillfen.ini", "/Quillfen.lock"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CInstanceLock::ChooseLockPath(c.xdgRuntimeDir, c.userRuntimeDir, c.settingsPath),
                  c.expected)
            << c.xdgRuntimeDir << "|" << c.userRuntimeDir << "|" << c.settingsPath;
    }
}

TEST(InstanceLockTest, ThisProcessLocksInItsRuntimeFolder) {
    TempFolder temp;
    setenv("XDG_RUNTIME_DIR", temp.Path().c_str(), 1);
    EXPECT_EQ(CInstanceLock::GetLockPath(), temp.Path("Quillfen.lock"));
    CInstanceLock lock;
    EXPECT_TRUE(lock.Acquire(CInstanceLock::Kind::Window));
    EXPECT_TRUE(std::filesystem::exists(temp.Path("Quillfen.lock")));
    unsetenv("XDG_RUNTIME_DIR");
}

TEST(InstanceLockTest, ASecondLockIsRefusedAndLearnsTheHolder) {
    TempFolder temp;
    const std::string path = temp.Path("Quillfen.lock");
    for (const auto kind : {CInstanceLock::Kind::Window, CInstanceLock::Kind::Runner}) {
        CInstanceLock first(path);
        ASSERT_TRUE(first.Acquire(kind));
        EXPECT_TRUE(first.IsHeld());

        CInstanceLock second(path);
        EXPECT_FALSE(second.Acquire(CInstanceLock::Kind::Window));
        EXPECT_FALSE(second.IsHeld());
        EXPECT_EQ(second.GetHolder(), kind);
        EXPECT_EQ(second.GetHolderPid(), getpid());
        EXPECT_TRUE(second.GetError().empty());

        first.Release();
        EXPECT_TRUE(second.Acquire(CInstanceLock::Kind::Runner));
        CInstanceLock third(path);
        EXPECT_FALSE(third.Acquire(CInstanceLock::Kind::Window));
        EXPECT_EQ(third.GetHolder(), CInstanceLock::Kind::Runner);
    }
}

TEST(InstanceLockTest, TheKernelReleasesTheLockWhenTheHolderEnds) {
    TempFolder temp;
    const std::string path = temp.Path("Quillfen.lock");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        CInstanceLock lock(path);
        const char answer = lock.Acquire(CInstanceLock::Kind::Runner) ? 'y' : 'n';
        [[maybe_unused]] const ssize_t n = write(ready[1], &answer, 1);
        pause(); // held until killed, never released by the program
        _exit(0);
    }
    close(ready[1]);
    char answer = 0;
    ASSERT_EQ(read(ready[0], &answer, 1), 1);
    close(ready[0]);
    ASSERT_EQ(answer, 'y');

    CInstanceLock lock(path);
    EXPECT_FALSE(lock.Acquire(CInstanceLock::Kind::Window));
    EXPECT_EQ(lock.GetHolder(), CInstanceLock::Kind::Runner);
    EXPECT_EQ(lock.GetHolderPid(), child);

    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(lock.Acquire(CInstanceLock::Kind::Window));
}

TEST(InstanceLockTest, AStaleOrForeignLockFileDoesNotBlock) {
    TempFolder temp;
    const std::string path = temp.Path("Quillfen.lock");
    // Left by a holder that ended: the text is there, the lock is not.
    TempFolder::WriteText(path, "runner 1\n");
    CInstanceLock lock(path);
    ASSERT_TRUE(lock.Acquire(CInstanceLock::Kind::Window));
    EXPECT_EQ(TempFolder::ReadText(path), "window " + std::to_string(getpid()) + "\n");

    // A holder that wrote nothing readable.
    lock.Release();
    TempFolder::WriteText(path, "");
    CInstanceLock holder(path);
    ASSERT_TRUE(holder.Acquire(CInstanceLock::Kind::Window));
    TempFolder::WriteText(path, "garbage\n");
    CInstanceLock other(path);
    EXPECT_FALSE(other.Acquire(CInstanceLock::Kind::Runner));
    EXPECT_EQ(other.GetHolder(), CInstanceLock::Kind::Unknown);
}

TEST(InstanceLockTest, ALockFileThatCannotBeOpenedIsReported) {
    TempFolder temp;
    std::filesystem::create_symlink(temp.Path("elsewhere"), temp.Path("link.lock"));
    CInstanceLock throughLink(temp.Path("link.lock"));
    EXPECT_FALSE(throughLink.Acquire(CInstanceLock::Kind::Window));
    EXPECT_FALSE(throughLink.GetError().empty());
    EXPECT_FALSE(std::filesystem::exists(temp.Path("elsewhere")));

    TempFolder::WriteText(temp.Path("file"), "x");
    CInstanceLock inFile(temp.Path("file/Quillfen.lock"));
    EXPECT_FALSE(inFile.Acquire(CInstanceLock::Kind::Runner));
    EXPECT_FALSE(inFile.GetError().empty());
}

// Beside a settings file that was never saved the folder is missing: locking makes it.
TEST(InstanceLockTest, LockingMakesTheFolderOfTheLockFile) {
    TempFolder temp;
    CInstanceLock lock(temp.Path("config/quillfen/Quillfen.lock"));
    ASSERT_TRUE(lock.Acquire(CInstanceLock::Kind::Runner)) << lock.GetError();
    EXPECT_TRUE(std::filesystem::exists(temp.Path("config/quillfen/Quillfen.lock")));
}
