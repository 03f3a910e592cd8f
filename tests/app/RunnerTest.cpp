// Runs the real quillfen-run on real folders with settings files written by hand.

#include "../support/TempFolder.h"
#include "model/IniFile.h"
#include "platform/DateTimeText.h"
#include "platform/InstanceLock.h"

#include "../support/DeepTree.h"
#include "../support/FakeNotifications.h"
#include "../support/GeneratedLocale.h"
#include "../support/Sanitizers.h"
#include "../support/TextFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <poll.h>
#include <pty.h>
#include <set>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

// Sets the file's mtime to seconds since 1970.
void SetMtime(const fs::path& path, std::time_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Every path below root, relative, with a trailing "/" for folders.
std::set<std::string> ListTree(const fs::path& root) {
    std::set<std::string> names;
    if (!fs::exists(root)) {
        return names;
    }
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // Lexically: a temporary file of a running copy may be gone by now.
        std::string name = entry.path().lexically_relative(root).string();
        std::error_code gone;
        if (entry.is_directory(gone) && !entry.is_symlink(gone)) {
            name += "/";
        }
        names.insert(name);
    }
    return names;
}

struct RunResult {
    int nExit = -1;
    std::string strOut;
    std::string strErr;
};

// One condition of a hand-written settings file.
struct Condition {
    std::string strName;
    std::string strFrom;
    std::string strTo;
    std::string strTarget;
    std::string strExclude;
    int bSync = 0;
    int bSubFolder = 1;
    int nGroup = 0;
    long long tmLast = 0;
    std::string strToDrive;
};

class RunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(temp.Path().empty());
        root = temp.Path();
        runtime = root / "runtime";
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        settings = root / "Quillfen.ini";
        strBusAddress = "unix:path=" + (root / "no-bus").string();
        src = root / "src";
        dst = root / "dst";
    }
    // The settings file as a user might have left it: options, window keys, groups, a
    // history and a key of an older version that the program never writes.
    void WriteSettings(const std::vector<Condition>& conditions, int bSyncWarn = 1) {
        std::string text = "[Option]\n"
                           "bTrushSync=0\n"
                           "bTrushRenew=0\n"
                           "bSyncWarn=" +
                           std::to_string(bSyncWarn) +
                           "\n"
                           "bSortNoGroup=1\n"
                           "nDateMode=2\n"
                           "[Window]\n"
                           "nMainLeft=12\n"
                           "nMainTop=34\n"
                           "nLvcCol0=150\n"
                           "[Group]\n"
                           "nGroup=2\n"
                           "strGroup1=日次\n"
                           "strGroup2=週次\n"
                           "[History]\n"
                           "nTo=1\n"
                           "strTo0=/backup\n"
                           "[Data]\n"
                           "nData=" +
                           std::to_string(conditions.size()) + "\n";
        for (std::size_t i = 0; i < conditions.size(); ++i) {
            const Condition& c = conditions[i];
            char section[32];
            std::snprintf(section, sizeof section, "[Data%03zu]\n", i);
            text += section;
            text += "strName=" + CIniFile::EncodeValue(c.strName) + "\n";
            text += "tmLast=" + std::to_string(c.tmLast) + "\n";
            text += "strFrom=" + c.strFrom + "\n";
            text += "strTo=" + c.strTo + "\n";
            text += "strTarget=" + c.strTarget + "\n";
            text += "strExclude=" + c.strExclude + "\n";
            text += "bSync=" + std::to_string(c.bSync) + "\n";
            text += "bSubFolder=" + std::to_string(c.bSubFolder) + "\n";
            text += "nGroup=" + std::to_string(c.nGroup) + "\n";
            if (!c.strToDrive.empty()) {
                text += "strToDrive=" + c.strToDrive + "\n";
            }
        }
        WriteText(settings, text);
    }

    Condition Simple(const std::string& name) const {
        Condition c;
        c.strName = name;
        c.strFrom = src.string();
        c.strTo = dst.string();
        return c;
    }

    // The null-terminated array of pointers that exec and spawn take; texts must outlive it.
    static std::vector<char*> CStrings(std::vector<std::string>& texts) {
        std::vector<char*> pointers;
        for (std::string& text : texts) {
            pointers.push_back(text.data());
        }
        pointers.push_back(nullptr);
        return pointers;
    }

    std::vector<std::string> Environment() const {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            if (entry.rfind("XDG_RUNTIME_DIR=", 0) == 0 || entry.rfind("XDG_DATA_HOME=", 0) == 0 ||
                entry.rfind("XDG_CONFIG_HOME=", 0) == 0 || entry.rfind("XDG_STATE_HOME=", 0) == 0 ||
                entry.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0) {
                continue;
            }
            if (!listLocaleEnv.empty() &&
                (entry.rfind("LANG=", 0) == 0 || entry.rfind("LANGUAGE=", 0) == 0 ||
                 entry.rfind("LC_", 0) == 0 || entry.rfind("LOCPATH=", 0) == 0)) {
                continue;
            }
            env.push_back(entry);
        }
        env.insert(env.end(), listLocaleEnv.begin(), listLocaleEnv.end());
        env.push_back("XDG_RUNTIME_DIR=" + runtime.string());
        env.push_back("XDG_DATA_HOME=" + (root / "data").string());
        env.push_back("XDG_CONFIG_HOME=" + (root / "config").string());
        env.push_back("XDG_STATE_HOME=" + state.string());
        if (!strBusAddress.empty()) {
            env.push_back("DBUS_SESSION_BUS_ADDRESS=" + strBusAddress);
        }
        env.push_back("TZ=UTC");
        return env;
    }

    // Starts the runner with stdin from /dev/null and stdout and stderr into files.
    pid_t Spawn(const std::vector<std::string>& args, bool bWithSettings = true) {
        std::vector<std::string> argv = listPrefix;
        argv.push_back(QUILLFEN_RUN_PATH);
        if (bWithSettings) {
            argv.push_back("--settings");
            argv.push_back(settings.string());
        }
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargv = CStrings(argv);
        std::vector<std::string> env = Environment();
        std::vector<char*> cenv = CStrings(env);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, (root / "out.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, (root / "err.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = -1;
        const int rc = posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data());
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(rc, 0);
        return pid;
    }

    RunResult Wait(pid_t pid) {
        RunResult result;
        int status = 0;
        if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
            result.nExit = WEXITSTATUS(status);
        }
        result.strOut = ReadText(root / "out.txt");
        result.strErr = ReadText(root / "err.txt");
        return result;
    }

    RunResult Run(const std::vector<std::string>& args, bool bWithSettings = true) {
        return Wait(Spawn(args, bWithSettings));
    }

    // Runs the runner on a pseudo terminal; answer is typed once the sync question shows
    // (when it is not empty). The whole terminal output lands in strOut.
    RunResult RunOnTerminal(const std::vector<std::string>& args, const std::string& answer) {
        std::vector<std::string> argv = {QUILLFEN_RUN_PATH, "--settings", settings.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargv = CStrings(argv);
        std::vector<std::string> env = Environment();
        std::vector<char*> cenv = CStrings(env);

        RunResult result;
        int master = -1;
        const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
        if (pid == 0) {
            execve(cargv[0], cargv.data(), cenv.data());
            _exit(127);
        }
        EXPECT_GT(pid, 0);
        if (pid <= 0) {
            return result;
        }
        bool bAnswered = answer.empty();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd input = {master, POLLIN, 0};
            if (poll(&input, 1, 100) <= 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0) {
                break; // EIO once the runner has ended
            }
            result.strOut.append(buffer, static_cast<std::size_t>(n));
            if (!bAnswered && result.strOut.find("(c)]: ") != std::string::npos) {
                EXPECT_EQ(write(master, answer.data(), answer.size()),
                          static_cast<ssize_t>(answer.size()));
                bAnswered = true;
            }
        }
        close(master);
        int status = 0;
        if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
            result.nExit = WEXITSTATUS(status);
        }
        return result;
    }

    // The tmLast of condition index as the file now holds it.
    long long StoredTmLast(int index) const {
        char section[32];
        std::snprintf(section, sizeof section, "Data%03d", index);
        CIniFile ini;
        EXPECT_TRUE(ini.Load(settings.string()));
        return ini.GetSettingInt64(section, "tmLast", -1);
    }

    // The run logs of the default folder, oldest first.
    std::vector<fs::path> LogFiles() const {
        std::vector<fs::path> files;
        const fs::path folder = state / "quillfen/logs";
        if (fs::is_directory(folder)) {
            for (const auto& entry : fs::directory_iterator(folder)) {
                files.push_back(entry.path());
            }
        }
        std::sort(files.begin(), files.end());
        return files;
    }

    // A command the runner is started through (setpriv, to drop root).
    std::vector<std::string> listPrefix;
    // The runner's locale variables instead of the inherited ones, when not empty.
    std::vector<std::string> listLocaleEnv;
    // The runner's session bus; by default one that is not there, so that no test notifies
    // the desktop it runs on. Empty: the variable is not set at all.
    std::string strBusAddress;
    TempFolder temp;
    // $XDG_STATE_HOME, apart from root: what a run makes there is checked on its own.
    TempFolder stateTemp;
    fs::path state = stateTemp.Path();
    fs::path root;
    fs::path runtime;
    fs::path settings;
    fs::path src;
    fs::path dst;
};

// Terminal columns of a line of ASCII and Japanese text (wide characters take two).
int DisplayWidthOf(const std::string& text) {
    int n = 0;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        n += length >= 3 ? 2 : 1;
        i += length;
    }
    return n;
}

// The system's text for an errno value as the runner gives it, in the language of the
// environment it inherits.
std::string SystemText(int nErrno) {
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "");
    std::string text = std::strerror(nErrno);
    std::setlocale(LC_ALL, previous.c_str());
    return text;
}

// The settings text with every tmLast line's value blanked, to compare the rest.
std::string WithoutTmLast(const std::string& text) {
    std::istringstream in(text);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("tmLast=", 0) == 0) {
            line = "tmLast=";
        }
        // The drive a run found the destination on is added to the section of that run.
        if (line.rfind("strToDrive=", 0) == 0) {
            continue;
        }
        out += line + "\n";
    }
    return out;
}

TEST_F(RunnerTest, NormalRunCopiesStampsAndKeepsOtherKeys) {
    WriteText(src / "a.txt", "alpha");
    WriteText(src / "sub/b.txt", "beta");
    Condition other = Simple("その他");
    other.strTo = (root / "other").string();
    other.tmLast = 12345;
    WriteSettings({Simple("文書"), other});
    const std::string before = ReadText(settings);

    const auto t0 = std::time(nullptr);
    const RunResult result = Run({"文書"});
    const auto t1 = std::time(nullptr);
    ASSERT_EQ(result.nExit, 0) << result.strErr;
    EXPECT_EQ(result.strOut, "バックアップ成功\n");
    EXPECT_EQ(ReadText(dst / "a.txt"), "alpha");
    EXPECT_EQ(ReadText(dst / "sub/b.txt"), "beta");
    EXPECT_FALSE(fs::exists(root / "other"));

    EXPECT_GE(StoredTmLast(0), t0);
    EXPECT_LE(StoredTmLast(0), t1);
    EXPECT_EQ(StoredTmLast(1), 12345);
    const std::string drive = GetSettingString(settings.string(), "Data000", "strToDrive", "");
    EXPECT_TRUE(drive.ends_with("|" + dst.string())) << drive;
    EXPECT_EQ(GetSettingString(settings.string(), "Data001", "strToDrive", "?"), "?");
    // Everything else, the keys the runner does not know of included, is as it was.
    EXPECT_EQ(WithoutTmLast(ReadText(settings)), WithoutTmLast(before));
}

TEST_F(RunnerTest, PlanChangesNothing) {
    WriteText(src / "a.txt", "alpha");
    WriteText(src / "b.txt", "beta");
    WriteText(dst / "b.txt", "old");
    SetMtime(src / "b.txt", 2000000000);
    SetMtime(dst / "b.txt", 1000000000);
    WriteText(dst / "gone.txt", "x");
    Condition c = Simple("文書");
    c.bSync = 1;
    WriteSettings({c}, 0);
    const std::string before = ReadText(settings);
    const auto treeBefore = ListTree(dst);

    const RunResult result = Run({"--plan", "文書"});
    ASSERT_EQ(result.nExit, 0) << result.strErr;
    EXPECT_EQ(ListTree(dst), treeBefore);
    EXPECT_EQ(ReadText(dst / "b.txt"), "old");
    EXPECT_EQ(ReadText(settings), before);
    const std::string expected = "文書\n"
                                 "  同期するファイル: 1\n"
                                 "    " +
                                 dst.string() +
                                 "\n"
                                 "      gone.txt\n"
                                 "  バックアップするファイル: 2\n"
                                 "    " +
                                 src.string() +
                                 "\n"
                                 "      a.txt\n"
                                 "      b.txt\n";
    EXPECT_EQ(result.strOut, expected);
}

