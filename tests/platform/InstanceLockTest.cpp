/*
 * Checks the lock that keeps two running copies apart, from the choice of its path to its release.
 * The window lock's path comes from the runtime folder and the settings lock's path from the
 * resolved settings file, and a CInstanceLock is then built on that path and acquired as Window or
 * Runner. The kernel's lock decides who holds it, while the text in the file only tells a refused
 * caller the holder's kind and process id. A refusal because of a holder and a failure to use the
 * file are reported apart, through GetHolder and GetError.
 */
#include "platform/InstanceLock.h"

#include "../support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// ChooseWindowLockPath gets both folders as arguments, so the cases need no change to the
// environment. An absolute XDG folder is used without its trailing slash, an empty one gives way
// to the user's folder, and with neither the path is empty.
TEST(InstanceLockTest, WindowLockIsInTheRuntimeFolderOnly) {
    struct Case {
        const char* xdgRuntimeDir;
        const char* userRuntimeDir;
        const char* expected;
    };
    const Case cases[] = {
        {"/run/user/1000", "/run/user/1000", "/run/user/1000/Quillfen.lock"},
        {"/tmp/rt/", "", "/tmp/rt/Quillfen.lock"},
        // A cron job has no XDG_RUNTIME_DIR but meets the window in the user's runtime folder.
        {"", "/run/user/1000", "/run/user/1000/Quillfen.lock"},
        // No runtime folder: no window lock, and never one in the settings or program folder.
        {"", "", ""},
        {"relative", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CInstanceLock::ChooseWindowLockPath(c.xdgRuntimeDir, c.userRuntimeDir),
                  c.expected)
            << c.xdgRuntimeDir << "|" << c.userRuntimeDir;
    }
}

TEST(InstanceLockTest, ThisProcessLocksInItsRuntimeFolder) {
    TempFolder temp;
    // Must be set before GetWindowLockPath is called, which reads it. It is unset at the end so
    // that later tests in this process do not get this test's folder.
    setenv("XDG_RUNTIME_DIR", temp.Path().c_str(), 1);
    EXPECT_EQ(CInstanceLock::GetWindowLockPath(), temp.Path("Quillfen.lock"));
    CInstanceLock lock(CInstanceLock::GetWindowLockPath());
    EXPECT_TRUE(lock.Acquire(CInstanceLock::Kind::Window));
    EXPECT_TRUE(std::filesystem::exists(temp.Path("Quillfen.lock")));
    unsetenv("XDG_RUNTIME_DIR");
}

TEST(InstanceLockTest, EveryNameOfOneSettingsFileGivesOneLock) {
    TempFolder temp;
    namespace fs = std::filesystem;
    fs::create_directories(temp.Path("real"));
    TempFolder::WriteText(temp.Path("real/Quillfen.ini"), "[Data]\n");
    fs::create_directory_symlink(temp.Path("real"), temp.Path("linked-folder"));
    fs::create_symlink(temp.Path("real/Quillfen.ini"), temp.Path("linked.ini"));
    // The temporary folder may itself be reached through a symlink, so the expected path is built
    // from its canonical form.
    const std::string expected = fs::canonical(temp.Path("real")).string() + "/Quillfen.ini.lock";
    for (const std::string& name :
         {temp.Path("real/Quillfen.ini"), temp.Path("linked-folder/Quillfen.ini"),
          temp.Path("linked.ini"), temp.Path("real/../real/Quillfen.ini")}) {
        EXPECT_EQ(CInstanceLock::GetSettingsLockPath(name), expected) << name;
    }
    // Not there yet: beside where it will be, so the lock does not move once it is saved.
    EXPECT_EQ(CInstanceLock::GetSettingsLockPath(temp.Path("linked-folder/new.ini")),
              fs::canonical(temp.Path("real")).string() + "/new.ini.lock");
    // Other settings files, other locks: they do not block each other.
    CInstanceLock one(CInstanceLock::GetSettingsLockPath(temp.Path("real/Quillfen.ini")));
    CInstanceLock other(CInstanceLock::GetSettingsLockPath(temp.Path("real/other.ini")));
    // linked.ini resolves to real/Quillfen.ini, so this is the same lock file as the first one
    // under another settings name.
    CInstanceLock same(CInstanceLock::GetSettingsLockPath(temp.Path("linked.ini")));
    EXPECT_TRUE(one.Acquire(CInstanceLock::Kind::Window));
    EXPECT_TRUE(other.Acquire(CInstanceLock::Kind::Runner));
    // Both locks belong to this process, yet the second is refused: the lock goes with the
    // CInstanceLock object and not with the process.
    EXPECT_FALSE(same.Acquire(CInstanceLock::Kind::Runner));
    EXPECT_EQ(same.GetHolder(), CInstanceLock::Kind::Window);
}

