// Backups with the real quillfen-run onto the destinations people actually use: an exFAT
// and a FAT32 drive (images on loop devices through their FUSE drivers) and an sshfs share.
// Each test skips, saying why, where the machine cannot mount the drive.

#include "../support/MountedTarget.h"
#include "../support/TextFiles.h"
#include "../support/WriteWatch.h"
#include "engine/NameEncoding.h"
#include "platform/FileSystem.h"
#include "platform/FsProbe.h"
#include "platform/Utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using mounted::CMountedTarget;
using mounted::Kind;

namespace {

constexpr const char* kNameTaken =
    "バックアップ先では大文字と小文字を区別しないため、次の名前と重なります: ";
constexpr const char* kNameRefused = "この名前はバックアップ先に作成できません";
constexpr const char* kNoDrive = "バックアップ先のドライブが見つかりません";
constexpr const char* kLinksLeftOut =
    "quillfen-run: 警告: usb: バックアップ先に保存できないため除いたシンボリックリンク: ";

void SetMtime(const fs::path& path, std::time_t sec, long nsec) {
    const timespec times[2] = {{sec, nsec}, {sec, nsec}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

struct stat Lstat(const fs::path& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st;
}

// Every entry below root with what identifies its state: content or link and mtime seconds.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::path& path = it->path();
        const struct stat st = Lstat(path);
        std::string state = "/"; // a folder's own time is not the backup's business
        if (S_ISLNK(st.st_mode)) {
            state = std::to_string(st.st_mtim.tv_sec) + " -> " + fs::read_symlink(path).string();
        } else if (S_ISREG(st.st_mode)) {
            state = std::to_string(st.st_mtim.tv_sec) + " " + ReadText(path);
        }
        out[fs::relative(path, root).string()] = state;
    }
    return out;
}

// Every entry below root with its content (a folder: "/"), whatever the times.
std::map<std::string, std::string> Contents(const fs::path& root) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        out[fs::relative(it->path(), root).string()] =
            it->is_directory() ? std::string("/") : ReadText(it->path());
    }
    return out;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The path with each name below root as a restore reads it back from a FAT or exFAT drive.
std::string Decoded(const std::string& relative) {
    std::string out;
    std::size_t start = 0;
    while (start <= relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string::npos) {
            end = relative.size();
        }
        out += (start > 0 ? "/" : "") + DecodeName(relative.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Whether a drive's driver holds names beyond ASCII at all: fusefat holds none (a full-width
// colon no more than an "ä"), the kernel's FAT drivers and exfat-fuse do.
bool HoldsWideNames(const fs::path& folder) {
    const fs::path probe = folder / "\uFF41";
    std::ofstream(probe) << "";
    const bool bHolds = fs::exists(probe);
    std::error_code ignored;
    fs::remove(probe, ignored);
    return bHolds;
}

// Every entry below root under its own name: a link's target, a file's content (and with
// bTimes its mtime seconds), "/" for a folder.
std::map<std::string, std::string> Listing(const fs::path& root, bool bTimes = false) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::path& path = it->path();
        const struct stat st = Lstat(path);
        std::string state = "/";
        if (S_ISLNK(st.st_mode)) {
            // sshfs may not read back a link that leads out of the share.
            std::error_code unread;
            state = "-> " + fs::read_symlink(path, unread).string();
        } else if (S_ISREG(st.st_mode)) {
            state = ReadText(path);
        }
        if (bTimes && state != "/") {
            state += " " + std::to_string(st.st_mtim.tv_sec);
        }
        out[path.lexically_relative(root).string()] = state;
    }
    return out;
}