TEST_F(RunnerTest, LogPrintsTheTreeAfterTheRun) {
    WriteText(src / "a.txt", "alpha");
    WriteSettings({Simple("文書")});
    const RunResult result = Run({"--log", "文書"});
    ASSERT_EQ(result.nExit, 0) << result.strErr;
    const std::string expected = "文書 - 成功\n"
                                 "  バックアップしたファイル: 1\n"
                                 "    " +
                                 src.string() +
                                 "\n"
                                 "      a.txt\n"
                                 "バックアップ成功\n";
    EXPECT_EQ(result.strOut, expected);
}

TEST_F(RunnerTest, ThreadsGiveTheSameLogWhateverTheirNumber) {
    for (int d = 0; d < 6; ++d) {
        for (int e = 0; e < 4; ++e) {
            const fs::path folder = src / ("d" + std::to_string(d)) / ("e" + std::to_string(e));
            fs::create_directories(folder);
            WriteText(folder / "a.txt", "alpha");
            WriteText(folder / "b.txt", "beta");
        }
    }
    WriteSettings({Simple("文書")});
    const RunResult serial = Run({"--plan", "--log", "--threads", "1", "文書"});
    ASSERT_EQ(serial.nExit, 0) << serial.strErr;
    EXPECT_NE(serial.strOut.find("バックアップするファイル: 48"), std::string::npos)
        << serial.strOut;
    for (const char* threads : {"--threads=8", "--threads=0"}) {
        const RunResult parallel = Run({"--plan", "--log", threads, "文書"});
        EXPECT_EQ(parallel.nExit, 0) << threads;
        EXPECT_EQ(parallel.strOut, serial.strOut) << threads;
    }
    const RunResult run = Run({"--threads", "4", "文書"});
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_EQ(ListTree(dst), ListTree(src));
}

TEST_F(RunnerTest, QuietPrintsNothing) {
    WriteText(src / "a.txt", "alpha");
    WriteSettings({Simple("文書")});
    const RunResult result = Run({"--quiet", "文書"});
    EXPECT_EQ(result.nExit, 0);
    EXPECT_EQ(result.strOut, "");
    EXPECT_EQ(result.strErr, "");
}

TEST_F(RunnerTest, EveryFailureIsOneLineWithItsReasonUnlessQuiet) {
    WriteText(src / "a.txt", "alpha");
    WriteText(src / "sub/b.txt", "beta");
    WriteText(src / "tab\tsub/c.txt", "gamma");
    // Files where the folders belong: neither folder can be made.
    WriteText(dst / "sub", "a file");
    WriteText(dst / "tab\tsub", "a file");
    WriteSettings({Simple("文書")});
    const std::string reason = SystemText(ENOTDIR);
    const RunResult result = Run({"文書"});
    EXPECT_EQ(result.nExit, 1);
    // One line each, the name escaped as in --list: the destination's path, where the file
    // stands that the folder cannot be made over.
    EXPECT_NE(result.strErr.find("quillfen-run: " + (dst / "sub").string() + ": " + reason + "\n"),
              std::string::npos)
        << result.strErr;
    EXPECT_NE(result.strErr.find("quillfen-run: " + dst.string() + "/tab\\tsub: " + reason + "\n"),
              std::string::npos)
        << result.strErr;
    EXPECT_EQ(std::count(result.strErr.begin(), result.strErr.end(), '\n'), 2) << result.strErr;
    EXPECT_EQ(ReadText(dst / "a.txt"), "alpha");

    // Quiet drops the progress and the result of a success only: a run nobody watches still
    // names each failure, and sums them up, where the journal and cron's mail see them.
    const RunResult quiet = Run({"--quiet", "文書"});
    EXPECT_EQ(quiet.nExit, 1);
    EXPECT_EQ(quiet.strOut, "");
    EXPECT_EQ(quiet.strErr, result.strErr + "quillfen-run: 終了(エラー: 2)\n");
}

TEST_F(RunnerTest, RestoreHonoursItsThreeFlags) {
    struct Case {
        std::vector<std::string> flags;
        std::set<std::string> expected; // the source folder after the restore
    };
    const Case cases[] = {
        // Patterns and sync dropped: every backed-up file comes back, nothing is removed.
        {{}, {"keep.txt", "local.txt", "note.txt", "skip.log", "x.tmp"}},
        {{"--use-target"}, {"keep.txt", "local.txt", "note.txt", "x.tmp"}},
        {{"--use-exclude"}, {"keep.txt", "local.txt", "note.txt", "skip.log"}},
        // Sync removes what the backup lacks.
        {{"--use-sync"}, {"keep.txt", "note.txt", "skip.log", "x.tmp"}},
        {{"--use-target", "--use-exclude", "--use-sync"}, {"keep.txt", "note.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.flags));
        fs::remove_all(src);
        fs::remove_all(dst);
        WriteText(src / "keep.txt", "k");
        WriteText(src / "local.txt", "only here");
        WriteText(dst / "keep.txt", "k");
        WriteText(dst / "note.txt", "n");
        WriteText(dst / "skip.log", "s");
        WriteText(dst / "x.tmp", "t");
        SetMtime(src / "keep.txt", 1000000000);
        SetMtime(dst / "keep.txt", 1000000000);
        Condition condition = Simple("文書");
        condition.strTarget = "*.txt *.tmp";
        condition.strExclude = "*.tmp";
        condition.bSync = 1;
        condition.tmLast = 777;
        WriteSettings({condition}, 0);
        const std::string before = ReadText(settings);

        std::vector<std::string> args = {"--restore"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        args.push_back("文書");
        const RunResult result = Run(args);
        EXPECT_EQ(result.nExit, 0) << result.strErr;
        EXPECT_EQ(result.strOut, "復元成功\n");
        EXPECT_EQ(ListTree(src), c.expected);
        EXPECT_EQ(ReadText(settings), before); // no stamp
    }
}

TEST_F(RunnerTest, RestorePlanChangesNothing) {
    WriteText(dst / "note.txt", "n");
    WriteSettings({Simple("文書")});
    const RunResult result = Run({"--restore", "--plan", "文書"});
    EXPECT_EQ(result.nExit, 0) << result.strErr;
    EXPECT_FALSE(fs::exists(src));
    EXPECT_NE(result.strOut.find("  バックアップするファイル: 1\n    " + dst.string() +
                                 "\n      note.txt\n"),
              std::string::npos)
        << result.strOut;
}

TEST_F(RunnerTest, ListPrintsOneLinePerCondition) {
    Condition a = Simple("文書");
    a.strTarget = "*.txt";
    a.nGroup = 2;
    a.tmLast = 1766200000;
    Condition b = Simple("改行\nの名前");
    b.bSync = 1;
    b.bSubFolder = 0;
    WriteSettings({a, b});
    const RunResult result = Run({"--list"});
    ASSERT_EQ(result.nExit, 0) << result.strErr;
    setenv("TZ", "UTC", 1);
    tzset();
    std::setlocale(LC_TIME, "");
    const std::string expected =
        "0\t文書\t" + src.string() + "\t" + dst.string() + "\t*.txt\t\tサブ\t\t週次\t" +
        FormatDateTime(1766200000, CStrftimeLocaleFormat()) + "\n" + "1\t改行\\nの名前\t" +
        src.string() + "\t" + dst.string() + "\t\t\t\t同期\t\t\n";
    EXPECT_EQ(result.strOut, expected);
}

// Listing a given settings file takes no lock and saves nothing, so it creates nothing: not
// the configuration folder of the default settings, not a lock file.
TEST_F(RunnerTest, ListWithASettingsFileCreatesNothing) {
    if (getuid() != 0) {
        GTEST_SKIP() << "drops from root to a user who cannot write beside the runner";
    }
    WriteSettings({Simple("文書")});
    fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    // Folders the unprivileged user could create in, were anything made.
    fs::create_directories(root / "config");
    fs::permissions(root / "config", fs::perms::all);
    fs::permissions(runtime, fs::perms::all);
    listPrefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};

    const RunResult result = Run({"--list"});
    EXPECT_EQ(result.nExit, 0) << result.strErr;
    EXPECT_EQ(result.strOut.rfind("0\t文書\t", 0), 0u) << result.strOut;
    EXPECT_TRUE(fs::is_empty(root / "config"));
    EXPECT_TRUE(fs::is_empty(runtime));
}

// The program's own settings file lives in the configuration folder: listing it creates
// nothing, a run locks beside it and so makes the folder.
TEST_F(RunnerTest, OwnSettingsFolderIsMadeByARunNotByAList) {
    const fs::path folder = root / "config" / "quillfen";
    const RunResult list = Run({"--list"}, false);
    EXPECT_EQ(list.nExit, 0) << list.strErr;
    EXPECT_EQ(list.strOut, "");
    EXPECT_FALSE(fs::exists(root / "config"));

    const RunResult run = Run({"文書"}, false);
    EXPECT_EQ(run.nExit, 2) << run.strErr; // no such condition in an empty file
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::exists(folder / "Quillfen.ini.lock"));
    EXPECT_FALSE(fs::exists(folder / "Quillfen.ini"));
}

TEST_F(RunnerTest, GroupRunsItsConditionsOnly) {
    WriteText(src / "a.txt", "alpha");
    Condition daily = Simple("日");
    daily.nGroup = 1;
    daily.strTo = (root / "daily").string();
    Condition weekly = Simple("週");
    weekly.nGroup = 2;
    weekly.strTo = (root / "weekly").string();
    WriteSettings({daily, weekly});
    const RunResult result = Run({"--group", "週次"});
    ASSERT_EQ(result.nExit, 0) << result.strErr;
    EXPECT_FALSE(fs::exists(root / "daily"));
    EXPECT_TRUE(fs::exists(root / "weekly/a.txt"));
    EXPECT_EQ(StoredTmLast(0), 0);
    EXPECT_GT(StoredTmLast(1), 0);
}

TEST_F(RunnerTest, UsageAndSelectionErrorsExitTwoAndRunNothing) {
    WriteText(src / "a.txt", "alpha");
    WriteSettings({Simple("文書")});
    const std::string before = ReadText(settings);
    const std::vector<std::vector<std::string>> cases = {
        {"文書", "nosuch"}, {"--group", "月次"}, {"--yes", "--no", "文書"}, {"--bogus", "文書"}, {},
        {"--list", "文書"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const RunResult result = Run(args);
        EXPECT_EQ(result.nExit, 2);
        EXPECT_NE(result.strErr.find("quillfen-run: "), std::string::npos);
        EXPECT_FALSE(fs::exists(dst));
        EXPECT_EQ(ReadText(settings), before);
    }
}

// The usage text as users and scripts know it, byte for byte: --help and -h print it on standard
// output; a usage error prints the error and then the usage text on standard error.
TEST_F(RunnerTest, HelpAndUsageErrorsPrintTheUsageTextExactly) {
    const std::string usage = ReadText(fs::path(QUILLFEN_TEST_DATA) / "quillfen-run-help.txt");
    ASSERT_FALSE(usage.empty());
    for (const char* help : {"--help", "-h"}) {
        const RunResult result = Run({help}, false);
        EXPECT_EQ(result.nExit, 0) << help;
        EXPECT_EQ(result.strOut, usage) << help;
        EXPECT_EQ(result.strErr, "") << help;
    }
    const RunResult bad = Run({"--bogus"}, false);
    EXPECT_EQ(bad.nExit, 2);
    EXPECT_EQ(bad.strOut, "");
    EXPECT_EQ(bad.strErr, "quillfen-run: 不明なオプションです: --bogus\n" + usage);
    const RunResult version = Run({"--version"}, false);
    EXPECT_EQ(version.nExit, 0);
    EXPECT_EQ(version.strOut, std::string("quillfen-run ") + QUILLFEN_VERSION + "\n");
}

TEST_F(RunnerTest, MissingOrUnreadableSettingsExitTwo) {
    RunResult result = Run({"--settings", (root / "nosuch.ini").string(), "文書"}, false);
    EXPECT_EQ(result.nExit, 2);
    EXPECT_NE(result.strErr.find("nosuch.ini"), std::string::npos) << result.strErr;

    fs::create_directories(root / "folder.ini");
    result = Run({"--settings", (root / "folder.ini").string(), "--list"}, false);
    EXPECT_EQ(result.nExit, 2);
}

TEST_F(RunnerTest, RefusesWhileTheProgramRuns) {
    WriteText(src / "a.txt", "alpha");
    WriteSettings({Simple("文書")});
    const std::string lockPath = CInstanceLock::GetSettingsLockPath(settings.string());
    {
        CInstanceLock lock(lockPath);
        ASSERT_TRUE(lock.Acquire(CInstanceLock::Kind::Window)) << lock.GetError().nCode;
        const RunResult result = Run({"文書"});
        EXPECT_EQ(result.nExit, 4);
        EXPECT_NE(result.strErr.find("Quillfen (プロセス " + std::to_string(getpid()) + ")"),
                  std::string::npos)
            << result.strErr;
        EXPECT_FALSE(fs::exists(dst));
    }
    {
        CInstanceLock lock(lockPath);
        ASSERT_TRUE(lock.Acquire(CInstanceLock::Kind::Runner)) << lock.GetError().nCode;
        const RunResult result = Run({"文書"});
        EXPECT_EQ(result.nExit, 4);
        EXPECT_NE(result.strErr.find("別の quillfen-run"), std::string::npos) << result.strErr;
    }
    // Released: the run goes ahead.
    EXPECT_EQ(Run({"文書"}).nExit, 0);
    EXPECT_TRUE(fs::exists(dst / "a.txt"));
}

TEST_F(RunnerTest, ErrorsExitOne) {
    // The destination root is a file: its folder cannot be made.
    WriteText(src / "a.txt", "alpha");
    WriteText(dst, "in the way");
    Condition blocked = Simple("塞がれた");
    // No source entries at all: one error, the destination is not touched.
    Condition empty = Simple("空");
    empty.strFrom = (root / "nosuch").string();
    empty.strTo = (root / "untouched").string();
    WriteSettings({blocked, empty});

    const RunResult result = Run({"--log", "塞がれた", "空"});
    EXPECT_EQ(result.nExit, 1);
    EXPECT_EQ(ReadText(dst), "in the way");
    EXPECT_FALSE(fs::exists(root / "untouched"));
    EXPECT_NE(
        result.strOut.find("塞がれた - エラー: 1\n  フォルダを作成する事ができませんでした\n"),
        std::string::npos)
        << result.strOut;
    EXPECT_NE(result.strOut.find("空 - エラー: 1\n  バックアップ元に対象がありません - " +
                                 (root / "nosuch").string() + "\n"),
              std::string::npos)
        << result.strOut;
    EXPECT_NE(result.strOut.find("終了(エラー: 2)\n"), std::string::npos) << result.strOut;
    // Both reached their end: both are stamped, as the window does.
    EXPECT_GT(StoredTmLast(0), 0);
    EXPECT_GT(StoredTmLast(1), 0);
}

TEST_F(RunnerTest, AnUpdateTheTrashRefusesKeepsTheOldVersionAndFails) {
    WriteText(src / "a.txt", "new");
    WriteText(dst / "a.txt", "old version");
    SetMtime(src / "a.txt", 2000000000);
    SetMtime(dst / "a.txt", 1000000000);
    WriteText(src / "fresh.txt", "fresh");
    // The trash cannot be made: a file stands where its folder belongs.
    WriteText(root / "data/Trash", "not a folder");
    WriteSettings({Simple("文書")});
    std::string text = ReadText(settings);
    text.replace(text.find("bTrushRenew=0"), 13, "bTrushRenew=1");
    WriteText(settings, text);

    const RunResult result = Run({"文書"});
    EXPECT_EQ(result.nExit, 1) << result.strErr;
    EXPECT_EQ(ReadText(dst / "a.txt"), "old version");
    EXPECT_EQ(ReadText(dst / "fresh.txt"), "fresh");
    EXPECT_EQ(ListTree(dst), (std::set<std::string>{"a.txt", "fresh.txt"}));
    EXPECT_EQ(std::count(result.strErr.begin(), result.strErr.end(), '\n'), 1) << result.strErr;
    EXPECT_EQ(result.strErr.rfind("quillfen-run: ", 0), 0u) << result.strErr;
    EXPECT_TRUE(result.strErr.find("a.txt: ごみ箱に移動できません: "
                                   "このファイルシステムには使えるごみ箱がありません\n") !=
                std::string::npos)
        << result.strErr;
    EXPECT_EQ(result.strOut, "終了(エラー: 1)\n");
}

TEST_F(RunnerTest, OverlappingFoldersAreRefusedWithOneError) {
    WriteText(src / "a.txt", "alpha");
    Condition inside = Simple("内側");
    inside.strTo = (src / "backup").string();
    inside.bSync = 1;
    WriteSettings({inside});
    const RunResult result = Run({"内側"});
    EXPECT_EQ(result.nExit, 1);
    EXPECT_FALSE(fs::exists(src / "backup"));
    EXPECT_EQ(ReadText(src / "a.txt"), "alpha");
    EXPECT_NE(result.strErr.find("内側: バックアップ元とバックアップ先が重なっています"),
              std::string::npos)
        << result.strErr;
    EXPECT_NE(result.strOut.find("終了(エラー: 1)\n"), std::string::npos) << result.strOut;
    EXPECT_EQ(StoredTmLast(0), 0);
}

TEST_F(RunnerTest, TreeTwelveThousandFoldersDeepEndsWithSuccess) {
    // On a memory file system where there is one: a disk removes such a chain slowly.
    char pattern[] = "/dev/shm/quillfen-deep-XXXXXX";
    const bool bShm = fs::is_directory("/dev/shm") && mkdtemp(pattern) != nullptr;
    const fs::path base = bShm ? fs::path(pattern) : root / "deep";
    deeptree::MakeDeepChain((base / "src").string(), "d", 12000, "deep");
    Condition deep = Simple("深い");
    deep.strFrom = (base / "src").string();
    deep.strTo = (base / "dst").string();
    deep.bSync = 1;
    WriteSettings({deep});
    const RunResult result = Run({"--log", "深い"});
    EXPECT_EQ(result.nExit, 0) << result.strErr;
    EXPECT_NE(result.strOut.find("深い - 成功\n"), std::string::npos);
    EXPECT_EQ(deeptree::ReadDeepChain((base / "dst").string(), "d", 12000), "deep");
    const RunResult json = Run({"--json", "深い"}); // nothing to do, every level visited
    EXPECT_EQ(json.nExit, 0) << json.strErr;
    deeptree::RemoveDeepChain((base / "src").string(), "d");
    deeptree::RemoveDeepChain((base / "dst").string(), "d");
    std::error_code ignored;
    fs::remove_all(base, ignored);
}

TEST_F(RunnerTest, StampsThatCannotBeSavedAreAnError) {
    if (getuid() != 0) {
        GTEST_SKIP() << "drops from root to another user";
    }
    // The unprivileged user reads the settings but cannot write beside them.
    WriteText(src / "a.txt", "alpha");
    fs::create_directories(dst);
    WriteSettings({Simple("文書")});
    const std::string before = ReadText(settings);
    fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(dst, fs::perms::all);
    fs::permissions(runtime, fs::perms::all);
    listPrefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};

    const RunResult result = Run({"文書"});
    EXPECT_EQ(result.nExit, 1) << result.strErr;
    EXPECT_NE(result.strErr.find("設定ファイルを書き込めませんでした"), std::string::npos)
        << result.strErr;
    EXPECT_EQ(ReadText(dst / "a.txt"), "alpha");
    EXPECT_EQ(ReadText(settings), before);
}

TEST_F(RunnerTest, SyncWarningAnswers) {
    struct Case {
        std::vector<std::string> flags;
        int nExit;
        bool bRemoved;
    };
    const Case cases[] = {
        {{"--yes"}, 0, true},
        {{"--no"}, 1, false},
        {{}, 1, false}, // no terminal to ask: as if answered No
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.flags));
        fs::remove_all(src);
        fs::remove_all(dst);
        WriteText(src / "keep.txt", "k");
        for (const char* name : {"keep.txt", "old1.txt", "old2.txt", "old3.txt"}) {
            WriteText(dst / name, "d");
        }
        SetMtime(src / "keep.txt", 1000000000);
        SetMtime(dst / "keep.txt", 1000000000);
        Condition condition = Simple("同期");
        condition.bSync = 1;
        WriteSettings({condition}, 1);

        std::vector<std::string> args = c.flags;
        args.push_back("同期");
        const RunResult result = Run(args);
        EXPECT_EQ(result.nExit, c.nExit) << result.strErr;
        EXPECT_EQ(fs::exists(dst / "old1.txt"), !c.bRemoved);
        EXPECT_EQ(ListTree(dst).size(), c.bRemoved ? 1u : 4u);
        if (!c.bRemoved) {
            EXPECT_EQ(result.strOut, "終了(エラー: 3)\n");
        }
        if (c.flags.empty()) {
            EXPECT_NE(result.strErr.find("--yes"), std::string::npos) << result.strErr;
        }
    }
}