TEST(InstanceLockTest, AcquireWithinGoesAheadAsSoonAsTheHolderEnds) {
    TempFolder temp;
    const std::string path = temp.Path("Quillfen.ini.lock");
    // Held by pointer so that the thread below can end the holder by destroying it, without a call
    // to Release.
    auto holder = std::make_unique<CInstanceLock>(path);
    ASSERT_TRUE(holder->Acquire(CInstanceLock::Kind::Window));

    CInstanceLock waiter(path);
    // Held throughout: refused after the limit, naming the holder.
    EXPECT_FALSE(waiter.AcquireWithin(CInstanceLock::Kind::Runner, std::chrono::milliseconds(300)));
    EXPECT_EQ(waiter.GetHolder(), CInstanceLock::Kind::Window);

    // Released part-way: taken well before the limit.
    std::thread release([&holder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        holder.reset();
    });
    // The holder goes after about 300 ms, while the limit is 60 s. Taking the lock within 30 s
    // therefore shows that the waiter noticed the release and did not sit out the limit, with
    // ample room for a slow machine.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(waiter.AcquireWithin(CInstanceLock::Kind::Runner, std::chrono::seconds(60)));
    const auto waited = std::chrono::steady_clock::now() - start;
    // The thread uses the local holder by reference, so it must end before this function does.
    release.join();
    EXPECT_LT(waited, std::chrono::seconds(30));

    // A stop request ends the wait; a lock file that cannot be made fails at once.
    CInstanceLock third(path);
    // Already true before the call. The waiter still holds the lock at this point, so without the
    // stop request this call would wait the full 60 seconds.
    std::atomic<bool> stop{true};
    EXPECT_FALSE(third.AcquireWithin(CInstanceLock::Kind::Runner, std::chrono::seconds(60), &stop));
    CInstanceLock nowhere(temp.Path("missing/folder/x.lock"));
    EXPECT_FALSE(nowhere.AcquireWithin(CInstanceLock::Kind::Runner, std::chrono::seconds(60)));
    // Nobody holds a file that could not be made, so the holder is None and the reason is in
    // GetError: ENOENT, for the missing parent folder.
    EXPECT_EQ(nowhere.GetHolder(), CInstanceLock::Kind::None);
    EXPECT_EQ(nowhere.GetError().eProblem, CInstanceLock::Problem::System);
    EXPECT_EQ(nowhere.GetError().nCode, ENOENT);
    EXPECT_EQ(nowhere.GetError().strPath, temp.Path("missing/folder/x.lock"));
}

TEST(InstanceLockTest, ASecondLockIsRefusedAndLearnsTheHolder) {
    TempFolder temp;
    const std::string path = temp.Path("Quillfen.lock");
    // Both kinds take the first lock in turn, so the holder that is reported must come from the
    // lock file and cannot be a fixed answer.
    for (const auto kind : {CInstanceLock::Kind::Window, CInstanceLock::Kind::Runner}) {
        CInstanceLock first(path);
        ASSERT_TRUE(first.Acquire(kind));
        EXPECT_TRUE(first.IsHeld());

        CInstanceLock second(path);
        EXPECT_FALSE(second.Acquire(CInstanceLock::Kind::Window));
        EXPECT_FALSE(second.IsHeld());
        EXPECT_EQ(second.GetHolder(), kind);
        EXPECT_EQ(second.GetHolderPid(), getpid());
        // Being refused by a holder is an ordinary outcome and not an error, so no problem is
        // recorded.
        EXPECT_EQ(second.GetError().eProblem, CInstanceLock::Problem::None);

        // The object that was refused can try again. It takes the lock as Runner, and the third
        // lock must then read Runner even in the round where the first holder was a Window: each
        // new holder replaces the text.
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
    // The child reports through this pipe once it has tried the lock. Without it the parent could
    // try first and win.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        CInstanceLock lock(path);
        const char answer = lock.Acquire(CInstanceLock::Kind::Runner) ? 'y' : 'n';
        [[maybe_unused]] const ssize_t n = write(ready[1], &answer, 1);
        // The child must stay alive here, as its end would free the lock before the parent has
        // looked. _exit would leave without running destructors or the rest of the test program.
        pause(); // held until killed, never released by the program
        _exit(0);
    }
    // With the parent's write end closed, a child that dies early makes the read below return 0,
    // and the test fails instead of hanging.
    close(ready[1]);
    char answer = 0;
    ASSERT_EQ(read(ready[0], &answer, 1), 1);
    close(ready[0]);
    ASSERT_EQ(answer, 'y');

    CInstanceLock lock(path);
    EXPECT_FALSE(lock.Acquire(CInstanceLock::Kind::Window));
    EXPECT_EQ(lock.GetHolder(), CInstanceLock::Kind::Runner);
    EXPECT_EQ(lock.GetHolderPid(), child);

    // SIGKILL cannot be caught, so no destructor runs in the child and only the kernel can free
    // the lock. The waitpid must come before the next Acquire: until the child has ended, its lock
    // may still be there.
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
    // The whole text is replaced, with nothing left of "runner 1". The format is the kind, a
    // space, the process id and a newline.
    EXPECT_EQ(TempFolder::ReadText(path), "window " + std::to_string(getpid()) + "\n");

    // A holder that wrote nothing readable.
    lock.Release();
    TempFolder::WriteText(path, "");
    CInstanceLock holder(path);
    ASSERT_TRUE(holder.Acquire(CInstanceLock::Kind::Window));
    // The text is spoiled while the lock is still held. The other lock must be refused all the
    // same, and can only say that the holder is Unknown.
    TempFolder::WriteText(path, "garbage\n");
    CInstanceLock other(path);
    EXPECT_FALSE(other.Acquire(CInstanceLock::Kind::Runner));
    EXPECT_EQ(other.GetHolder(), CInstanceLock::Kind::Unknown);
}