class RemovableTargetTest : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/quillfen-target-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        fs::create_directories(root / "runtime");
        fs::permissions(root / "runtime", fs::perms::owner_all);
        fs::create_directories(root / "drive");
        setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        // The runs' log files, and no notification on the desktop the tests run on.
        setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root / "no-bus").string()).c_str(), 1);
        setenv("LC_ALL", "C.UTF-8", 1);
        target = std::make_unique<CMountedTarget>(GetParam(), (root / "drive").string());
        std::string why;
        if (!target->Start(why)) {
            GTEST_SKIP() << mounted::KindName(GetParam()) << " not available here: " << why;
        }
        src = root / "src";
        dst = fs::path(target->MountPoint()) / "backup";
        bFolds = GetParam() != Kind::Sshfs;
        bWideNames = HoldsWideNames(target->MountPoint());
    }

    void TearDown() override {
        const bool bClean = !target || (target->Stop(), !target->IsMounted());
        target.reset();
        // Never walk into a drive that would not unmount.
        if (bClean && !root.empty()) {
            std::error_code ignored;
            fs::remove_all(root, ignored);
        }
    }

    // The tree of the first backup: names that differ only in case, odd-second times with a
    // fraction, a private file, a symlink and a name FAT and exFAT cannot hold.
    void MakeSourceTree() {
        WriteText(src / "README.txt", "upper");
        WriteText(src / "readme.txt", "lower");
        WriteText(src / "Dir/one", "one");
        WriteText(src / "dir/two", "two");
        WriteText(src / "odd.txt", "odd");
        SetMtime(src / "odd.txt", 1614834367, 500000000); // 2021-03-04 05:06:07.5
        WriteText(src / "priv.txt", "private");
        fs::permissions(src / "priv.txt", fs::perms::owner_read | fs::perms::owner_write);
        WriteText(src / "plain.txt", "plain");
        fs::create_symlink("odd.txt", src / "link");
        WriteText(src / "a:b", "colon");
        WriteText(src / "c?d/inside.txt", "in a folder FAT cannot name");
    }

    void WriteSettings(const fs::path& from, const fs::path& to) {
        std::ofstream out(root / "Quillfen.ini", std::ios::binary | std::ios::trunc);
        out << "[Data]\nnData=1\n[Data000]\nstrName=usb\nstrFrom=" << from.string()
            << "\nstrTo=" << to.string() << "\nbSync=1\nbSubFolder=1\n";
    }

    mounted::CommandResult RunRunner(std::vector<std::string> args) {
        std::vector<std::string> argv = {QUILLFEN_RUN_PATH, "--settings",
                                         (root / "Quillfen.ini").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back("usb");
        return mounted::RunCommand(argv, (root / "runner.txt").string());
    }

    // The drive the settings remember for the condition.
    std::string DriveKey() const {
        std::ifstream in(root / "Quillfen.ini");
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("strToDrive=", 0) == 0) {
                return line.substr(11);
            }
        }
        return {};
    }

    // The failure lines of a run, sorted; the warning lines apart.
    static std::vector<std::string> FailureLines(const std::string& output) {
        std::vector<std::string> lines;
        for (const std::string& line : Lines(output)) {
            if (line.rfind("quillfen-run: ", 0) == 0 && !IsWarning(line)) {
                lines.push_back(line);
            }
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    }
    static bool IsWarning(const std::string& line) {
        return line.rfind("quillfen-run: 警告: ", 0) == 0;
    }
    static std::vector<std::string> WarningLines(const std::string& output) {
        std::vector<std::string> lines;
        for (const std::string& line : Lines(output)) {
            if (IsWarning(line)) {
                lines.push_back(line);
            }
        }
        return lines;
    }

    // Of two source names that fold together, the one the destination took; the other one's
    // failure line names it, at the destination's path that could not be made.
    std::string TakenOf(const std::vector<std::string>& failures, const std::string& a,
                        const std::string& b) {
        for (const std::string& line : failures) {
            if (line == "quillfen-run: " + (dst / a).string() + ": " + kNameTaken + b) {
                return b;
            }
            if (line == "quillfen-run: " + (dst / b).string() + ": " + kNameTaken + a) {
                return a;
            }
        }
        ADD_FAILURE() << "no line for " << a << " / " << b;
        return a;
    }

    fs::path root;
    fs::path src;
    fs::path dst;
    bool bFolds = false;
    bool bWideNames = false;
    std::unique_ptr<CMountedTarget> target;
};

TEST_P(RemovableTargetTest, TheProbeFindsWhatTheDriveKeeps) {
    // The destination is not made yet: nothing to probe, and nothing is written above it.
    EXPECT_FALSE(GetSystemVolumes().ProbeFolder(dst.string()).Ok());
    EXPECT_TRUE(fs::is_empty(target->MountPoint()));
    fs::create_directory(dst);
    const FsResultOr<DestTraits> probed = GetSystemVolumes().ProbeFolder(dst.string());
    ASSERT_TRUE(probed.Ok());
    const DestTraits& traits = *probed;
    EXPECT_TRUE(fs::is_empty(dst)) << "the probe left something behind";
    // FAT and exFAT refuse FAT's names and hold no links; the share holds both.
    EXPECT_EQ(traits.bFatNames, GetParam() != Kind::Sshfs);
    EXPECT_EQ(traits.bNoSymlinks, GetParam() != Kind::Sshfs);
    constexpr std::int64_t kSecond = 10000000;
    switch (GetParam()) {
    case Kind::ExFat:
        EXPECT_TRUE(traits.bFoldCase);
        EXPECT_FALSE(traits.bFoldAsciiOnly) << "exFAT folds ä and Ä";
        EXPECT_GT(traits.nTimeStep, 0); // 10 ms on disk, whole seconds through exfat-fuse
        EXPECT_LE(traits.nTimeStep, kSecond);
        break;
    case Kind::Fat32:
        EXPECT_TRUE(traits.bFoldCase);
        EXPECT_EQ(traits.nTimeStep, 2 * kSecond);
        EXPECT_FALSE(traits.bRoundUp);
        break;
    case Kind::Sshfs:
        EXPECT_FALSE(traits.bFoldCase);
        EXPECT_EQ(traits.nTimeStep, kSecond); // SFTP carries whole seconds
        break;
    }
}

// What a plan takes the drive for, from the type of its file system alone.
TEST_P(RemovableTargetTest, ThePlansGuessAgreesWithTheProbe) {
    const FsResultOr<DestTraits> guess = GetSystemVolumes().GuessFolder(dst.string());
    ASSERT_TRUE(guess.Ok());
    const DestTraits& guessed = *guess;
    EXPECT_EQ(guessed.bFatNames, GetParam() != Kind::Sshfs);
    EXPECT_EQ(guessed.bNoSymlinks, GetParam() != Kind::Sshfs);
    // The same for a source there, as a restore reads from it.
    EXPECT_EQ(GetSystemVolumes().HoldsFatNames(dst.string()), GetParam() != Kind::Sshfs);
    EXPECT_FALSE(GetSystemVolumes().HoldsFatNames(root.string()));
    switch (GetParam()) {
    case Kind::ExFat:
        // exfat-fuse says only "fuseblk": the device's boot sector tells, for root.
        EXPECT_TRUE(guessed.bFoldCase);
        EXPECT_FALSE(guessed.bFoldAsciiOnly);
        break;
    case Kind::Fat32:
        EXPECT_TRUE(guessed.bFoldCase);
        EXPECT_EQ(guessed.nTimeStep, 2 * 10000000);
        break;
    case Kind::Sshfs:
        EXPECT_FALSE(guessed.bFoldCase); // the server decides: exact, as without a guess
        break;
    }
}