TEST_F(RunnerTest, SyncQuestionOnATerminal) {
    struct Case {
        std::string answer;
        int nExit;
        bool bRemoved;
    };
    // An answer that is not understood is asked again.
    const Case cases[] = {
        {"y\n", 0, true},
        {"what\nn\n", 1, false},
        {"キャンセル\n", 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        fs::remove_all(src);
        fs::remove_all(dst);
        WriteText(src / "keep.txt", "k");
        WriteText(dst / "old1.txt", "d");
        Condition condition = Simple("同期");
        condition.bSync = 1;
        WriteSettings({condition}, 1);

        const RunResult result = RunOnTerminal({"同期"}, c.answer);
        EXPECT_EQ(result.nExit, c.nExit) << result.strOut;
        EXPECT_NE(result.strOut.find("同期予定ファイルが対象ファイルの半数を超えています。"),
                  std::string::npos)
            << result.strOut;
        EXPECT_EQ(fs::exists(dst / "old1.txt"), !c.bRemoved);
        // Copying goes on after No, and not after Cancel.
        EXPECT_EQ(fs::exists(dst / "keep.txt"), c.nExit != 3);
        if (c.nExit == 3) {
            EXPECT_EQ(StoredTmLast(0), 0);
        }
    }
}

TEST_F(RunnerTest, ProgressOnATerminalOnly) {
    WriteText(src / "a.txt", "alpha");
    WriteSettings({Simple("文書")});
    // On a terminal the status texts show; with --quiet nothing does.
    RunResult result = RunOnTerminal({"文書"}, "");
    EXPECT_EQ(result.nExit, 0);
    EXPECT_NE(result.strOut.find("文書  更新データ検証中..."), std::string::npos) << result.strOut;
    EXPECT_NE(result.strOut.find("バックアップ成功"), std::string::npos) << result.strOut;
    // And not with --json, whose standard output is for a script.
    fs::remove_all(dst);
    result = RunOnTerminal({"--json", "文書"}, "");
    EXPECT_EQ(result.nExit, 0);
    EXPECT_EQ(result.strOut.find("検証中"), std::string::npos) << result.strOut;
    fs::remove_all(dst);
    result = RunOnTerminal({"--quiet", "文書"}, "");
    EXPECT_EQ(result.nExit, 0);
    EXPECT_EQ(result.strOut, "");
    // Without a terminal, no progress text reaches the output.
    fs::remove_all(dst);
    result = Run({"文書"});
    EXPECT_EQ(result.strErr, "");
    EXPECT_EQ(result.strOut.find("中..."), std::string::npos);
}

TEST_F(RunnerTest, NoQuestionWhenTheOptionIsOff) {
    WriteText(src / "keep.txt", "k");
    WriteText(dst / "old.txt", "d");
    Condition condition = Simple("同期");
    condition.bSync = 1;
    WriteSettings({condition}, 0);
    const RunResult result = Run({"同期"});
    EXPECT_EQ(result.nExit, 0) << result.strErr;
    EXPECT_EQ(ListTree(dst), (std::set<std::string>{"keep.txt"}));
}

// A large file of real data, so that its copy takes a while.
void WriteLargeFile(const fs::path& path, int nMiB) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    std::string block(1 << 20, '\0');
    for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<char>(i * 131 + 7);
    }
    for (int i = 0; i < nMiB; ++i) {
        block[0] = static_cast<char>(i);
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
}

TEST_F(RunnerTest, ProgressLineCountsBytesAndFilesAtTenRedrawsASecondAtMost) {
    WriteLargeFile(src / "large.bin", 1024);
    WriteText(src / "small.txt", "s");
    WriteSettings({Simple("大きな名前のバックアップ条件")});
    // Under a locale with a decimal comma, so that "1.0GiB" below also says the numbers keep
    // their point.
    std::string why;
    if (GenerateLocale(root / "locales", "de_DE", "UTF-8", &why)) {
        listLocaleEnv = {"LANG=de_DE.UTF-8", "LOCPATH=" + (root / "locales").string()};
    }

    std::vector<std::string> argv = {QUILLFEN_RUN_PATH, "--settings", settings.string(),
                                     "大きな名前のバックアップ条件"};
    std::vector<char*> cargv = CStrings(argv);
    std::vector<std::string> env = Environment();
    std::vector<char*> cenv = CStrings(env);
    // A narrow terminal: the line must fit it, the name giving way first.
    winsize size = {};
    size.ws_col = 90;
    size.ws_row = 24;
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        execve(cargv[0], cargv.data(), cenv.data());
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    std::string out;
    std::string copyLine;
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::seconds(60);
    while (copyLine.empty() && std::chrono::steady_clock::now() < deadline) {
        pollfd input = {master, POLLIN, 0};
        if (poll(&input, 1, 50) <= 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        out.append(buffer, static_cast<std::size_t>(n));
        // A complete redraw of the copy phase: "\r" line "\x1b[K".
        const auto end = out.rfind("\x1b[K");
        const auto begin = end == std::string::npos ? end : out.rfind('\r', end);
        if (begin != std::string::npos) {
            const std::string line = out.substr(begin + 1, end - begin - 1);
            if (line.find("/1.0GiB") != std::string::npos &&
                line.find("--/s") == std::string::npos) {
                copyLine = line;
            }
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    kill(pid, SIGINT);
    for (char buffer[4096]; read(master, buffer, sizeof buffer) > 0;) {
    }
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);

    ASSERT_FALSE(copyLine.empty()) << out;
    // Bytes of the total, percentage, rate, time left; files of the total when room is left.
    EXPECT_NE(copyLine.find("  更新データコピー中...  "), std::string::npos) << copyLine;
    EXPECT_NE(copyLine.find("%  "), std::string::npos) << copyLine;
    EXPECT_NE(copyLine.find("/s  0:"), std::string::npos) << copyLine;
    EXPECT_NE(copyLine.find("/2)"), std::string::npos) << copyLine;
    EXPECT_LE(DisplayWidthOf(copyLine), 89) << copyLine;
    EXPECT_EQ(copyLine.find("大きな名前のバックアップ条件"), std::string::npos) << "cut to fit";
    // Redraws: ten a second at most, with one more for each phase's start.
    const auto redraws = std::count(out.begin(), out.end(), '\r');
    EXPECT_LE(redraws, static_cast<long>(seconds * 10) + 4) << seconds << "s";
}

// Whether process pid has a file open inside folder (its descriptors in /proc).
bool HoldsFileIn(pid_t pid, const std::string& folder) {
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code ignored;
        const std::string target = fs::read_symlink(fd.path(), ignored).string();
        if (target.rfind(folder + "/", 0) == 0 && target.find("large.bin") == std::string::npos) {
            return true;
        }
    }
    return false;
}

// Whether pid has the file at path open.
bool HoldsFile(pid_t pid, const std::string& path) {
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code ignored;
        if (fs::read_symlink(fd.path(), ignored).string() == path) {
            return true;
        }
    }
    return false;
}

