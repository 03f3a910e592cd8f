#include "platform/MountInfo.h"
#include "platform/FsProbe.h"

#include "../support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

constexpr const char* kMountInfo =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw,errors=remount-ro\n"
    "25 22 0:22 / /tmp rw,nosuid,nodev shared:5 - tmpfs tmpfs rw,size=8g\n"
    "46 22 7:0 / /media/user/USB\\040STICK rw,nosuid,nodev,relatime shared:30 - fuseblk "
    "/dev/loop0 rw,user_id=0,group_id=0,allow_other,blksize=4096\n"
    "47 22 0:41 / /mnt/fat rw,nosuid,nodev,relatime - fuse.fusefat fusefat rw,user_id=0\n"
    "48 22 0:42 / /mnt/share rw,nosuid,nodev,relatime - fuse.sshfs user@host:/srv/backup rw\n"
    "49 22 8:1 /home/user/bound /mnt/bound rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "not a mount line\n"
    "50 22 0:50 / /broken rw - \n";

TEST(MountInfoTest, ParsesLinesUndoingEscapesAndSkipsBrokenOnes) {
    const std::vector<MountEntry> mounts = ParseMountInfo(kMountInfo);
    ASSERT_EQ(mounts.size(), 6u);
    EXPECT_EQ(mounts[0].strMountPoint, "/");
    EXPECT_EQ(mounts[0].strType, "ext4");
    EXPECT_EQ(mounts[0].strSource, "/dev/sda1");
    EXPECT_EQ(mounts[0].nDevice, makedev(8, 1));
    EXPECT_EQ(mounts[2].strMountPoint, "/media/user/USB STICK");
    EXPECT_EQ(mounts[2].strType, "fuseblk");
    EXPECT_EQ(mounts[2].nDevice, makedev(7, 0));
    EXPECT_EQ(mounts[4].strSource, "user@host:/srv/backup");
    EXPECT_EQ(mounts[5].strRoot, "/home/user/bound");
}

TEST(MountInfoTest, FindsTheMountThatHoldsAPath) {
    const std::vector<MountEntry> mounts = ParseMountInfo(kMountInfo);
    struct Case {
        std::uint64_t nDevice;
        const char* path;
        const char* mountPoint; // null: none
    };
    const Case cases[] = {
        {makedev(8, 1), "/home/user/file", "/"},
        {makedev(0, 22), "/tmp/x/y", "/tmp"},
        {makedev(7, 0), "/media/user/USB STICK/backup", "/media/user/USB STICK"},
        // The empty mount point of an unplugged drive lies on the disk below it.
        {makedev(8, 1), "/media/user/USB STICKER", "/"},
        {makedev(8, 1), "/mnt/bound/sub", "/mnt/bound"},
        // A device no line has (a btrfs subvolume): the longest mount point wins.
        {makedev(0, 99), "/mnt/share/x", "/mnt/share"},
        {makedev(8, 1), "relative", nullptr},
    };
    for (const Case& c : cases) {
        const MountEntry* mount = FindMount(mounts, c.nDevice, c.path);
        if (!c.mountPoint) {
            EXPECT_EQ(mount, nullptr) << c.path;
        } else {
            ASSERT_NE(mount, nullptr) << c.path;
            EXPECT_EQ(mount->strMountPoint, c.mountPoint) << c.path;
        }
    }
}

std::string FakeUuid(const std::string& device) {
    return device == "/dev/loop0" ? "6F2F-CE51" : "";
}

TEST(MountInfoTest, IdentityNamesTheDriveNotTheMountPoint) {
    const std::vector<MountEntry> mounts = ParseMountInfo(kMountInfo);
    ASSERT_EQ(mounts.size(), 6u);
    EXPECT_EQ(MountIdentity(mounts[2], &FakeUuid), "UUID=6F2F-CE51");
    EXPECT_EQ(MountIdentity(mounts[2]), "fuseblk /dev/loop0");
    EXPECT_EQ(MountIdentity(mounts[0], &FakeUuid), "ext4 /dev/sda1");
    EXPECT_EQ(MountIdentity(mounts[4]), "fuse.sshfs user@host:/srv/backup");
    EXPECT_EQ(MountIdentity(mounts[5]), "ext4 /dev/sda1 /home/user/bound");
    // Sources that name no drive are told apart by their place.
    EXPECT_EQ(MountIdentity(mounts[1]), "tmpfs tmpfs /tmp");
    EXPECT_EQ(MountIdentity(mounts[3]), "fuse.fusefat fusefat /mnt/fat");
    MountEntry odd = mounts[4];
    odd.strSource = "a|b\tc";
    EXPECT_EQ(MountIdentity(odd), "fuse.sshfs a b c /mnt/share");
}