// A plan writes nothing on the drive, neither in the destination nor above one still to be
// made; what runs killed during their probe left there, in the spellings the drive shows,
// goes with the next run (and is not taken for files to synchronise away).
TEST_P(RemovableTargetTest, APlanWritesNothingOnTheDriveAndProbeLeftoversGo) {
    WriteText(src / "README.txt", "upper");
    WriteText(src / "sub/a.txt", "a");
    WriteSettings(src, dst);
    const fs::path mountPoint = target->MountPoint();
    {
        CWriteWatch watch({mountPoint.string()});
        ASSERT_TRUE(watch.Ok());
        const mounted::CommandResult plan = RunRunner({"--plan"});
        EXPECT_EQ(plan.nExit, 0) << plan.strOutput;
        EXPECT_EQ(watch.Changes(), std::vector<std::string>{});
        EXPECT_TRUE(fs::is_empty(mountPoint));
    }
    const mounted::CommandResult first = RunRunner({});
    ASSERT_EQ(first.nExit, 0) << first.strOutput;
    EXPECT_EQ(Snapshot(mountPoint).size(), 4u) << "only the destination and its copies";

    const std::string second = MakeTempName() + "-\xc3\xa4"; // the probe of "ä" and "Ä"
    const std::vector<std::string> leftovers = {MakeTempName(), Utf8::ToUpper(MakeTempName()),
                                                second,
                                                Utf8::ToUpper(MakeTempName() + "-\xc3\xa4")};
    std::set<std::string> made;
    for (const std::string& name : leftovers) {
        std::ofstream(dst / name) << "";
        if (fs::exists(dst / name)) {
            made.insert(name); // FAT drivers may refuse "ä"
        }
    }
    ASSERT_GE(made.size(), 2u);
    const auto before = Snapshot(mountPoint);
    {
        CWriteWatch watch({mountPoint.string()});
        const mounted::CommandResult plan = RunRunner({"--plan"});
        EXPECT_EQ(plan.nExit, 0) << plan.strOutput;
        EXPECT_EQ(watch.Changes(), std::vector<std::string>{});
        EXPECT_EQ(Snapshot(mountPoint), before);
    }
    const mounted::CommandResult run = RunRunner({"--log"});
    EXPECT_EQ(run.nExit, 0) << run.strOutput;
    EXPECT_TRUE(Contains(run.strOutput, "同期したファイルはありません")) << run.strOutput;
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dst)) {
        names.insert(entry.path().filename().string());
    }
    EXPECT_EQ(names, (std::set<std::string>{"README.txt", "sub"}));
}

TEST_P(RemovableTargetTest, FirstBackupStoresWhatTheDriveHoldsAndRerunsChangeNothing) {
    MakeSourceTree();
    WriteSettings(src, dst);

    const mounted::CommandResult first = RunRunner({});
    const std::vector<std::string> failures = FailureLines(first.strOutput);
    if (!bFolds) {
        // A Linux server behind the share holds every name, link and time.
        EXPECT_EQ(first.nExit, 0) << first.strOutput;
        EXPECT_TRUE(failures.empty()) << first.strOutput;
        EXPECT_EQ(ReadText(dst / "README.txt"), "upper");
        EXPECT_EQ(ReadText(dst / "readme.txt"), "lower");
        EXPECT_EQ(ReadText(dst / "a:b"), "colon");
        EXPECT_EQ(ReadText(dst / "c?d/inside.txt"), "in a folder FAT cannot name");
        EXPECT_EQ(fs::read_symlink(dst / "link"), "odd.txt");
        EXPECT_EQ(Lstat(dst / "priv.txt").st_mode & 0777, 0600u);
    } else {
        // Names the drive cannot hold go under their lookalikes, the link is left out with a
        // warning; one reasoned error per name that folds into another's, each naming the
        // destination's path. A driver without names beyond ASCII (fusefat) refuses the
        // lookalikes too, as it refuses "ä": one error each there, at its stored name.
        const bool bWide = bWideNames;
        EXPECT_EQ(first.nExit, 1) << first.strOutput;
        ASSERT_EQ(failures.size(), bWide ? 2u : 4u) << first.strOutput;
        EXPECT_EQ(WarningLines(first.strOutput),
                  std::vector<std::string>{kLinksLeftOut + std::string("1")});
        for (const char* stored : {"a\uFF1Ab", "c\uFF1Fd"}) {
            EXPECT_EQ(std::count(failures.begin(), failures.end(),
                                 "quillfen-run: " + (dst / stored).string() + ": " + kNameRefused),
                      bWide ? 0 : 1)
                << first.strOutput;
        }
        EXPECT_FALSE(fs::exists(fs::symlink_status(dst / "link")));
        // The name the destination took holds that file's data, never the other's.
        const std::string readme = TakenOf(failures, "README.txt", "readme.txt");
        EXPECT_EQ(ReadText(dst / readme), readme == "README.txt" ? "upper" : "lower");
        const std::string folder = TakenOf(failures, "Dir", "dir");
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dst)) {
            names.insert(entry.path().filename().string());
        }
        std::set<std::string> expected{readme, folder, "odd.txt", "priv.txt", "plain.txt"};
        if (bWide) {
            expected.insert({"a\uFF1Ab", "c\uFF1Fd"});
            EXPECT_EQ(ReadText(dst / "a\uFF1Ab"), "colon");
            EXPECT_EQ(ReadText(dst / "c\uFF1Fd/inside.txt"), "in a folder FAT cannot name");
        }
        EXPECT_EQ(names, expected);
        EXPECT_EQ(ReadText(dst / folder / (folder == "Dir" ? "one" : "two")),
                  folder == "Dir" ? "one" : "two");
    }
    EXPECT_EQ(ReadText(dst / "odd.txt"), "odd");
    EXPECT_EQ(ReadText(dst / "priv.txt"), "private");

    // The second run copies nothing, removes nothing and reports the same errors.
    const auto before = Snapshot(dst);
    const mounted::CommandResult second = RunRunner({"--log"});
    EXPECT_EQ(second.nExit, first.nExit) << second.strOutput;
    EXPECT_EQ(FailureLines(second.strOutput), failures);
    EXPECT_TRUE(Contains(second.strOutput, "バックアップしたファイルはありません"))
        << second.strOutput;
    EXPECT_TRUE(Contains(second.strOutput, "同期したファイルはありません")) << second.strOutput;
    EXPECT_EQ(Snapshot(dst), before);

    // A file that really changed is copied, also where the drive keeps 2-second steps.
    WriteText(src / "odd.txt", "changed");
    SetMtime(src / "odd.txt", 1614834369, 100000000); // two seconds later
    // A name whose case changed ends in the new case.
    fs::rename(src / "plain.txt", src / "Plain.txt");
    const mounted::CommandResult third = RunRunner({});
    EXPECT_EQ(third.nExit, first.nExit) << third.strOutput;
    EXPECT_EQ(FailureLines(third.strOutput), failures);
    EXPECT_EQ(ReadText(dst / "odd.txt"), "changed");
    std::set<std::string> plain;
    for (const auto& entry : fs::directory_iterator(dst)) {
        const std::string name = entry.path().filename().string();
        if (name == "plain.txt" || name == "Plain.txt") {
            plain.insert(name);
        }
    }
    EXPECT_EQ(plain, std::set<std::string>{"Plain.txt"});
    EXPECT_EQ(ReadText(dst / "Plain.txt"), "plain");

    // And that converges too.
    const auto after = Snapshot(dst);
    const mounted::CommandResult fourth = RunRunner({"--log"});
    EXPECT_TRUE(Contains(fourth.strOutput, "バックアップしたファイルはありません"))
        << fourth.strOutput;
    EXPECT_EQ(Snapshot(dst), after);
}