TEST_F(RunnerTest, InterruptDuringALargeCopyLeavesNoTemporaryFile) {
    WriteLargeFile(src / "large.bin", 1024);
    // A small condition runs first and reaches its end before the interrupt.
    WriteText(root / "small/a.txt", "alpha");
    Condition small = Simple("小");
    small.strFrom = (root / "small").string();
    small.strTo = (root / "small-backup").string();

    for (const int nSignal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(nSignal);
        fs::remove_all(dst);
        fs::remove_all(root / "small-backup");
        WriteText(dst / "large.bin", "previous version");
        SetMtime(dst / "large.bin", 1000000000);
        WriteSettings({small, Simple("大")});

        const pid_t pid = Spawn({"--log", "小", "大"});
        // Wait until the copy's temporary file is open (unnamed, or shown by name where the
        // file system has no unnamed files), then interrupt.
        bool bSeen = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!bSeen && std::chrono::steady_clock::now() < deadline) {
            bSeen = ListTree(dst).size() > 1 || HoldsFileIn(pid, dst.string());
            if (!bSeen) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
        ASSERT_TRUE(bSeen);
        kill(pid, nSignal);
        const RunResult result = Wait(pid);
        EXPECT_EQ(result.nExit, 3) << result.strErr;
        // The log shows the run as far as it got, then the abort.
        EXPECT_NE(result.strOut.find("\n中断\n中断\n"), std::string::npos) << result.strOut;
        EXPECT_EQ(ListTree(dst), (std::set<std::string>{"large.bin"}));
        EXPECT_EQ(ReadText(dst / "large.bin"), "previous version");
        // What was done stays done and stamped; the interrupted condition is not stamped.
        EXPECT_EQ(ReadText(root / "small-backup/a.txt"), "alpha");
        EXPECT_GT(StoredTmLast(0), 0);
        EXPECT_EQ(StoredTmLast(1), 0);
        EXPECT_NE(result.strOut.find("小 - 成功\n"), std::string::npos) << result.strOut;
    }
}

// The destination is moved away while a large file is copied into it and another folder takes
// its path: the copy ends in the moved folder, and the run says that the path holds nothing of
// it, exits 1 and leaves the condition unstamped.
TEST_F(RunnerTest, DestinationMovedAwayDuringTheRunIsAnErrorAndNotStamped) {
    WriteLargeFile(src / "large.bin", 256);
    WriteSettings({Simple("移動")});
    const pid_t pid = Spawn({"--log", "移動"});
    bool bSeen = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The copy is under way when the source file is open beside a file in the destination;
    // a file there alone may be the probe of the destination's file system, before the scan.
    const auto copying = [&] {
        return HoldsFile(pid, (src / "large.bin").string()) && HoldsFileIn(pid, dst.string());
    };
    while (!bSeen && std::chrono::steady_clock::now() < deadline) {
        bSeen = copying();
        if (!bSeen) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    // Held still while the folder moves, so that the copy is surely under way meanwhile.
    kill(pid, SIGSTOP);
    const bool bInCopy = bSeen && copying();
    if (bInCopy) {
        fs::rename(dst, root / "moved");
        fs::create_directory(dst);
    }
    kill(pid, SIGCONT);
    const RunResult result = Wait(pid);
    ASSERT_TRUE(bInCopy) << "the copy was not seen under way";
    EXPECT_EQ(result.nExit, 1) << result.strErr;
    EXPECT_EQ(fs::file_size(root / "moved/large.bin"), fs::file_size(src / "large.bin"));
    EXPECT_TRUE(ListTree(dst).empty());
    EXPECT_EQ(StoredTmLast(0), 0);
    EXPECT_NE(result.strErr.find(dst.string() + ": 実行中にバックアップ先が移動されました\n"),
              std::string::npos)
        << result.strErr;
    EXPECT_NE(result.strOut.find("移動 - エラー: 1\n"), std::string::npos) << result.strOut;
    EXPECT_NE(result.strOut.find("終了(エラー: 1)\n"), std::string::npos) << result.strOut;
}

TEST_F(RunnerTest, ASettingsFileThatIsAFifoIsRefusedBeforeTheLock) {
    fs::create_directories(root);
    const fs::path fifo = root / "fifo.ini";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::set<std::string> before = ListTree(root);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--all"}, std::vector<std::string>{"--list"}}) {
        SCOPED_TRACE(args.front());
        std::vector<std::string> full = {"--settings", fifo.string()};
        full.insert(full.end(), args.begin(), args.end());
        const pid_t pid = Spawn(full, false);
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        pid_t ended = 0;
        while ((ended = waitpid(pid, &status, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (ended == 0) {
            ADD_FAILURE() << "the runner waits on the FIFO";
            // A writer that comes and goes lets a blocked reader go on.
            const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                close(fd);
            }
            waitpid(pid, &status, 0);
        }
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 2);
        const std::string err = ReadText(root / "err.txt");
        EXPECT_NE(err.find("FIFO"), std::string::npos) << err;
        EXPECT_NE(err.find(fifo.string()), std::string::npos) << err;
        // No lock was taken and nothing was made, here or in the runtime folder.
        std::set<std::string> after = ListTree(root);
        after.erase("out.txt");
        after.erase("err.txt");
        EXPECT_EQ(after, before);
    }
}

TEST_F(RunnerTest, NamesArePrintedEscapedInTheLogThePlanAndMessages) {
    WriteText(src / "line\nforged.txt", "a");
    WriteText(src / "\x1b[2Jclear.txt", "b");
    WriteText(src / "tab\there\\n.txt", "c");
    WriteText(src / "bad\xff.txt", "d");
    WriteSettings({Simple("名前\x1b]0;title\x07")});

    for (const char* mode : {"--plan", "--log"}) {
        SCOPED_TRACE(mode);
        const RunResult result = Run({mode, "--all"});
        ASSERT_EQ(result.nExit, 0) << result.strErr;
        for (const std::string& printed :
             {std::string("名前\\x1b]0;title\\x07"), std::string("      line\\nforged.txt\n"),
              std::string("      \\x1b[2Jclear.txt\n"), std::string("      tab\\there\\\\n.txt\n"),
              std::string("      bad\\xff.txt\n")}) {
            EXPECT_NE(result.strOut.find(printed), std::string::npos) << printed;
        }
        for (const char c : result.strOut) {
            const auto byte = static_cast<unsigned char>(c);
            EXPECT_TRUE((byte >= 0x20 && byte != 0x7f) || c == '\n') << static_cast<int>(byte);
        }
    }
    EXPECT_TRUE(fs::exists(dst / "line\nforged.txt"));

    // A message names the condition on one line.
    const RunResult missing = Run({"no\nsuch\x1b[31m"});
    EXPECT_EQ(missing.nExit, 2);
    EXPECT_NE(missing.strErr.find("no\\nsuch\\x1b[31m"), std::string::npos) << missing.strErr;
    EXPECT_EQ(missing.strErr.find('\x1b'), std::string::npos) << missing.strErr;
    EXPECT_EQ(std::count(missing.strErr.begin(), missing.strErr.end(), '\n'), 1) << missing.strErr;
}

TEST_F(RunnerTest, RunningOutOfMemoryIsAMessageNotAnAbort) {
    if (const char* sanitizer = ActiveSanitizer()) {
        GTEST_SKIP() << "the " << sanitizer
                     << " sanitizer reserves more address space than the limit";
    }
    WriteSettings({Simple("文書")});
    // A sparse settings file far larger than the runner may hold.
    ASSERT_EQ(truncate(settings.c_str(), 4LL << 30), 0);
    listPrefix = {"/usr/bin/prlimit", "--as=" + std::to_string(512 << 20), "--"};
    const RunResult result = Run({"文書"});
    EXPECT_EQ(result.nExit, 2) << result.strErr;
    EXPECT_NE(result.strErr.find("メモリ確保に失敗しました。"), std::string::npos) << result.strErr;
    EXPECT_FALSE(fs::exists(dst));
}

TEST_F(RunnerTest, NamesInTheProgressTheQuestionAndItsNoticeAreEscaped) {
    const std::string name = "同期\x1b[31m\nforged";
    const std::string printed = "同期\\x1b[31m\\nforged";
    WriteText(src / "keep.txt", "k");
    WriteText(dst / "old1.txt", "d");
    Condition condition = Simple(name);
    condition.bSync = 1;
    WriteSettings({condition}, 1);

    // On a terminal: the progress line and the question.
    const RunResult terminal = RunOnTerminal({name}, "n\n");
    EXPECT_EQ(terminal.nExit, 1) << terminal.strOut;
    EXPECT_NE(terminal.strOut.find(printed + "  同期データ検証中..."), std::string::npos)
        << terminal.strOut;
    EXPECT_NE(terminal.strOut.find(printed + "\r\n同期予定ファイル"), std::string::npos)
        << terminal.strOut;
    EXPECT_EQ(terminal.strOut.find("\x1b[31m"), std::string::npos) << terminal.strOut;

    // Without one: the notice that it goes on without removing.
    fs::remove_all(dst);
    WriteText(dst / "old1.txt", "d");
    const RunResult notice = Run({name});
    EXPECT_EQ(notice.nExit, 1) << notice.strErr;
    EXPECT_EQ(notice.strErr.rfind("quillfen-run: " + printed + ": ", 0), 0u) << notice.strErr;
    EXPECT_EQ(notice.strErr.find('\x1b'), std::string::npos) << notice.strErr;
}

} // namespace

namespace {

// Every line of the output as a JSON object; a line that is not one fails the test.
std::vector<nlohmann::json> JsonLines(const std::string& text) {
    std::vector<nlohmann::json> events;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
        EXPECT_TRUE(event.is_object()) << line;
        EXPECT_TRUE(event.contains("event")) << line;
        events.push_back(std::move(event));
    }
    return events;
}

std::vector<std::string> EventNames(const std::vector<nlohmann::json>& events) {
    std::vector<std::string> names;
    for (const auto& event : events) {
        names.push_back(event.value("event", ""));
    }
    return names;
}

} // namespace

TEST_F(RunnerTest, JsonPrintsOneObjectPerLineAndNothingElse) {
    WriteText(src / "a.txt", "alpha");
    WriteText(src / "sub/b.txt", "beta!");
    WriteText(dst / "old.txt", "stale");
    Condition condition = Simple("同期\n改行");
    condition.bSync = 1;
    WriteSettings({Simple("無関係"), condition}, 0);

    const RunResult result = Run({"--json", "同期\n改行"});
    EXPECT_EQ(result.nExit, 0) << result.strErr;
    EXPECT_EQ(result.strErr, "");
    const auto events = JsonLines(result.strOut);
    EXPECT_EQ(EventNames(events),
              (std::vector<std::string>{"start", "condition_begin", "phase", "phase", "phase",
                                        "condition_end", "done"}))
        << result.strOut;
    ASSERT_EQ(events.size(), 7u);
    EXPECT_EQ(events[0]["version"], 3);
    EXPECT_EQ(events[0]["settings"], settings.string());
    EXPECT_EQ(events[0]["mode"], "backup");
    EXPECT_EQ(events[0]["conditions"], 1);
    // The index is the position in the settings file, as --list numbers it.
    EXPECT_EQ(events[1]["index"], 1);
    EXPECT_EQ(events[1]["name"], "同期\n改行");
    EXPECT_EQ(events[1]["sync"], true);
    EXPECT_EQ(events[2]["phase"], "verify");
    EXPECT_EQ(events[3]["phase"], "remove");
    EXPECT_EQ(events[3]["files"], 1);
    EXPECT_EQ(events[4]["phase"], "copy");
    EXPECT_EQ(events[4]["files"], 2);
    EXPECT_EQ(events[4]["bytes"], 10);
    const auto& end = events[5];
    EXPECT_EQ(end["copied"], 2);
    EXPECT_EQ(end["bytes_copied"], 10);
    EXPECT_EQ(end["deleted"], 1);
    EXPECT_EQ(end["copy_failed"], 0);
    EXPECT_EQ(end["errors"], 0);
    EXPECT_EQ(end["complete"], true);
    EXPECT_EQ(events[6]["status"], "success");
    EXPECT_EQ(events[6]["exit"], 0);
    EXPECT_EQ(events[6]["text"], "バックアップ成功");
    // It was a real run: stamped like any other.
    EXPECT_GT(StoredTmLast(1), 0);
}