TEST(InstanceLockTest, ALockFileThatCannotBeOpenedIsReported) {
    TempFolder temp;
    // The link's target does not exist. Following the link would create "elsewhere", so the open
    // must fail with ELOOP and leave no such file behind.
    std::filesystem::create_symlink(temp.Path("elsewhere"), temp.Path("link.lock"));
    CInstanceLock throughLink(temp.Path("link.lock"));
    EXPECT_FALSE(throughLink.Acquire(CInstanceLock::Kind::Window));
    EXPECT_EQ(throughLink.GetError().eProblem, CInstanceLock::Problem::System);
    EXPECT_EQ(throughLink.GetError().nCode, ELOOP);
    EXPECT_FALSE(std::filesystem::exists(temp.Path("elsewhere")));

    TempFolder::WriteText(temp.Path("file"), "x");
    // A plain file stands where the path needs a folder, hence ENOTDIR and not the ENOENT of a
    // missing one.
    CInstanceLock inFile(temp.Path("file/Quillfen.lock"));
    EXPECT_FALSE(inFile.Acquire(CInstanceLock::Kind::Runner));
    EXPECT_EQ(inFile.GetError().eProblem, CInstanceLock::Problem::System);
    EXPECT_EQ(inFile.GetError().nCode, ENOTDIR);
}

TEST(InstanceLockTest, ALockFileThatIsNotAFileOfItsOwnIsRefusedAndLeftAlone) {
    TempFolder temp;
    const std::string precious = temp.Path("precious.txt");
    TempFolder::WriteText(precious, "keep me\n");
    // A second name of another file: writing the holder into it would overwrite that file.
    ASSERT_EQ(link(precious.c_str(), temp.Path("hard.lock").c_str()), 0);
    // An ordinary open of a FIFO can block until another process opens the other end, so this case
    // also shows that Acquire returns.
    ASSERT_EQ(mkfifo(temp.Path("fifo.lock").c_str(), 0600), 0);
    struct Case {
        std::string strPath;
        CInstanceLock::Problem eProblem;
    };
    const Case cases[] = {
        {temp.Path("hard.lock"), CInstanceLock::Problem::HardLinked},
        {temp.Path("fifo.lock"), CInstanceLock::Problem::NotRegular},
    };
    for (const Case& c : cases) {
        for (const auto kind : {CInstanceLock::Kind::Runner, CInstanceLock::Kind::Window}) {
            CInstanceLock lock(c.strPath, precious);
            EXPECT_FALSE(lock.Acquire(kind)) << c.strPath;
            EXPECT_FALSE(lock.IsHeld());
            // The file was refused for what it is and not because somebody has it, so no holder
            // may be named.
            EXPECT_EQ(lock.GetHolder(), CInstanceLock::Kind::None);
            EXPECT_EQ(lock.GetError().strPath, c.strPath);
            EXPECT_EQ(lock.GetError().eProblem, c.eProblem) << c.strPath;
        }
    }
    EXPECT_EQ(TempFolder::ReadText(precious), "keep me\n");
    // Once the second name is gone the lock file is made afresh.
    ASSERT_EQ(unlink(temp.Path("hard.lock").c_str()), 0);
    // unlink removed only the extra name, so precious.txt keeps its content and the path is free
    // for a new file with a single link.
    CInstanceLock lock(temp.Path("hard.lock"));
    EXPECT_TRUE(lock.Acquire(CInstanceLock::Kind::Runner)) << lock.GetError().nCode;
    EXPECT_EQ(TempFolder::ReadText(precious), "keep me\n");
}