TEST_P(RemovableTargetTest, AnUnpluggedDriveIsOneErrorThatWritesNothing) {
    WriteText(src / "a.txt", "alpha");
    WriteText(src / "sub/b.txt", "beta");
    WriteSettings(src, dst);
    const mounted::CommandResult first = RunRunner({});
    ASSERT_EQ(first.nExit, 0) << first.strOutput;

    ASSERT_TRUE(target->Unplug());
    const fs::path mountPoint = target->MountPoint();
    ASSERT_TRUE(fs::is_empty(mountPoint));
    const mounted::CommandResult missing = RunRunner({"--log"});
    EXPECT_EQ(missing.nExit, 1) << missing.strOutput;
    EXPECT_EQ(FailureLines(missing.strOutput),
              std::vector<std::string>{"quillfen-run: " + dst.string() + ": " + kNoDrive});
    EXPECT_TRUE(Contains(missing.strOutput, std::string(kNoDrive) + ": " + dst.string()));
    EXPECT_TRUE(fs::is_empty(mountPoint)) << "written onto the system disk";
    const mounted::CommandResult json = RunRunner({"--json"});
    EXPECT_TRUE(Contains(json.strOutput, "\"action\":\"drive\",\"path\":\"" + dst.string()))
        << json.strOutput;
    EXPECT_TRUE(Contains(json.strOutput, std::string("\"message\":\"") + kNoDrive + ": "))
        << json.strOutput;

    // A destination folder left on the empty mount point is not the drive either.
    fs::create_directory(dst);
    const mounted::CommandResult stale = RunRunner({});
    EXPECT_EQ(stale.nExit, 1) << stale.strOutput;
    EXPECT_TRUE(fs::is_empty(dst));
    fs::remove(dst);

    // Plugged in again, with the destination deleted on the drive: it is made anew.
    std::string why;
    ASSERT_TRUE(target->Plug(why)) << why;
    fs::remove_all(dst);
    const mounted::CommandResult again = RunRunner({});
    EXPECT_EQ(again.nExit, 0) << again.strOutput;
    EXPECT_EQ(ReadText(dst / "sub/b.txt"), "beta");
}