TEST_F(RunnerTest, JsonNamesEachFailureOnce) {
    // A destination file stands where a source folder belongs; the other root is missing.
    WriteText(src / "a.txt", "alpha");
    WriteText(src / "d/inner.txt", "x");
    WriteText(dst / "d", "in the way");
    Condition blocked = Simple("塞がれた");
    Condition empty = Simple("空");
    // A path that is not UTF-8 still gives a valid line.
    empty.strFrom = (root / "nosuch\xe9").string();
    empty.strTo = (root / "untouched").string();
    WriteSettings({blocked, empty});

    const RunResult result = Run({"--json", "塞がれた", "空"});
    EXPECT_EQ(result.nExit, 1);
    const auto events = JsonLines(result.strOut);
    std::vector<nlohmann::json> failed;
    for (const auto& event : events) {
        if (event["event"] == "failed") {
            failed.push_back(event);
        }
    }
    ASSERT_EQ(failed.size(), 2u) << result.strOut;
    EXPECT_EQ(failed[0]["index"], 0);
    EXPECT_EQ(failed[0]["action"], "mkdir");
    EXPECT_EQ(failed[0]["path"], (dst / "d").string());
    EXPECT_EQ(failed[0]["source"], (src / "d").string());
    EXPECT_EQ(failed[0]["dest"], (dst / "d").string());
    EXPECT_EQ(failed[0]["side"], "dest");
    EXPECT_EQ(failed[0]["code"], "ENOTDIR");
    // Each with its reason, as the log view and the failure lines give it.
    EXPECT_EQ(failed[0]["message"], SystemText(ENOTDIR));
    EXPECT_EQ(failed[1]["index"], 1);
    EXPECT_EQ(failed[1]["action"], "read");
    EXPECT_EQ(failed[1]["path"], (root / "nosuch\xef\xbf\xbd").string());
    EXPECT_EQ(failed[1]["source"], (root / "nosuch\xef\xbf\xbd").string());
    EXPECT_EQ(failed[1]["dest"], (root / "untouched").string());
    EXPECT_EQ(failed[1]["side"], "source");
    EXPECT_EQ(failed[1]["code"], "no_source");
    EXPECT_EQ(failed[1]["message"], "バックアップ元に対象がありません");
    EXPECT_EQ(events.back()["status"], "errors");
    EXPECT_EQ(events.back()["errors"], 2);
    EXPECT_EQ(events.back()["exit"], 1);
}

TEST_F(RunnerTest, TheSystemsReasonsComeInTheLanguageOfTheEnvironment) {
    if (!fs::exists("/usr/share/locale/ja/LC_MESSAGES/libc.mo")) {
        GTEST_SKIP() << "the C library's Japanese messages are not installed (package libc-l10n)";
    }
    std::string why;
    if (!GenerateLocale(root / "locales", "ja_JP", "UTF-8", &why)) {
        GTEST_SKIP() << why;
    }
    listLocaleEnv = {"LANG=ja_JP.UTF-8", "LOCPATH=" + (root / "locales").string()};
    // A file where a folder belongs: ENOTDIR, in the C library's Japanese.
    WriteText(src / "sub/b.txt", "beta");
    WriteText(dst / "sub", "a file");
    WriteSettings({Simple("文書")});
    const std::string reason = "ディレクトリではありません";

    RunResult result = Run({"文書"});
    EXPECT_EQ(result.nExit, 1);
    EXPECT_EQ(result.strErr, "quillfen-run: " + (dst / "sub").string() + ": " + reason + "\n");
    result = Run({"--json", "文書"});
    EXPECT_EQ(result.nExit, 1);
    std::vector<nlohmann::json> failed;
    for (const auto& event : JsonLines(result.strOut)) {
        if (event["event"] == "failed") {
            failed.push_back(event);
        }
    }
    ASSERT_EQ(failed.size(), 1u) << result.strOut;
    EXPECT_EQ(failed[0]["message"], reason);
    EXPECT_EQ(failed[0]["code"], "ENOTDIR");
}

TEST_F(RunnerTest, JsonBeforeTheRunReportsAnErrorEvent) {
    WriteSettings({Simple("文書")});
    RunResult result = Run({"--json", "ない"});
    EXPECT_EQ(result.nExit, 2);
    auto events = JsonLines(result.strOut);
    ASSERT_EQ(events.size(), 1u) << result.strOut;
    EXPECT_EQ(events[0]["event"], "error");
    EXPECT_EQ(events[0]["reason"], "selection");
    EXPECT_EQ(events[0]["exit"], 2);

    CInstanceLock window(CInstanceLock::GetSettingsLockPath(settings.string()));
    ASSERT_TRUE(window.Acquire(CInstanceLock::Kind::Window));
    result = Run({"--json", "文書"});
    EXPECT_EQ(result.nExit, 4);
    events = JsonLines(result.strOut);
    ASSERT_EQ(events.size(), 1u) << result.strOut;
    EXPECT_EQ(events[0]["reason"], "in_use");
    EXPECT_EQ(events[0]["exit"], 4);
}

// An open window that runs nothing holds only its own locks (the session's and its settings
// file's window lock): a scheduled run goes ahead at once, without waiting for it to close.
TEST_F(RunnerTest, AnIdleWindowDoesNotHoldTheRunBack) {
    WriteText(src / "a.txt", "alpha");
    WriteSettings({Simple("文書")});
    CInstanceLock session(CInstanceLock::ChooseWindowLockPath(runtime.string(), {}));
    ASSERT_TRUE(session.Acquire(CInstanceLock::Kind::Window)) << session.GetError().nCode;
    CInstanceLock window(CInstanceLock::GetSettingsWindowLockPath(settings.string()));
    ASSERT_TRUE(window.Acquire(CInstanceLock::Kind::Window)) << window.GetError().nCode;
    const RunResult result = Run({"--wait", "600", "--json", "文書"});
    EXPECT_EQ(result.nExit, 0) << result.strErr;
    EXPECT_EQ(ReadText(dst / "a.txt"), "alpha");
    const auto events = JsonLines(result.strOut);
    ASSERT_FALSE(events.empty()) << result.strOut;
    EXPECT_EQ(events.front()["event"], "start") << "no wait for the window";
    EXPECT_GT(StoredTmLast(0), 0);
}

TEST_F(RunnerTest, WaitGoesAheadAsSoonAsTheHolderEnds) {
    WriteText(src / "a.txt", "alpha");
    WriteSettings({Simple("文書")});
    // The holder is another process, as the window would be; it ends after a second.
    const std::string lockPath = CInstanceLock::GetSettingsLockPath(settings.string());
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        CInstanceLock lock(lockPath);
        const char answer = lock.Acquire(CInstanceLock::Kind::Window) ? 'y' : 'n';
        [[maybe_unused]] const ssize_t n = write(ready[1], &answer, 1);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        _exit(0);
    }
    char answer = 0;
    ASSERT_EQ(read(ready[0], &answer, 1), 1);
    close(ready[0]);
    close(ready[1]);
    ASSERT_EQ(answer, 'y');

    const auto start = std::chrono::steady_clock::now();
    const RunResult result = Run({"--wait", "120", "--json", "文書"});
    const auto waited = std::chrono::steady_clock::now() - start;
    waitpid(holder, nullptr, 0);
    EXPECT_EQ(result.nExit, 0) << result.strErr;
    EXPECT_LT(waited, std::chrono::seconds(60)) << "went ahead when the holder ended";
    EXPECT_EQ(ReadText(dst / "a.txt"), "alpha");
    const auto events = JsonLines(result.strOut);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0]["event"], "waiting");
    EXPECT_EQ(events[0]["holder"], "window");
    EXPECT_EQ(events[0]["pid"], holder);
    EXPECT_EQ(events.back()["status"], "success");
}

TEST_F(RunnerTest, WaitGivesUpWithTheInUseCodeNamingTheHolder) {
    WriteText(src / "a.txt", "alpha");
    WriteSettings({Simple("文書")});
    CInstanceLock runner(CInstanceLock::GetSettingsLockPath(settings.string()));
    ASSERT_TRUE(runner.Acquire(CInstanceLock::Kind::Runner));
    const auto start = std::chrono::steady_clock::now();
    const RunResult result = Run({"--wait=1", "文書"});
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(result.nExit, 4);
    EXPECT_NE(result.strErr.find("最大 1 秒待ちます"), std::string::npos) << result.strErr;
    EXPECT_NE(result.strErr.find("別の quillfen-run (プロセス " + std::to_string(getpid()) + ")"),
              std::string::npos)
        << result.strErr;
    EXPECT_FALSE(fs::exists(dst));

    // Another settings file is not blocked by this one.
    const fs::path otherSettings = root / "other" / "Quillfen.ini";
    WriteText(otherSettings, ReadText(settings));
    const RunResult other = Run({"--settings", otherSettings.string(), "文書"}, false);
    EXPECT_EQ(other.nExit, 0) << other.strErr;
}

TEST_F(RunnerTest, ALockIsTiedToTheFileWhateverTheEnvironment) {
    WriteText(src / "a.txt", "alpha");
    WriteSettings({Simple("文書")});
    // The window of a desktop session holds the file through a symlinked name.
    fs::create_directory_symlink(root, root.parent_path() / (root.filename().string() + "-link"));
    const fs::path linked =
        root.parent_path() / (root.filename().string() + "-link") / "Quillfen.ini";
    CInstanceLock window(CInstanceLock::GetSettingsLockPath(linked.string()));
    ASSERT_TRUE(window.Acquire(CInstanceLock::Kind::Window));
    // A cron job: another runtime folder, no XDG variables at all.
    runtime = root / "cron-runtime";
    fs::create_directories(runtime);
    const RunResult result = Run({"文書"});
    fs::remove(root.parent_path() / (root.filename().string() + "-link"));
    EXPECT_EQ(result.nExit, 4) << result.strErr;
    EXPECT_FALSE(fs::exists(dst));
}

TEST_F(RunnerTest, ALockFileThatIsASecondNameOfAnotherFileIsRefused) {
    WriteText(src / "a.txt", "alpha");
    WriteSettings({Simple("文書")});
    const fs::path other = root / "other.txt";
    WriteText(other, "not a lock\n");
    const fs::path lockPath = CInstanceLock::GetSettingsLockPath(settings.string());
    fs::create_hard_link(other, lockPath);
    const std::string reason =
        "ロックファイルを開けませんでした: " + lockPath.string() +
        ": ハードリンクで別の名前を持つファイルのため、ロックファイルとして使えません";
    RunResult result = Run({"文書"});
    EXPECT_EQ(result.nExit, 2);
    EXPECT_EQ(result.strErr, "quillfen-run: " + reason + "\n");
    result = Run({"--json", "文書"});
    EXPECT_EQ(result.nExit, 2);
    const auto events = JsonLines(result.strOut);
    ASSERT_EQ(events.size(), 1u) << result.strOut;
    EXPECT_EQ(events[0]["reason"], "lock");
    EXPECT_EQ(events[0]["message"], reason);
    EXPECT_EQ(ReadText(other), "not a lock\n");
    EXPECT_FALSE(fs::exists(dst));
}

TEST_F(RunnerTest, JsonEndsARefusedConditionToo) {
    // A refused condition first, then one that runs, then a refused one last: every begin
    // has its end, the refused ones marked incomplete and naming why.
    WriteText(src / "a.txt", "alpha");
    Condition inside = Simple("内側");
    inside.strTo = (src / "backup").string();
    Condition last = Simple("最後");
    last.strTo = (src / "again").string();
    WriteSettings({inside, Simple("文書"), last});
    const RunResult result = Run({"--json", "内側", "文書", "最後"});
    EXPECT_EQ(result.nExit, 1) << result.strErr;
    const auto events = JsonLines(result.strOut);
    EXPECT_EQ(
        EventNames(events),
        (std::vector<std::string>{"start", "condition_begin", "phase", "failed", "condition_end",
                                  "condition_begin", "phase", "phase", "condition_end",
                                  "condition_begin", "phase", "failed", "condition_end", "done"}))
        << result.strOut;
    ASSERT_EQ(events.size(), 14u);
    EXPECT_EQ(events[3]["action"], "overlap");
    EXPECT_EQ(events[3]["path"], inside.strFrom);
    EXPECT_EQ(events[3]["to"], inside.strTo);
    EXPECT_EQ(events[3]["message"], "バックアップ元とバックアップ先が重なっています");
    EXPECT_EQ(events[3]["code"], "overlap");
    EXPECT_EQ(events[4]["complete"], false);
    EXPECT_EQ(events[4]["errors"], 1);
    EXPECT_EQ(events[4]["copied"], 0);
    EXPECT_EQ(events[8]["complete"], true);
    EXPECT_EQ(events[8]["copied"], 1);
    EXPECT_EQ(events[12]["index"], 2);
    EXPECT_EQ(events[12]["complete"], false);
    EXPECT_EQ(events[13]["errors"], 2);
    EXPECT_FALSE(fs::exists(src / "backup"));
    EXPECT_FALSE(fs::exists(src / "again"));
}