TEST(MountInfoTest, TheVolumeOfAPathAndOfItsMissingChild) {
    TempFolder temp;
    VolumeLookup here;
    ASSERT_TRUE(GetSystemVolumes().FindVolume(temp.Path(), here));
    EXPECT_TRUE(here.bExists);
    EXPECT_FALSE(here.strIdentity.empty());
    VolumeLookup missing;
    ASSERT_TRUE(GetSystemVolumes().FindVolume(temp.Path("not/there/yet"), missing));
    EXPECT_FALSE(missing.bExists);
    EXPECT_EQ(missing.strIdentity, here.strIdentity);
    EXPECT_TRUE(GetSystemVolumes().IsVolumeMounted(here.strIdentity));
    EXPECT_FALSE(GetSystemVolumes().IsVolumeMounted("UUID=0000-NONE"));
}

TEST(FsProbeTest, TimeStepsFromWhatWasReadBack) {
    struct Case {
        std::int64_t gotSec;
        std::int64_t gotNsec;
        std::int64_t step; // 100-ns units
        bool bRoundUp;
    };
    // Set: 1577836801.1234567 (odd seconds, a fraction no coarser step keeps).
    const Case cases[] = {
        {1577836801, 123456700, 0, false},      // exact (ext4, tmpfs)
        {1577836801, 123456000, 10, false},     // microseconds
        {1577836801, 120000000, 100000, false}, // exFAT's 10 ms
        {1577836801, 0, 10000000, false},       // whole seconds (sshfs, exfat-fuse)
        {1577836800, 0, 20000000, false},       // FAT: 2 s, rounded down
        // Rounded up to the next even second: a 1-second step rounding up reads the same,
        // and comparing at 1 s still converges there.
        {1577836802, 0, 10000000, true},
        {1577836900, 0, 20000000, false}, // nothing sensible: compare coarsely
    };
    for (const Case& c : cases) {
        const DestTraits traits = TimeStepFrom(1577836801, 123456789, c.gotSec, c.gotNsec);
        EXPECT_EQ(traits.nTimeStep, c.step) << c.gotSec << "." << c.gotNsec;
        EXPECT_EQ(traits.bRoundUp, c.bRoundUp) << c.gotSec << "." << c.gotNsec;
    }
}

TEST(FsProbeTest, ProbingALinuxFolderLeavesItAsItWas) {
    TempFolder temp;
    const std::string folder = temp.Path("dest");
    std::filesystem::create_directory(folder);
    TempFolder::WriteText(folder + "/keep", "k");
    const struct timespec times[2] = {{1600000000, 5}, {1600000000, 5}};
    ASSERT_EQ(utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);

    DestTraits traits;
    traits.bFoldCase = true;
    ASSERT_TRUE(GetSystemVolumes().ProbeFolder(folder, traits));
    EXPECT_FALSE(traits.bFoldCase);
    EXPECT_EQ(traits.nTimeStep, 0);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"keep"});
    struct stat st;
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1600000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 5);

    // A destination not made yet is not probed at all: nothing is written above it.
    const FsResult missing = GetSystemVolumes().ProbeFolder(folder + "/new/deeper", traits);
    EXPECT_EQ(missing.nCode, ENOENT);
    EXPECT_FALSE(std::filesystem::exists(folder + "/new"));
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1600000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 5);
    // Nor is a file.
    EXPECT_EQ(GetSystemVolumes().ProbeFolder(folder + "/keep", traits).nCode, ENOTDIR);
}

TEST(FsProbeTest, RefusedMetadataAndErrorTexts) {
    for (int code : {EPERM, ENOSYS, EOPNOTSUPP}) {
        EXPECT_TRUE(IsRefusedMetadata(code)) << code;
    }
    for (int code : {EIO, ENOSPC, EACCES, EROFS}) {
        EXPECT_FALSE(IsRefusedMetadata(code)) << code;
    }
    EXPECT_EQ(SystemErrorText(ENOENT), std::string(std::strerror(ENOENT)));
}

} // namespace