TEST_P(RemovableTargetTest, TheDriveIsKnownByItsUuidUnderAnyDeviceName) {
    if (GetParam() == Kind::Sshfs) {
        GTEST_SKIP() << "a share has no device name";
    }
    constexpr const char* kOtherDrive = "バックアップ先のドライブが前回と異なります";
    WriteText(src / "a.txt", "alpha");
    WriteSettings(src, dst);
    const mounted::CommandResult first = RunRunner({});
    ASSERT_EQ(first.nExit, 0) << first.strOutput;
    const std::string drive = DriveKey();
    if (GetParam() == Kind::Fat32) {
        // fusefat puts no device into the mount table: such a drive is known by its place.
        ASSERT_TRUE(drive.starts_with("fuse.fusefat fusefat ")) << drive;
        GTEST_SKIP() << "fusefat names no device, so no drive can be told apart by it";
    }
    // Read from the drive itself where udev's links are missing, as in a container.
    EXPECT_TRUE(drive.starts_with("UUID=")) << drive;

    // A user who may not read the device (the window, or a run without root) sees the device
    // form alone, and still knows the drive that root remembered.
    if (::access("/usr/bin/setpriv", X_OK) == 0) {
        fs::permissions(root,
                        fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
        fs::permissions(root / "drive",
                        fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
        fs::permissions(src,
                        fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
        std::vector<std::string> argv = {"/usr/bin/setpriv",
                                         "--reuid=65534",
                                         "--regid=65534",
                                         "--clear-groups",
                                         "--",
                                         QUILLFEN_RUN_PATH,
                                         "--settings",
                                         (root / "Quillfen.ini").string(),
                                         "--plan",
                                         "usb"};
        const mounted::CommandResult user =
            mounted::RunCommand(argv, (root / "runner.txt").string());
        EXPECT_EQ(user.nExit, 0) << user.strOutput;
        EXPECT_FALSE(Contains(user.strOutput, kOtherDrive)) << user.strOutput;
    }

    // The same drive plugged in again under another device name.
    const std::string device = target->LoopDevice();
    std::string why;
    ASSERT_TRUE(target->PlugElsewhere(why)) << why;
    ASSERT_NE(target->LoopDevice(), device);
    WriteText(src / "b.txt", "beta");
    const mounted::CommandResult again = RunRunner({});
    EXPECT_EQ(again.nExit, 0) << again.strOutput;
    EXPECT_EQ(ReadText(dst / "b.txt"), "beta");
    EXPECT_EQ(DriveKey().substr(0, drive.find('|')), drive.substr(0, drive.find('|')));

    // Another drive in its place, with a destination folder of the same name: refused,
    // saying how to go on, also with --quiet.
    ASSERT_TRUE(target->ReplaceDrive(why)) << why;
    fs::create_directory(dst);
    const std::string remembered = DriveKey();
    for (const char* quiet : {"--log", "--quiet"}) {
        const mounted::CommandResult refused = RunRunner({quiet});
        EXPECT_EQ(refused.nExit, 1) << refused.strOutput;
        EXPECT_TRUE(Contains(refused.strOutput, std::string(kOtherDrive) + ": " + dst.string() +
                                                    " (このドライブを今後のバックアップ先にする"
                                                    "には --accept-drive を指定してください)"))
            << refused.strOutput;
        EXPECT_TRUE(fs::is_empty(dst)) << "written onto another drive";
        EXPECT_EQ(DriveKey(), remembered);
    }

    // Said to be the destination now: the run goes ahead and the drive is remembered.
    const mounted::CommandResult accepted = RunRunner({"--accept-drive"});
    EXPECT_EQ(accepted.nExit, 0) << accepted.strOutput;
    EXPECT_EQ(ReadText(dst / "a.txt"), "alpha");
    EXPECT_NE(DriveKey(), remembered);
    const mounted::CommandResult after = RunRunner({});
    EXPECT_EQ(after.nExit, 0) << after.strOutput;
    EXPECT_FALSE(Contains(after.strOutput, kOtherDrive)) << after.strOutput;
}

TEST_P(RemovableTargetTest, RestoreBringsBackWhatTheDriveHolds) {
    MakeSourceTree();
    WriteSettings(src, dst);
    RunRunner({});
    const auto backup = Snapshot(dst);

    // Restore into a fresh folder: the condition's source is the restore's destination.
    const fs::path restored = root / "restored";
    WriteSettings(restored, dst);
    const mounted::CommandResult restore = RunRunner({"--restore", "--log"});
    EXPECT_EQ(restore.nExit, 0) << restore.strOutput;
    EXPECT_TRUE(FailureLines(restore.strOutput).empty()) << restore.strOutput;
    // Every name as it was in the source, from the name the drive holds.
    std::map<std::string, std::string> readBack;
    for (const auto& [name, state] : backup) {
        readBack[bFolds ? Decoded(name) : name] = state;
    }
    if (bFolds && bWideNames) {
        EXPECT_EQ(readBack.count("a:b"), 1u);
    }
    EXPECT_EQ(Snapshot(restored), readBack);
    // The drive's time is what comes back: the odd second within the drive's step.
    const std::time_t odd = Lstat(restored / "odd.txt").st_mtim.tv_sec;
    EXPECT_LE(odd, 1614834368);
    EXPECT_GE(odd, 1614834366);
    EXPECT_EQ(Snapshot(dst), backup) << "a restore changes nothing on the drive";

    // Restored again, nothing moves.
    const mounted::CommandResult rerun = RunRunner({"--restore", "--log"});
    EXPECT_TRUE(Contains(rerun.strOutput, "バックアップしたファイルはありません"))
        << rerun.strOutput;
    EXPECT_EQ(Snapshot(restored), readBack);
}

// Versions on the drive: the run's folder name ("YYYY-MM-DD HHMMSS") is one the drive holds,
// the old versions are moved there, and a restore as of the first run gives that run's tree.
TEST_P(RemovableTargetTest, VersionsAreKeptAndRestoredAsOfTheFirstRun) {
    const auto backupOnly = [](std::map<std::string, std::string> tree) {
        std::erase_if(tree, [](const auto& item) { return item.first.rfind(".quillfen", 0) == 0; });
        return tree;
    };
    WriteText(src / "a.txt", "first");
    WriteText(src / "sub/b.txt", "bee");
    SetMtime(src / "a.txt", 1614834300, 0);
    SetMtime(src / "sub/b.txt", 1614834300, 0);
    WriteSettings(src, dst);
    ASSERT_EQ(RunRunner({"--keep-versions"}).nExit, 0);
    const auto first = backupOnly(Snapshot(dst));
    ::sleep(1); // the second run gets a folder of its own second
    WriteText(src / "a.txt", "second");
    SetMtime(src / "a.txt", 1614834400, 0);
    fs::remove_all(src / "sub");
    WriteText(src / "c.txt", "sea");
    const mounted::CommandResult second = RunRunner({"--keep-versions", "--log"});
    ASSERT_EQ(second.nExit, 0) << second.strOutput;
    const mounted::CommandResult listed = RunRunner({"--list-versions"});
    ASSERT_EQ(listed.nExit, 0) << listed.strOutput;
    std::vector<std::string> lines;
    std::istringstream in(listed.strOutput);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 2u) << listed.strOutput;
    EXPECT_NE(lines[1].find("\t2\t1"), std::string::npos) << lines[1]; // a.txt, sub/b.txt; c.txt
    std::set<std::string> runs;
    for (const auto& item : fs::directory_iterator(dst / ".quillfen-versions")) {
        if (item.is_directory()) {
            runs.insert(item.path().filename().string());
        }
    }
    ASSERT_EQ(runs.size(), 2u);
    const fs::path kept = dst / ".quillfen-versions" / *runs.rbegin();
    EXPECT_EQ(ReadText(kept / "a.txt"), "first");
    EXPECT_EQ(ReadText(kept / "sub/b.txt"), "bee");

    const fs::path restored = root / "restored";
    WriteSettings(restored, dst);
    const std::string when = lines[0].substr(lines[0].find('\t') + 1, 19);
    const mounted::CommandResult restore = RunRunner({"--restore", "--as-of", when, "--log"});
    ASSERT_EQ(restore.nExit, 0) << restore.strOutput;
    auto back = Snapshot(restored);
    // Times as the drive keeps them: compare the contents.
    EXPECT_EQ(back.size(), first.size());
    EXPECT_EQ(ReadText(restored / "a.txt"), "first");
    EXPECT_EQ(ReadText(restored / "sub/b.txt"), "bee");
    EXPECT_FALSE(fs::exists(restored / "c.txt"));
}

// exFAT and FAT keep no modes: their drivers show every file as rwxrwxrwx or rwx------, and
// none of that comes back. New files and folders get the defaults under the umask and the
// run's own owner, a replaced file keeps its bits and owner. A share that keeps modes hands
// on its own.
TEST_P(RemovableTargetTest, RestoreTakesOnlyTheModesTheDriveKeeps) {
    const mode_t previous = ::umask(022);
    WriteText(src / "doc.txt", "doc");
    WriteText(src / "priv.txt", "private");
    WriteText(src / "sub/inner.txt", "inner");
    ::chmod((src / "priv.txt").c_str(), 0600);
    ::chmod((src / "sub").c_str(), 0700);
    WriteSettings(src, dst);
    const mounted::CommandResult backup = RunRunner({});
    ASSERT_EQ(backup.nExit, 0) << backup.strOutput;
    const bool bKeeps = GetParam() == Kind::Sshfs;
    {
        const FsResultOr<CFolderHandle> drive = GetPosixFileSystem().OpenFolder(dst);
        ASSERT_TRUE(drive.Ok());
        EXPECT_EQ(GetPosixFileSystem().ModesOf(*drive), bKeeps ? FsModes::Kept : FsModes::None);
    }

    // One file is there already, private and someone else's, and older than the backup.
    const fs::path restored = root / "restored";
    WriteText(restored / "priv.txt", "stale");
    SetMtime(restored / "priv.txt", 1000000000, 0);
    ::chmod((restored / "priv.txt").c_str(), 0600);
    ::chown((restored / "priv.txt").c_str(), 1234, 2345);
    WriteSettings(restored, dst);
    const mounted::CommandResult restore = RunRunner({"--restore"});
    ::umask(previous);
    EXPECT_EQ(restore.nExit, 0) << restore.strOutput;
    EXPECT_EQ(ReadText(restored / "priv.txt"), "private");
    EXPECT_EQ(ReadText(restored / "sub/inner.txt"), "inner");

    struct Expected {
        const char* name;
        mode_t mode;
        uid_t uid;
    };
    // Through the share, the source's own bits and owner (root's, as it wrote them).
    const std::vector<Expected> expected = bKeeps
                                               ? std::vector<Expected>{{"doc.txt", 0644, 0},
                                                                       {"priv.txt", 0600, 0},
                                                                       {"sub", 0700, 0},
                                                                       {"sub/inner.txt", 0644, 0}}
                                               : std::vector<Expected>{{"doc.txt", 0644, 0},
                                                                       {"priv.txt", 0600, 1234},
                                                                       {"sub", 0755, 0},
                                                                       {"sub/inner.txt", 0644, 0}};
    for (const Expected& e : expected) {
        const struct stat st = Lstat(restored / e.name);
        EXPECT_EQ(st.st_mode & 07777, e.mode) << e.name;
        EXPECT_EQ(st.st_uid, e.uid) << e.name;
    }
    if (!bKeeps) {
        EXPECT_EQ(Lstat(restored / "priv.txt").st_gid, 2345u);
    }
}

// fusefat empties a folder it renames: a run that changes a folder's letter case must copy
// its files again, and one run must leave the drive as the source is.
TEST_P(RemovableTargetTest, LetterCaseChangedInTheSourceConvergesInOneRun) {
    WriteText(src / "dir/one", "one");
    WriteText(src / "dir/inner.txt", "inner");
    WriteText(src / "dir/deep/three", "three");
    WriteText(src / "dir/deep/sub/four", "four");
    WriteText(src / "file.txt", "file");
    WriteSettings(src, dst);
    const mounted::CommandResult first = RunRunner({});
    ASSERT_EQ(first.nExit, 0) << first.strOutput;

    fs::rename(src / "dir", src / "Dir");
    fs::rename(src / "Dir/inner.txt", src / "Dir/Inner.txt");
    fs::rename(src / "Dir/deep", src / "Dir/Deep");
    fs::rename(src / "file.txt", src / "File.txt");
    // Where case counts (sshfs) every name is new and the old ones go: allow that.
    const mounted::CommandResult second = RunRunner({"--yes"});
    EXPECT_EQ(second.nExit, 0) << second.strOutput;
    EXPECT_TRUE(FailureLines(second.strOutput).empty()) << second.strOutput;
    // What the drive holds, not what its driver remembers.
    ASSERT_TRUE(target->Unplug());
    std::string why;
    ASSERT_TRUE(target->Plug(why)) << why;
    EXPECT_EQ(Contents(dst), Contents(src));

    const auto before = Snapshot(dst);
    const mounted::CommandResult third = RunRunner({"--log"});
    EXPECT_EQ(third.nExit, 0) << third.strOutput;
    EXPECT_TRUE(Contains(third.strOutput, "バックアップしたファイルはありません"))
        << third.strOutput;
    EXPECT_EQ(Snapshot(dst), before);
}

namespace {

// Flips one byte of every copy of marker on the drive's device, under its driver, as a failing
// stick does: the file keeps its size and time. The count of copies flipped.
int FlipOnDevice(const std::string& device, const std::string& marker) {
    const int fd = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    std::string bytes;
    char buffer[1 << 16];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    int count = 0;
    for (std::size_t pos = bytes.find(marker); pos != std::string::npos;
         pos = bytes.find(marker, pos + 1)) {
        const char flipped = static_cast<char>(bytes[pos + 3] ^ 0x01);
        count += ::pwrite(fd, &flipped, 1, static_cast<off_t>(pos + 3)) == 1 ? 1 : 0;
    }
    ::fsync(fd);
    ::close(fd);
    return count;
}

// The same in a file of the share's server, its time put back.
int FlipInFile(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return 0;
    }
    std::string text = ReadText(path);
    text[3] = static_cast<char>(text[3] ^ 0x01);
    WriteText(path, text);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
    return 1;
}

} // namespace

// A byte that rots on the drive leaves the copy's size and time as they were, so the compare
// rule calls the pair equal forever: --verify reads the drive and finds it, writing nothing;
// --repair copies the file again, and what the drive holds afterwards is the source.
TEST_P(RemovableTargetTest, VerifyFindsAByteFlippedOnTheDriveAndRepairMendsIt) {
    const std::string marker = "quillfen-verify-marker-2f8c1a";
    WriteText(src / "data/file.bin", marker + std::string(6000, 'x'));
    WriteText(src / "other.txt", "other");
    WriteSettings(src, dst);
    ASSERT_EQ(RunRunner({}).nExit, 0);
    const mounted::CommandResult sound = RunRunner({"--verify"});
    ASSERT_EQ(sound.nExit, 0) << sound.strOutput;

    ASSERT_TRUE(target->Unplug());
    if (GetParam() == Kind::Sshfs) {
        ASSERT_EQ(FlipInFile(fs::path(target->ServerFolder()) / "backup/data/file.bin"), 1);
    } else {
        ASSERT_EQ(FlipOnDevice(target->Device(), marker), 1);
    }
    std::string why;
    ASSERT_TRUE(target->Plug(why)) << why;
    ASSERT_NE(ReadText(dst / "data/file.bin"), ReadText(src / "data/file.bin"));

    const auto before = Snapshot(dst);
    const mounted::CommandResult found = RunRunner({"--verify"});
    EXPECT_EQ(found.nExit, 1) << found.strOutput;
    EXPECT_EQ(FailureLines(found.strOutput),
              std::vector<std::string>{"quillfen-run: " + (dst / "data/file.bin").string() +
                                       ": 内容が異なります"})
        << found.strOutput;
    EXPECT_EQ(Snapshot(dst), before);

    const mounted::CommandResult repaired = RunRunner({"--verify", "--repair"});
    EXPECT_EQ(repaired.nExit, 1) << repaired.strOutput;
    EXPECT_EQ(FailureLines(repaired.strOutput),
              std::vector<std::string>{"quillfen-run: " + (dst / "data/file.bin").string() +
                                       ": 内容が異なります (コピーし直しました)"})
        << repaired.strOutput;
    // What the drive holds, not what its driver remembers.
    ASSERT_TRUE(target->Unplug());
    ASSERT_TRUE(target->Plug(why)) << why;
    EXPECT_EQ(Contents(dst), Contents(src));
    const mounted::CommandResult clean = RunRunner({"--verify"});
    EXPECT_EQ(clean.nExit, 0) << clean.strOutput;
}

// A stick nobody watches: names of every character FAT and exFAT refuse, a trailing dot and
// space, a name that already holds a lookalike, and symbolic links inside and outside the
// source and dangling. The first run ends in success with one warning line for the links, the
// second copies and removes nothing, a restore to an empty folder on this disk brings every
// name back as it was; following the links then adds the one inside the source as its file,
// and synchronisation takes nothing else away.
TEST_P(RemovableTargetTest, AStickRunsCleanAndGivesEveryNameBack) {
    const bool bNoLinks = bFolds; // FAT and exFAT hold none; the share does
    // fusefat holds no name beyond ASCII, lookalikes included: those are tested on exFAT.
    const bool bNames = !bFolds || bWideNames;
    WriteText(src / "plain.txt", "plain");
    WriteText(src / "sub/inner.txt", "inner");
    if (bNames) {
        WriteText(src / "a:b", "colon");
        WriteText(src / "q\"*?<>|\\x", "all of them");
        WriteText(src / "dot.", "dot");
        WriteText(src / "space ", "space");
        WriteText(src / "wide\uFF1Ax", "lookalike");
        WriteText(src / "sub/in:ner", "inner colon");
    }
    WriteText(root / "outside.txt", "outside");
    fs::create_symlink("plain.txt", src / "in");
    fs::create_symlink("nothing", src / "dangling");
    // sshfs cannot read back a link with ".." or a whole path in it: the share gets this one
    // only once links are followed.
    const auto linkOut = [&] { fs::create_symlink("../outside.txt", src / "out"); };
    if (bNoLinks) {
        linkOut();
    }
    WriteSettings(src, dst);

    const mounted::CommandResult first = RunRunner({});
    EXPECT_EQ(first.nExit, 0) << first.strOutput;
    EXPECT_TRUE(FailureLines(first.strOutput).empty()) << first.strOutput;
    EXPECT_EQ(WarningLines(first.strOutput),
              bNoLinks ? std::vector<std::string>{kLinksLeftOut + std::string("3")}
                       : std::vector<std::string>{})
        << first.strOutput;
    EXPECT_TRUE(Contains(first.strOutput, "バックアップ成功")) << first.strOutput;
    if (bFolds && bNames) {
        EXPECT_EQ(ReadText(dst / "a\uFF1Ab"), "colon");
        EXPECT_EQ(ReadText(dst / "q\uFF02\uFF0A\uFF1F\uFF1C\uFF1E\uFF5C\uFF3Cx"), "all of them");
        EXPECT_EQ(ReadText(dst / "dot\uFF0E"), "dot");
        EXPECT_EQ(ReadText(dst / "space\u2420"), "space");
        EXPECT_EQ(ReadText(dst / "wide\u201B\uFF1Ax"), "lookalike");
        EXPECT_EQ(ReadText(dst / "sub/in\uFF1Aner"), "inner colon");
    }

    // Again, as JSON: nothing copied or removed, the warning with its kind and count.
    const std::map<std::string, std::string> before = Listing(dst, true);
    const mounted::CommandResult second = RunRunner({"--json"});
    EXPECT_EQ(second.nExit, 0) << second.strOutput;
    EXPECT_TRUE(Contains(second.strOutput, "\"copied\":0,")) << second.strOutput;
    EXPECT_TRUE(Contains(second.strOutput, "\"deleted\":0,")) << second.strOutput;
    EXPECT_TRUE(Contains(second.strOutput, "\"status\":\"success\"")) << second.strOutput;
    EXPECT_EQ(Contains(second.strOutput, "\"kind\":\"symlink_unsupported\",\"count\":3}"), bNoLinks)
        << second.strOutput;
    EXPECT_EQ(Listing(dst, true), before);

    // The restore into an empty folder: every name as it was; the links only where the drive
    // held them.
    std::map<std::string, std::string> expected = Listing(src);
    if (bNoLinks) {
        for (const char* link : {"in", "out", "dangling"}) {
            expected.erase(link);
        }
    }
    const fs::path restored = root / "restored";
    WriteSettings(restored, dst);
    const mounted::CommandResult restore = RunRunner({"--restore"});
    EXPECT_EQ(restore.nExit, 0) << restore.strOutput;
    EXPECT_TRUE(FailureLines(restore.strOutput).empty()) << restore.strOutput;
    EXPECT_EQ(Listing(restored), expected);
    EXPECT_EQ(Listing(dst, true), before) << "a restore changes nothing on the drive";

    // Following the links: the one inside the source comes as its file, the others are left
    // out with a warning each; synchronisation removes nothing the source still has.
    WriteSettings(src, dst);
    if (!bNoLinks) {
        linkOut();
    }
    const mounted::CommandResult follow = RunRunner({"--symlinks", "follow"});
    EXPECT_EQ(follow.nExit, 0) << follow.strOutput;
    EXPECT_TRUE(FailureLines(follow.strOutput).empty()) << follow.strOutput;
    EXPECT_EQ(
        WarningLines(follow.strOutput),
        (std::vector<std::string>{
            "quillfen-run: 警告: usb: "
            "リンク先がバックアップ元の外にあるため除いたシンボリックリンク: 1",
            "quillfen-run: 警告: usb: リンク先が見つからないため除いたシンボリックリンク: 1"}))
        << follow.strOutput;
    EXPECT_EQ(Lstat(dst / "in").st_mode & S_IFMT, static_cast<mode_t>(S_IFREG));
    EXPECT_EQ(ReadText(dst / "in"), "plain");
    // Nothing else changed: the link inside is a file now, the others are gone (where the
    // share held them as links) or were never there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dst / "out")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dst / "dangling")));
    std::map<std::string, std::string> after = Listing(dst, true);
    std::map<std::string, std::string> kept = before;
    for (const char* link : {"in", "out", "dangling"}) {
        after.erase(link);
        kept.erase(link);
    }
    EXPECT_EQ(after, kept);
    const mounted::CommandResult again = RunRunner({"--symlinks", "follow", "--log"});
    EXPECT_EQ(again.nExit, 0) << again.strOutput;
    EXPECT_TRUE(Contains(again.strOutput, "バックアップしたファイルはありません"))
        << again.strOutput;
}

INSTANTIATE_TEST_SUITE_P(Drives, RemovableTargetTest,
                         ::testing::Values(Kind::ExFat, Kind::Fat32, Kind::Sshfs),
                         [](const auto& param) {
                             switch (param.param) {
                             case Kind::ExFat:
                                 return std::string("ExFat");
                             case Kind::Fat32:
                                 return std::string("Fat32");
                             case Kind::Sshfs:
                                 return std::string("Sshfs");
                             }
                             return std::string();
                         });

} // namespace