// An interrupt inside the copy phase: the log and the JSON events report only the files that
// reached the destination, the condition reads 中断 and is incomplete, and the condition after
// it, never reached, is not reported at all.
TEST_F(RunnerTest, AnInterruptReportsOnlyWhatWasCopied) {
    WriteLargeFile(src / "large.bin", 1024);
    std::vector<std::string> small;
    for (int i = 0; i < 8; ++i) {
        small.push_back("s" + std::to_string(i) + ".txt");
        WriteText(src / small.back(), small.back());
    }
    WriteText(root / "src2/b.txt", "beta");
    Condition next = Simple("次");
    next.strFrom = (root / "src2").string();
    next.strTo = (root / "dst2").string();
    WriteSettings({Simple("大"), next});

    for (const char* mode : {"--log", "--json"}) {
        SCOPED_TRACE(mode);
        RunResult result;
        // On a loaded machine the run may end before the interrupt reaches it: then again,
        // a few times, until it comes in the middle of the copy.
        for (int attempt = 0; attempt < 5; ++attempt) {
            fs::remove_all(dst);
            fs::remove_all(root / "dst2");
            const pid_t pid = Spawn({mode, "大", "次"});
            // Once a copy is under way in the destination, interrupt.
            bool bSeen = false;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!bSeen && std::chrono::steady_clock::now() < deadline) {
                bSeen = !ListTree(dst).empty() || HoldsFileIn(pid, dst.string());
                if (!bSeen) {
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
            }
            ASSERT_TRUE(bSeen);
            kill(pid, SIGINT);
            result = Wait(pid);
            if (result.nExit != 0) {
                break;
            }
        }
        EXPECT_EQ(result.nExit, 3) << result.strErr;
        ASSERT_FALSE(fs::exists(dst / "large.bin"));
        EXPECT_FALSE(fs::exists(root / "dst2"));
        std::string copied;
        int nCopied = 0;
        for (const std::string& name : small) {
            if (fs::exists(dst / name)) {
                copied += "      " + name + "\n";
                ++nCopied;
            }
        }
        if (std::string(mode) == "--log") {
            const std::string done =
                nCopied == 0 ? std::string("  バックアップしたファイルはありません\n")
                             : "  バックアップしたファイル: " + std::to_string(nCopied) + "\n    " +
                                   src.string() + "\n" + copied;
            EXPECT_EQ(result.strOut, "大 - 中断\n" + done + "中断\n中断\n");
            continue;
        }
        const auto events = JsonLines(result.strOut);
        ASSERT_FALSE(events.empty()) << result.strOut;
        int nBegins = 0;
        const nlohmann::json* end = nullptr;
        for (const auto& event : events) {
            nBegins += event["event"] == "condition_begin";
            if (event["event"] == "condition_end") {
                end = &event;
            }
        }
        EXPECT_EQ(nBegins, 1) << result.strOut;
        ASSERT_NE(end, nullptr) << result.strOut;
        EXPECT_EQ((*end)["name"], "大");
        EXPECT_EQ((*end)["complete"], false);
        EXPECT_EQ((*end)["copied"], nCopied);
        EXPECT_EQ((*end)["copy_failed"], 0);
        EXPECT_EQ((*end)["errors"], 0);
        EXPECT_EQ(events.back()["status"], "aborted");
        EXPECT_EQ(events.back()["exit"], 3);
    }
}

TEST_F(RunnerTest, JsonPlanCountsWhatWouldBeDoneAndChangesNothing) {
    WriteText(src / "a.txt", "alpha");
    WriteText(src / "b.txt", "beta");
    WriteText(dst / "old.txt", "stale");
    Condition condition = Simple("計画");
    condition.bSync = 1;
    WriteSettings({condition}, 0);
    const RunResult result = Run({"--json", "--plan", "計画"});
    EXPECT_EQ(result.nExit, 0) << result.strErr;
    const auto events = JsonLines(result.strOut);
    ASSERT_GE(events.size(), 3u) << result.strOut;
    EXPECT_EQ(events.front()["mode"], "plan");
    const auto& end = events[events.size() - 2];
    EXPECT_EQ(end["event"], "condition_end");
    EXPECT_EQ(end["to_copy"], 2);
    EXPECT_EQ(end["to_delete"], 1);
    EXPECT_FALSE(end.contains("copied"));
    EXPECT_EQ(ListTree(dst), (std::set<std::string>{"old.txt"}));
    EXPECT_EQ(StoredTmLast(0), 0);
}

TEST_F(RunnerTest, AnInterruptEndsTheWait) {
    WriteSettings({Simple("文書")});
    CInstanceLock window(CInstanceLock::GetSettingsLockPath(settings.string()));
    ASSERT_TRUE(window.Acquire(CInstanceLock::Kind::Window));
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = Spawn({"--wait", "600", "--json", "文書"});
    // Once it waits, as its event says.
    const auto deadline = start + std::chrono::seconds(30);
    while (ReadText(root / "out.txt").find("waiting") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGINT);
    const RunResult result = Wait(pid);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    EXPECT_EQ(result.nExit, 3) << result.strErr;
    const auto events = JsonLines(result.strOut);
    ASSERT_EQ(events.size(), 2u) << result.strOut;
    EXPECT_EQ(events[1]["reason"], "aborted");
    EXPECT_FALSE(fs::exists(dst));
}

TEST_F(RunnerTest, AFailureNamesTheSideThatFailed) {
    if (getuid() != 0) {
        GTEST_SKIP() << "drops from root to another user";
    }
    // Run as an unprivileged user: one destination folder refuses the write, one source file
    // cannot be read. Each failure names the path of the side that failed, never the other.
    WriteText(src / "ro/readable.txt", "to a folder that refuses it");
    WriteText(src / "secret.txt", "only root reads this");
    WriteText(src / "plain.txt", "plain");
    fs::permissions(src / "secret.txt", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directories(dst / "ro");
    const fs::perms readOnly = fs::perms::owner_all | fs::perms::group_read |
                               fs::perms::group_exec | fs::perms::others_read |
                               fs::perms::others_exec;
    fs::permissions(dst / "ro", readOnly);
    WriteSettings({Simple("文書")});
    // The user may write the settings' folder (the stamps), the destination and the runtime.
    fs::permissions(root, fs::perms::all);
    fs::permissions(settings, fs::perms::all);
    fs::permissions(dst, fs::perms::all);
    fs::permissions(runtime, fs::perms::all);
    fs::permissions(state, fs::perms::all); // and its log files
    listPrefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    const std::string previous = std::setlocale(LC_MESSAGES, nullptr);
    std::setlocale(LC_MESSAGES, "");
    const std::string denied = std::strerror(EACCES);
    std::setlocale(LC_MESSAGES, previous.c_str());

    const RunResult result = Run({"文書"});
    EXPECT_EQ(result.nExit, 1) << result.strErr;
    EXPECT_EQ(ReadText(dst / "plain.txt"), "plain");
    // One line each, in the order of the tree.
    std::set<std::string> lines;
    std::istringstream err(result.strErr);
    for (std::string line; std::getline(err, line);) {
        lines.insert(line);
    }
    EXPECT_EQ(lines, (std::set<std::string>{
                         "quillfen-run: " + (dst / "ro/readable.txt").string() + ": " + denied,
                         "quillfen-run: " + (src / "secret.txt").string() + ": " + denied,
                     }))
        << result.strErr;

    const RunResult json = Run({"--json", "文書"});
    EXPECT_EQ(json.nExit, 1) << json.strErr;
    std::map<std::string, nlohmann::json> failed; // by the path that failed
    for (const auto& event : JsonLines(json.strOut)) {
        if (event["event"] == "failed") {
            failed[event.value("path", "")] = event;
        }
    }
    ASSERT_EQ(failed.size(), 2u) << json.strOut;
    const nlohmann::json& refused = failed[(dst / "ro/readable.txt").string()];
    EXPECT_EQ(refused["action"], "copy");
    EXPECT_EQ(refused["side"], "dest");
    EXPECT_EQ(refused["source"], (src / "ro/readable.txt").string());
    EXPECT_EQ(refused["dest"], (dst / "ro/readable.txt").string());
    EXPECT_EQ(refused["code"], "EACCES");
    EXPECT_EQ(refused["message"], denied);
    const nlohmann::json& unreadable = failed[(src / "secret.txt").string()];
    EXPECT_EQ(unreadable["action"], "copy");
    EXPECT_EQ(unreadable["side"], "source");
    EXPECT_EQ(unreadable["source"], (src / "secret.txt").string());
    EXPECT_EQ(unreadable["dest"], (dst / "secret.txt").string());
    EXPECT_EQ(unreadable["code"], "EACCES");
}

TEST_F(RunnerTest, JsonNamesTheSettingsFileByItsAbsolutePath) {
    WriteText(src / "a.txt", "alpha");
    WriteSettings({Simple("文書")});
    // Given relative to the working folder and through a symlinked folder.
    fs::create_directory_symlink(root, root / "link");
    listPrefix = {"/usr/bin/env", "-C", root.string(), "--"};
    const RunResult result = Run({"--settings", "link/./Quillfen.ini", "--json", "文書"}, false);
    EXPECT_EQ(result.nExit, 0) << result.strErr;
    const auto events = JsonLines(result.strOut);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0]["settings"], (fs::canonical(root) / "Quillfen.ini").string());
}

namespace {

// "2026-12-20 02:30:00 +0000" for each second from t0 to t1: the runner's environment is UTC.
std::vector<std::string> LogTimesBetween(std::time_t t0, std::time_t t1) {
    std::vector<std::string> times;
    for (std::time_t t = t0; t <= t1; ++t) {
        std::tm utc{};
        gmtime_r(&t, &utc);
        char text[64];
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &utc);
        times.emplace_back(text);
    }
    return times;
}

bool HasLineStartingWithOneOf(const std::string& text, const std::string& prefix,
                              const std::vector<std::string>& values) {
    return std::any_of(values.begin(), values.end(), [&](const std::string& value) {
        return text.find("\n" + prefix + value + "\n") != std::string::npos;
    });
}

// A source with a file and a folder whose destination is blocked by a file: one error.
class RunnerLogTest : public RunnerTest {
protected:
    void MakeFailingRun() {
        WriteText(src / "a.txt", "alpha");
        WriteText(src / "sub/b.txt", "beta");
        WriteText(dst / "sub", "a file");
        WriteSettings({Simple("文書")});
    }
    void MakeSucceedingRun() {
        WriteText(src / "a.txt", "alpha");
        WriteSettings({Simple("文書")});
    }
    // A private session bus with a notification server on it; false (and the test skipped)
    // where dbus-daemon is missing.
    bool StartBus(const fs::path& socket) {
        bus = std::make_unique<PrivateBus>(socket.string());
        if (!bus->IsUp()) {
            return false;
        }
        server = std::make_unique<FakeNotificationServer>();
        return server->Start(bus->Address());
    }
    std::unique_ptr<PrivateBus> bus;
    std::unique_ptr<FakeNotificationServer> server;
};

TEST_F(RunnerLogTest, EveryRunLeavesALogFileWithWhatItDidAndWhy) {
    MakeFailingRun();
    const std::time_t t0 = std::time(nullptr);
    const RunResult failed = Run({"--quiet", "文書"});
    const std::time_t t1 = std::time(nullptr);
    ASSERT_EQ(failed.nExit, 1);
    std::vector<fs::path> logs = LogFiles();
    ASSERT_EQ(logs.size(), 1u);
    const std::string name = logs[0].filename().string();
    // Named by the start: "2026-12-20 02:30:00 +0000" as "2026-12-20T023000".
    std::set<std::string> stamps;
    for (const std::string& time : LogTimesBetween(t0, t1)) {
        stamps.insert(time.substr(0, 10) + "T" + time.substr(11, 2) + time.substr(14, 2) +
                      time.substr(17, 2));
    }
    EXPECT_EQ(stamps.count(name.substr(0, 17)), 1u) << name;
    EXPECT_EQ(name.substr(17), "-quillfen-run.log");
    struct stat st {};
    ASSERT_EQ(stat(logs[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "file names are nobody else's business";

    const std::string text = ReadText(logs[0]);
    EXPECT_EQ(text.rfind("quillfen-run ", 0), 0u) << text;
    EXPECT_TRUE(HasLineStartingWithOneOf(text, "開始: ", LogTimesBetween(t0, t1))) << text;
    EXPECT_TRUE(HasLineStartingWithOneOf(text, "終了: ", LogTimesBetween(t0, t1))) << text;
    EXPECT_NE(text.find("\n設定ファイル: " + settings.string() + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nコマンドライン: --settings " + settings.string() + " --quiet 文書\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\n結果: 終了(エラー: 1)\n終了コード: 1\n"), std::string::npos) << text;
    // The failure with its reason, as standard error had it, then the tree of --log.
    const std::string failureLine = failed.strErr.substr(0, failed.strErr.find('\n'));
    ASSERT_EQ(failureLine.rfind("quillfen-run: " + (dst / "sub").string() + ": ", 0), 0u);
    EXPECT_NE(text.find("\nエラー:\n  " + failureLine.substr(14) + "\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("\n文書 - エラー: 1\n  バックアップしたファイル: 1\n"), std::string::npos)
        << text;

    // A success writes one too, beside the first.
    fs::remove(dst / "sub");
    ASSERT_EQ(Run({"文書"}).nExit, 0);
    logs = LogFiles();
    ASSERT_EQ(logs.size(), 2u);
    const std::string second = ReadText(logs[1]);
    EXPECT_NE(second.find("\n結果: バックアップ成功\n終了コード: 0\n"), std::string::npos)
        << second;
    EXPECT_EQ(second.find("\nエラー:\n"), std::string::npos) << second;
    EXPECT_NE(second.find("\n文書 - 成功\n"), std::string::npos) << second;
}

TEST_F(RunnerLogTest, TheLogGoesWhereTheOptionsSay) {
    MakeSucceedingRun();
    const fs::path chosen = root / "chosen" / "run.log";
    fs::create_directories(chosen.parent_path());
    WriteText(chosen, "an older run\n");
    ASSERT_EQ(Run({"--log-file", chosen.string(), "文書"}).nExit, 0);
    EXPECT_NE(ReadText(chosen).find("\n結果: バックアップ成功\n"), std::string::npos)
        << ReadText(chosen);
    EXPECT_TRUE(LogFiles().empty()) << "one log, in the place asked for";
    EXPECT_EQ(ListTree(chosen.parent_path()), (std::set<std::string>{"run.log"}));

    ASSERT_EQ(Run({"--no-log-file", "文書"}).nExit, 0);
    EXPECT_TRUE(LogFiles().empty());
    EXPECT_FALSE(fs::exists(state / "quillfen"));

    // A log that cannot be written is said, and the run's outcome stays what it was.
    const RunResult blocked =
        Run({"--log-file", (root / "no/such/folder/run.log").string(), "文書"});
    EXPECT_EQ(blocked.nExit, 0);
    EXPECT_NE(blocked.strErr.find("quillfen-run: ログファイルを書き込めませんでした: "),
              std::string::npos)
        << blocked.strErr;
}

TEST_F(RunnerLogTest, OldLogsGoButTheNewestHundredAndOthersFilesStay) {
    MakeSucceedingRun();
    const fs::path folder = state / "quillfen/logs";
    fs::create_directories(folder);
    const std::time_t now = std::time(nullptr);
    std::vector<std::string> old;
    for (int i = 0; i < 105; ++i) {
        const std::time_t t = now - (200 + i) * 24 * 60 * 60;
        std::tm utc{};
        gmtime_r(&t, &utc);
        char name[64];
        std::strftime(name, sizeof name, "%Y-%m-%dT%H%M%S-quillfen.log", &utc);
        WriteText(folder / name, "old\n");
        old.emplace_back(name);
    }
    WriteText(folder / "notes.txt", "mine");
    WriteText(folder / "2020-01-01T000000-quillfen-run.log.orig", "mine too");
    ASSERT_EQ(Run({"文書"}).nExit, 0);

    const std::set<std::string> names = ListTree(folder);
    EXPECT_EQ(names.size(), 102u);
    EXPECT_EQ(names.count("notes.txt"), 1u);
    EXPECT_EQ(names.count("2020-01-01T000000-quillfen-run.log.orig"), 1u);
    // The new log and the 99 newest of the old ones.
    for (int i = 0; i < 105; ++i) {
        EXPECT_EQ(names.count(old[static_cast<std::size_t>(i)]), i < 99 ? 1u : 0u) << i;
    }
}

TEST_F(RunnerLogTest, NotificationsFollowTheOption) {
    if (!StartBus(root / "bus")) {
        GTEST_SKIP() << "dbus-daemon could not be started";
    }
    strBusAddress = bus->Address();
    struct Case {
        const char* what;
        bool bFails;
        std::vector<std::string> args;
        const char* expected; // the body's start; null: no notification
        bool bNamesLog;
    } cases[] = {
        {"errors, by default", true, {}, "quillfen-run: 終了(エラー: 1)\n文書 - エラー: 1\n", true},
        {"a success, by default", false, {}, nullptr, false},
        {"a success, always",
         false,
         {"--notify", "always"},
         "quillfen-run: バックアップ成功\n文書 - 成功\n",
         true},
        {"errors, never", true, {"--notify=never"}, nullptr, false},
        {"errors without a log file",
         true,
         {"--no-log-file"},
         "quillfen-run: 終了(エラー: 1)\n文書 - エラー: 1",
         false},
    };
    std::size_t nSeen = 0;
    for (const Case& c : cases) {
        fs::remove_all(dst);
        fs::remove_all(src);
        fs::remove_all(state / "quillfen");
        c.bFails ? MakeFailingRun() : MakeSucceedingRun();
        std::vector<std::string> args = c.args;
        args.push_back("文書");
        const RunResult result = Run(args);
        EXPECT_EQ(result.nExit, c.bFails ? 1 : 0) << c.what << result.strErr;
        // The runner has its answer before it ends: what the server has now is all it gets.
        const std::vector<ReceivedNotice> notices = server->Notices();
        ASSERT_EQ(notices.size(), nSeen + (c.expected != nullptr ? 1 : 0)) << c.what;
        if (c.expected == nullptr) {
            continue;
        }
        const ReceivedNotice& notice = notices.back();
        ++nSeen;
        EXPECT_EQ(notice.strSummary, "Quillfen") << c.what;
        EXPECT_EQ(notice.strDesktopEntry, "org.quillfen.Quillfen") << c.what;
        EXPECT_EQ(notice.strBody.rfind(c.expected, 0), 0u) << c.what << "\n" << notice.strBody;
        const std::vector<fs::path> logs = LogFiles();
        if (c.bNamesLog) {
            ASSERT_EQ(logs.size(), 1u) << c.what;
            EXPECT_TRUE(notice.strBody.ends_with("\nログ: " + logs[0].string())) << notice.strBody;
        } else {
            EXPECT_EQ(notice.strBody.find("ログ: "), std::string::npos) << notice.strBody;
        }
    }
}

// A refusal is what a scheduled run most needs to tell: the settings in use past the wait, the
// destination's drive not plugged in, folders inside one another.
TEST_F(RunnerLogTest, ARefusedRunLeavesItsLogAndNotifies) {
    if (!StartBus(root / "bus")) {
        GTEST_SKIP() << "dbus-daemon could not be started";
    }
    strBusAddress = bus->Address();
    WriteText(src / "a.txt", "alpha");
    const fs::path lockPath = CInstanceLock::GetSettingsLockPath(settings.string());
    struct Case {
        const char* what;
        int nExit;
        const char* reason;    // in the log's error lines and in the notification
        const char* condition; // the notification's line for the conditions
    } cases[] = {
        {"settings in use", 4, "が設定ファイルを使用中のため実行できません", "条件: 文書"},
        {"drive missing", 1, "バックアップ先のドライブが見つかりません", "文書 - エラー: 1"},
        {"overlap", 1, "バックアップ元とバックアップ先が重なっています", "文書 - エラー: 1"},
    };
    for (const Case& c : cases) {
        fs::remove_all(state / "quillfen");
        Condition condition = Simple("文書");
        std::unique_ptr<CInstanceLock> window;
        if (std::string(c.what) == "settings in use") {
            window = std::make_unique<CInstanceLock>(lockPath.string());
            ASSERT_TRUE(window->Acquire(CInstanceLock::Kind::Window));
        } else if (std::string(c.what) == "drive missing") {
            condition.strToDrive = "uuid:0ff1ce00-dead-beef-0000-000000000000|" + dst.string();
        } else {
            condition.strTo = (src / "backup").string();
        }
        WriteSettings({condition});
        const std::size_t nBefore = server->Notices().size();
        const RunResult result = Run({"--quiet", "文書"});
        window.reset();
        EXPECT_EQ(result.nExit, c.nExit) << c.what << result.strErr;
        EXPECT_NE(result.strErr.find(c.reason), std::string::npos) << c.what << result.strErr;
        EXPECT_FALSE(fs::exists(dst)) << c.what;

        const std::vector<fs::path> logs = LogFiles();
        ASSERT_EQ(logs.size(), 1u) << c.what;
        const std::string text = ReadText(logs[0]);
        EXPECT_NE(text.find("\nエラー:\n"), std::string::npos) << c.what << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << c.what << text;
        EXPECT_NE(text.find("\n終了コード: " + std::to_string(c.nExit) + "\n"), std::string::npos)
            << text;

        const std::vector<ReceivedNotice> notices = server->Notices();
        ASSERT_EQ(notices.size(), nBefore + 1) << c.what;
        const std::string& body = notices.back().strBody;
        EXPECT_NE(body.find(c.reason), std::string::npos) << c.what << body;
        EXPECT_NE(body.find("\n" + std::string(c.condition)), std::string::npos) << c.what << body;
        EXPECT_TRUE(body.ends_with("\nログ: " + logs[0].string())) << body;
    }
}

// Cron sets no bus variable, and a systemd unit may not either: the user's own bus socket is
// found all the same.
TEST_F(RunnerLogTest, TheSessionBusIsFoundWithoutTheVariable) {
    if (!StartBus(runtime / "bus")) {
        GTEST_SKIP() << "dbus-daemon could not be started";
    }
    strBusAddress.clear();
    MakeFailingRun();
    EXPECT_EQ(Run({"--quiet", "文書"}).nExit, 1);
    EXPECT_EQ(server->Notices().size(), 1u);
}

TEST_F(RunnerLogTest, WithoutABusOrAServerNothingElseChanges) {
    MakeFailingRun();
    const RunResult quiet = Run({"--quiet", "--notify", "never", "文書"});
    ASSERT_EQ(quiet.nExit, 1);
    // No bus at all (the fixture's address leads nowhere), then a bus without a server.
    EXPECT_EQ(Run({"--quiet", "文書"}).strErr, quiet.strErr);
    PrivateBus empty((root / "bus").string());
    if (!empty.IsUp()) {
        GTEST_SKIP() << "dbus-daemon could not be started";
    }
    strBusAddress = empty.Address();
    const RunResult result = Run({"--quiet", "--notify", "always", "文書"});
    EXPECT_EQ(result.nExit, 1);
    EXPECT_EQ(result.strErr, quiet.strErr);
}

// --keep-versions keeps what a run replaces and removes although the settings say nothing of
// versions; --list-versions lists that run; --restore --as-of a date before it brings back
// the backup as it was then, without what the run added.
TEST_F(RunnerTest, KeepVersionsListThemAndRestoreAsOfADate) {
    WriteText(dst / "a.txt", "old");
    WriteText(dst / "b.txt", "bee");
    WriteText(src / "a.txt", "new");
    WriteText(src / "c.txt", "sea");
    SetMtime(dst / "a.txt", 1000000000);
    SetMtime(dst / "b.txt", 1000000000);
    SetMtime(src / "a.txt", 1100000000);
    Condition condition = Simple("文書");
    condition.bSync = 1;
    WriteSettings({condition}, 0);
    const RunResult run = Run({"--keep-versions", "文書"});
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_EQ(ReadText(dst / "a.txt"), "new");
    EXPECT_FALSE(fs::exists(dst / "b.txt"));
    EXPECT_TRUE(fs::is_directory(dst / ".quillfen-versions"));

    const RunResult listed = Run({"--list-versions", "文書"});
    ASSERT_EQ(listed.nExit, 0) << listed.strErr;
    // One run: its name, its date, two versions (a.txt replaced, b.txt removed), one added.
    ASSERT_EQ(std::count(listed.strOut.begin(), listed.strOut.end(), '\n'), 1) << listed.strOut;
    EXPECT_EQ(listed.strOut.rfind("文書\t", 0), 0u) << listed.strOut;
    EXPECT_NE(listed.strOut.find("\t2\t1\n"), std::string::npos) << listed.strOut;

    fs::remove_all(src);
    const RunResult restored = Run({"--restore", "--as-of", "2000-01-01 00:00", "文書"});
    ASSERT_EQ(restored.nExit, 0) << restored.strErr;
    EXPECT_EQ(ListTree(src), (std::set<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(ReadText(src / "a.txt"), "old");
    EXPECT_EQ(ReadText(src / "b.txt"), "bee");

    // The date as the list gives it, seconds included: the run after it holds nothing newer.
    const std::string when = listed.strOut.substr(std::string("文書\t").size(), 19);
    fs::remove_all(src);
    ASSERT_EQ(Run({"--restore", "--as-of", when, "文書"}).nExit, 0);
    EXPECT_EQ(ListTree(src), (std::set<std::string>{"a.txt", "c.txt"}));
    EXPECT_EQ(ReadText(src / "a.txt"), "new");

    const RunResult bad = Run({"--as-of", "2000-01-01", "文書"});
    EXPECT_EQ(bad.nExit, 2);
}

// A byte flipped in a backup, same size and time: the backup's compare rule calls the pair
// equal; --verify reads both files, reports the difference and changes nothing, --repair copies
// the file again, and the verify after it is clean. No verify stamps the condition.
TEST_F(RunnerTest, VerifyFindsAFlippedByteAndRepairMendsIt) {
    WriteText(src / "a.txt", "0123456789");
    WriteText(src / "sub/b.txt", "same");
    WriteSettings({Simple("検証")}, 0);
    ASSERT_EQ(Run({"検証"}).nExit, 0);
    const long long tmBackup = StoredTmLast(0);
    WriteText(dst / "a.txt", "0123X56789");
    SetMtime(src / "a.txt", 1700000000);
    SetMtime(dst / "a.txt", 1700000000);
    WriteText(src / "new.txt", "not yet backed up");

    const RunResult verify = Run({"--verify", "検証"});
    EXPECT_EQ(verify.nExit, 1) << verify.strErr;
    EXPECT_EQ(verify.strErr, "quillfen-run: " + (dst / "a.txt").string() + ": 内容が異なります\n");
    EXPECT_EQ(verify.strOut, "終了(エラー: 1)\n");
    EXPECT_EQ(ReadText(dst / "a.txt"), "0123X56789");
    EXPECT_FALSE(fs::exists(dst / "new.txt"));
    EXPECT_EQ(StoredTmLast(0), tmBackup);

    const RunResult json = Run({"--verify", "--json", "検証"});
    EXPECT_EQ(json.nExit, 1);
    const auto events = JsonLines(json.strOut);
    EXPECT_EQ(EventNames(events),
              (std::vector<std::string>{"start", "condition_begin", "phase", "phase", "failed",
                                        "condition_end", "done"}))
        << json.strOut;
    ASSERT_EQ(events.size(), 7u);
    EXPECT_EQ(events[0]["mode"], "verify");
    EXPECT_EQ(events[3]["phase"], "compare");
    EXPECT_EQ(events[3]["files"], 2);
    EXPECT_EQ(events[3]["bytes"], 14);
    const auto& failed = events[4];
    EXPECT_EQ(failed["action"], "verify");
    EXPECT_EQ(failed["code"], "content_differs");
    EXPECT_EQ(failed["message"], "内容が異なります");
    EXPECT_EQ(failed["side"], "dest");
    EXPECT_EQ(failed["path"], (dst / "a.txt").string());
    EXPECT_EQ(failed["source"], (src / "a.txt").string());
    EXPECT_EQ(failed["repaired"], false);
    const auto& end = events[5];
    EXPECT_EQ(end["verified"], 1);
    EXPECT_EQ(end["differing"], 1);
    EXPECT_EQ(end["repaired"], 0);
    EXPECT_EQ(end["unchecked"], 1);
    EXPECT_EQ(end["errors"], 1);
    EXPECT_EQ(events[6]["exit"], 1);

    const RunResult repair = Run({"--verify", "--repair", "--json", "検証"});
    EXPECT_EQ(repair.nExit, 1);
    const auto repaired = JsonLines(repair.strOut);
    ASSERT_GE(repaired.size(), 3u);
    bool bRepairedEvent = false;
    for (const auto& event : repaired) {
        if (event["event"] == "failed") {
            EXPECT_EQ(event["repaired"], true);
            bRepairedEvent = true;
        }
        if (event["event"] == "condition_end") {
            EXPECT_EQ(event["repaired"], 1);
            EXPECT_EQ(event["copied"], 1);
        }
    }
    EXPECT_TRUE(bRepairedEvent) << repair.strOut;
    EXPECT_EQ(ReadText(dst / "a.txt"), "0123456789");
    EXPECT_FALSE(fs::exists(dst / "new.txt")); // a repair copies only what differed

    const RunResult clean = Run({"--verify", "検証"});
    EXPECT_EQ(clean.nExit, 0) << clean.strErr;
    EXPECT_EQ(clean.strOut, "検証成功\n");
    EXPECT_EQ(clean.strErr, "");
    EXPECT_EQ(StoredTmLast(0), tmBackup);
}

// With --size-change a copy of another size is replaced even though its time is the source's.
TEST_F(RunnerTest, SizeChangeCopiesAFileOfAnotherSize) {
    WriteText(src / "a.txt", "longer text");
    WriteText(dst / "a.txt", "short");
    SetMtime(src / "a.txt", 1700000000);
    SetMtime(dst / "a.txt", 1700000000);
    WriteSettings({Simple("サイズ")}, 0);
    ASSERT_EQ(Run({"サイズ"}).nExit, 0);
    EXPECT_EQ(ReadText(dst / "a.txt"), "short");
    ASSERT_EQ(Run({"--size-change", "サイズ"}).nExit, 0);
    EXPECT_EQ(ReadText(dst / "a.txt"), "longer text");
}

// What a run leaves out is a warning, no error: one line per condition and kind (none with
// --quiet), a "warning" event with its kind and count before "condition_end", exit status 0.
TEST_F(RunnerTest, WarningsAreOneLineEachAndLeaveTheExitStatusAtZero) {
    WriteText(src / "plain.txt", "plain");
    WriteText(root / "outside.txt", "outside");
    fs::create_symlink("plain.txt", src / "in");
    fs::create_symlink("../outside.txt", src / "out");
    fs::create_symlink("../outside.txt", src / "out2");
    fs::create_symlink("nothing", src / "dangling");
    WriteSettings({Simple("リンク")});

    const RunResult text = Run({"--symlinks", "follow", "--log", "リンク"});
    EXPECT_EQ(text.nExit, 0) << text.strErr;
    EXPECT_EQ(
        text.strErr,
        "quillfen-run: 警告: リンク: "
        "リンク先がバックアップ元の外にあるため除いたシンボリックリンク: 2\n"
        "quillfen-run: 警告: リンク: リンク先が見つからないため除いたシンボリックリンク: 1\n");
    EXPECT_EQ(text.strOut.rfind("リンク - 成功\n", 0), 0u) << text.strOut;
    EXPECT_NE(text.strOut.find("リンク先が見つからないため除いたシンボリックリンク: 1\n    " +
                               (src / "dangling").string() + "\n"),
              std::string::npos)
        << text.strOut;
    EXPECT_EQ(ReadText(dst / "in"), "plain");
    EXPECT_FALSE(fs::exists(fs::symlink_status(dst / "out")));

    const RunResult quiet = Run({"--symlinks", "follow", "--quiet", "リンク"});
    EXPECT_EQ(quiet.nExit, 0);
    EXPECT_EQ(quiet.strErr, "");

    const RunResult json = Run({"--json", "--symlinks=follow", "リンク"});
    EXPECT_EQ(json.nExit, 0) << json.strErr;
    EXPECT_EQ(json.strErr, "");
    const auto events = JsonLines(json.strOut);
    EXPECT_EQ(EventNames(events),
              (std::vector<std::string>{"start", "condition_begin", "phase", "warning", "warning",
                                        "condition_end", "done"}))
        << json.strOut;
    ASSERT_EQ(events.size(), 7u);
    EXPECT_EQ(events[3]["kind"], "symlink_outside");
    EXPECT_EQ(events[3]["count"], 2);
    EXPECT_EQ(events[3]["index"], 0);
    EXPECT_EQ(events[3]["message"],
              "リンク先がバックアップ元の外にあるため除いたシンボリックリンク: 2");
    EXPECT_EQ(events[4]["kind"], "symlink_dangling");
    EXPECT_EQ(events[4]["count"], 1);
    EXPECT_EQ(events[5]["errors"], 0);
    EXPECT_EQ(events[6]["status"], "success");
    EXPECT_EQ(events[6]["exit"], 0);

    // Kept, the links are links again (the destination holds them), and no warning is left.
    const RunResult kept = Run({"リンク"});
    EXPECT_EQ(kept.nExit, 0) << kept.strErr;
    EXPECT_EQ(kept.strErr, "");
    EXPECT_EQ(fs::read_symlink(dst / "in"), "plain.txt");
    EXPECT_EQ(fs::read_symlink(dst / "out"), "../outside.txt");
}

// The question nobody could answer is a warning with its kind and the files it kept.
TEST_F(RunnerTest, JsonWarnsOfTheUnansweredQuestionWithItsCount) {
    WriteText(src / "keep.txt", "k");
    for (const char* name : {"keep.txt", "old1.txt", "old2.txt", "old3.txt"}) {
        WriteText(dst / name, "d");
    }
    SetMtime(src / "keep.txt", 1000000000);
    SetMtime(dst / "keep.txt", 1000000000);
    Condition condition = Simple("同期");
    condition.bSync = 1;
    WriteSettings({condition}, 1);
    const RunResult result = Run({"--json", "同期"});
    EXPECT_EQ(result.nExit, 1);
    bool bFound = false;
    for (const auto& event : JsonLines(result.strOut)) {
        if (event.value("event", "") == "warning") {
            EXPECT_EQ(event["kind"], "sync_unanswered");
            EXPECT_EQ(event["count"], 3);
            bFound = true;
        }
    }
    EXPECT_TRUE(bFound) << result.strOut;
}

} // namespace

namespace {

bool HasJapanese(const std::string& text) {
    // Kana, CJK ideographs and the half-width forms all start with these UTF-8 lead bytes.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const auto next = static_cast<unsigned char>(text[i + 1]);
        if ((lead == 0xe3 && next >= 0x80) || (lead >= 0xe4 && lead <= 0xe9) ||
            (lead == 0xef && (next == 0xbc || next == 0xbd || next == 0xbe))) {
            return true;
        }
    }
    return false;
}

// The keys of every JSON line and its codes, which never change with the language.
std::vector<std::string> JsonShape(const std::string& text) {
    std::vector<std::string> shape;
    for (const auto& event : JsonLines(text)) {
        std::string line;
        for (const auto& [key, value] : event.items()) {
            line += key +
                    (key == "code" || key == "event" || key == "status" || key == "action"
                         ? "=" + value.dump()
                         : "") +
                    " ";
        }
        shape.push_back(line);
    }
    return shape;
}

} // namespace

// Under an English locale the runner speaks English: its usage, its messages and the JSON
// messages; under Japanese, C and a locale without a catalogue it speaks as it always did.
TEST_F(RunnerTest, TheUserInterfaceLanguageFollowsTheLocale) {
    std::string why;
    if (!GenerateLocale(root / "locales", "en_US", "UTF-8", &why)) {
        GTEST_SKIP() << why;
    }
    const std::string locpath = "LOCPATH=" + (root / "locales").string();
    WriteSettings({Condition{"missing", (root / "nosuch").string(), dst.string()}});

    listLocaleEnv = {"LANG=en_US.UTF-8", locpath};
    RunResult help = Run({"--help"}, false);
    EXPECT_EQ(help.nExit, 0);
    EXPECT_EQ(help.strOut.rfind("Usage:\n", 0), 0u) << help.strOut;
    EXPECT_FALSE(HasJapanese(help.strOut)) << help.strOut;
    RunResult english = Run({"missing"});
    EXPECT_EQ(english.nExit, 1);
    EXPECT_NE(english.strErr.find("The source is not there"), std::string::npos) << english.strErr;
    EXPECT_FALSE(HasJapanese(english.strErr + english.strOut)) << english.strErr;
    const RunResult englishJson = Run({"--json", "missing"});
    const RunResult bogus = Run({"--bogus"});
    EXPECT_NE(bogus.strErr.find("Unknown option: --bogus"), std::string::npos) << bogus.strErr;

    const struct {
        const char* what;
        std::vector<std::string> env;
    } japanese[] = {
        {"Japanese", {"LANG=ja_JP.UTF-8"}},
        {"C", {"LANG=C"}},
        {"no locale at all", {"LANG="}},
        {"LANGUAGE under C", {"LANGUAGE=en", "LC_ALL=C"}},
        {"a language without a catalogue", {"LANG=de_DE.UTF-8"}},
        {"LANGUAGE naming Japanese first", {"LANGUAGE=ja:en", "LANG=en_US.UTF-8", locpath}},
    };
    for (const auto& c : japanese) {
        listLocaleEnv = c.env;
        const RunResult usage = Run({"--help"}, false);
        EXPECT_EQ(usage.strOut.rfind("使い方:\n", 0), 0u) << c.what << "\n" << usage.strOut;
        const RunResult result = Run({"missing"});
        EXPECT_NE(result.strErr.find("バックアップ元に対象がありません"), std::string::npos)
            << c.what << "\n"
            << result.strErr;
        const RunResult json = Run({"--json", "missing"});
        EXPECT_EQ(JsonShape(json.strOut), JsonShape(englishJson.strOut)) << c.what;
        EXPECT_NE(json.strOut, englishJson.strOut) << c.what << ": the messages differ";
    }
    bool bFailed = false;
    for (const auto& event : JsonLines(englishJson.strOut)) {
        if (event["event"] == "failed") {
            bFailed = true;
            EXPECT_EQ(event["code"], "no_source");
            EXPECT_EQ(event["message"], "The source is not there");
        }
    }
    EXPECT_TRUE(bFailed) << englishJson.strOut;
    EXPECT_FALSE(HasJapanese(englishJson.strOut)) << englishJson.strOut;
}
