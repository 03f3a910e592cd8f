/*
 * Checks how a path is traced to the drive that holds it and how that drive is recognised later.
 * ParseMountInfo turns the kernel's text into entries, FindMount picks one by device number and
 * path, MountIdentity makes a string of it, and IsSameVolume compares a remembered string with a
 * present one. These run on the sample text, while the UUID and label tests make real file system
 * images and may be skipped. The FsProbeTest cases check the time step worked out from a time that
 * was read back, and that probing leaves a folder as it was.
 */
#include "platform/MountInfo.h"
#include "platform/FsKind.h"
#include "platform/FsProbe.h"

#include "../support/MountedTarget.h"
#include "../support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Eight lines, of which six are valid, so indexes 0 to 5 in the tests are /, /tmp, the USB stick,
// /mnt/fat, /mnt/share and /mnt/bound. The stick's mount point has an escaped space. Some lines
// have a "shared" field before the lone dash and others do not, so the type and source must be
// found from the dash and not by a fixed position. The last line has nothing after its dash and is
// dropped. Keep the order, as the tests count on it.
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
    // The "8:1" of the line is a major and minor number, combined in the same form that stat gives
    // for a file's device.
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
    // The device narrows the choice and the path settles it. For /mnt/bound/sub on 8:1 both "/"
    // and "/mnt/bound" fit, and the longer mount point wins. USB STICKER is on 8:1 while the stick
    // is 7:0, so the stick's similar name must not draw it in. A relative path is below no mount
    // point.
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
            // ASSERT ends the test here, as the next line reads through the pointer.
            ASSERT_NE(mount, nullptr) << c.path;
            EXPECT_EQ(mount->strMountPoint, c.mountPoint) << c.path;
        }
    }
}

// Takes the place of the lookup on a real device. Only /dev/loop0 has a UUID here; the empty
// answer for /dev/sda1 makes MountIdentity give the device form alone.
std::string FakeUuid(const std::string& device) {
    return device == "/dev/loop0" ? "6F2F-CE51" : "";
}

TEST(MountInfoTest, IdentityNamesTheDriveNotTheMountPoint) {
    const std::vector<MountEntry> mounts = ParseMountInfo(kMountInfo);
    ASSERT_EQ(mounts.size(), 6u);
    // The device form goes with the UUID: a process that cannot read the device sees only it.
    EXPECT_EQ(MountIdentity(mounts[2], &FakeUuid), "UUID=6F2F-CE51|fuseblk /dev/loop0");
    EXPECT_EQ(MountIdentity(mounts[2]), "fuseblk /dev/loop0");
    MountEntry part = mounts[2];
    // A mount that shows only a part of the drive must not pass for the whole drive, so the folder
    // is added to both forms.
    part.strRoot = "/sub dir";
    EXPECT_EQ(MountIdentity(part, &FakeUuid),
              "UUID=6F2F-CE51 /sub dir|fuseblk /dev/loop0 /sub dir");
    EXPECT_EQ(MountIdentity(mounts[0], &FakeUuid), "ext4 /dev/sda1");
    EXPECT_EQ(MountIdentity(mounts[4]), "fuse.sshfs user@host:/srv/backup");
    EXPECT_EQ(MountIdentity(mounts[5]), "ext4 /dev/sda1 /home/user/bound");
    // Sources that name no drive are told apart by their place.
    EXPECT_EQ(MountIdentity(mounts[1]), "tmpfs tmpfs /tmp");
    EXPECT_EQ(MountIdentity(mounts[3]), "fuse.fusefat fusefat /mnt/fat");
    MountEntry odd = mounts[4];
    // The bar separates the two forms of an identity, so a bar or a tab within a source becomes a
    // space. The changed source has no host and path any more, which is why the mount point is
    // added to tell it apart.
    odd.strSource = "a|b\tc";
    EXPECT_EQ(MountIdentity(odd), "fuse.sshfs a b c /mnt/share");
}

TEST(MountInfoTest, TheUuidDecidesWhereBothSidesKnowOne) {
    struct Case {
        const char* remembered;
        const char* now;
        bool bSame;
    };
    // Identities are compared form by form. Where both sides have a UUID it alone decides, so
    // loop0 and loop3 can be the same stick. Where one side lacks it, the device forms must match.
    // "UUID=6F2F-CE51" against "fuseblk /dev/loop0" has no form in common and is not the same, and
    // two empty identities never match.
    const Case cases[] = {
        // The same stick under another device name.
        {"UUID=6F2F-CE51|fuseblk /dev/loop0", "UUID=6F2F-CE51|fuseblk /dev/loop3", true},
        // Another stick where the first one was.
        {"UUID=6F2F-CE51|fuseblk /dev/loop0", "UUID=1234-ABCD|fuseblk /dev/loop0", false},
        // A process that may not read the device sees the device form alone.
        {"UUID=6F2F-CE51|fuseblk /dev/loop0", "fuseblk /dev/loop0", true},
        {"UUID=6F2F-CE51|fuseblk /dev/loop0", "fuseblk /dev/loop1", false},
        {"fuseblk /dev/loop0", "UUID=6F2F-CE51|fuseblk /dev/loop0", true},
        // What older versions stored: one form alone.
        {"UUID=6F2F-CE51", "UUID=6F2F-CE51|fuseblk /dev/loop2", true},
        {"UUID=6F2F-CE51", "fuseblk /dev/loop0", false},
        {"ext4 /dev/sda1", "ext4 /dev/sda1", true},
        // A folder of the drive bound elsewhere is not the drive's root.
        {"UUID=6F2F-CE51|fuseblk /dev/loop0", "UUID=6F2F-CE51 /sub|fuseblk /dev/loop0 /sub", false},
        {"", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsSameVolume(c.remembered, c.now), c.bSame) << c.remembered << " / " << c.now;
    }
}

// A FAT32 and an exFAT image with a chosen serial and label, made here, or why not.
bool MakeImage(const std::string& image, bool bExFat, std::string& why) {
    const char* mkfs = bExFat ? "mkfs.exfat" : "mkfs.vfat";
    // An exFAT image needs two programs, since its serial is set by tune.exfat after mkfs.exfat
    // has made the file system.
    if (!mounted::HasProgram(mkfs) || (bExFat && !mounted::HasProgram("tune.exfat"))) {
        why = std::string(mkfs) + " not installed";
        return false;
    }
    { std::ofstream out(image, std::ios::binary); }
    // The block above closes the new file first. It is then extended to 64 MiB (64 << 20 is
    // 67108864 bytes) without writing any data.
    if (::truncate(image.c_str(), 64 << 20) != 0) {
        why = "cannot make the image file";
        return false;
    }
    const std::string log = image + ".txt";
    // The order matters for exFAT: the serial can only be changed in a file system that is already
    // there.
    const std::vector<std::vector<std::string>> steps =
        bExFat ? std::vector<std::vector<std::string>>{{"mkfs.exfat", "-L", "BACKUP", image},
                                                       {"tune.exfat", "-I", "0x1234abcd", image}}
               : std::vector<std::vector<std::string>>{
                     {"mkfs.vfat", "-F", "32", "-i", "5A6B7C8D", "-n", "USBFAT", image}};
    for (const auto& step : steps) {
        if (const mounted::CommandResult made = mounted::RunCommand(step, log); made.nExit != 0) {
            why = step[0] + " failed: " + made.strOutput;
            return false;
        }
    }
    return true;
}

TEST(MountInfoTest, TheUuidAndLabelAreReadFromTheFileSystemItself) {
    struct Case {
        bool bExFat;
        const char* uuid;
        const char* label;
        const char* type;
    };
    // The serials match those given in MakeImage, written in capitals with a dash after four
    // digits: 0x1234abcd reads as "1234-ABCD".
    const Case cases[] = {{true, "1234-ABCD", "BACKUP", "exfat"},
                          {false, "5A6B-7C8D", "USBFAT", "vfat"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bExFat ? "exFAT" : "FAT32");
        TempFolder temp;
        const std::string image = temp.Path("drive.img");
        std::string why;
        if (!MakeImage(image, c.bExFat, why)) {
            GTEST_SKIP() << why;
        }
        BlockDeviceTags tags;
        ASSERT_TRUE(ProbeBlockDevice(image, tags));
        EXPECT_EQ(tags.strUuid, c.uuid);
        EXPECT_EQ(tags.strLabel, c.label);
        EXPECT_EQ(tags.strType, c.type);

        // On a loop device, with or without udev's links, the UUID names the drive.
        if (::geteuid() != 0 || !mounted::HasProgram("losetup")) {
            continue;
        }
        const mounted::CommandResult attached =
            mounted::RunCommand({"losetup", "-f", "--show", image}, image + ".txt");
        if (attached.nExit != 0) {
            continue; // no loop device here
        }
        // losetup prints the device it chose and a newline, which must not become part of the
        // device's name.
        const std::string loop = attached.strOutput.substr(0, attached.strOutput.find('\n'));
        EXPECT_EQ(BlockDeviceUuid(loop), c.uuid) << loop;
        EXPECT_EQ(DeviceFsType(loop), c.type) << loop; // udev's record, or the device itself
        MountEntry mount;
        mount.strRoot = "/";
        mount.strMountPoint = "/media/usb";
        mount.strType = "fuseblk";
        mount.strSource = loop;
        EXPECT_EQ(MountIdentity(mount, &BlockDeviceUuid),
                  std::string("UUID=") + c.uuid + "|fuseblk " + loop);
        // The checks since the attach are EXPECT and not ASSERT, so a failed one still comes here
        // and the loop device is not left attached.
        mounted::RunCommand({"losetup", "-d", loop}, image + ".txt");
    }
}

TEST(MountInfoTest, OnlyWhatCanHoldAFileSystemIsProbed) {
    TempFolder temp;
    TempFolder::WriteText(temp.Path("plain"), "no file system here");
    BlockDeviceTags tags;
    EXPECT_FALSE(ProbeBlockDevice(temp.Path("plain"), tags));
    EXPECT_FALSE(ProbeBlockDevice(temp.Path("missing"), tags));
    EXPECT_FALSE(ProbeBlockDevice("/dev/null", tags)); // a character device is never opened
    EXPECT_EQ(BlockDeviceUuid(temp.Path("missing")), "");
}

TEST(MountInfoTest, TheVolumeOfAPathAndOfItsMissingChild) {
    TempFolder temp;
    const FsResultOr<VolumeLookup> here = GetSystemVolumes().FindVolume(temp.Path());
    ASSERT_TRUE(here.Ok());
    EXPECT_TRUE(here->bExists);
    EXPECT_FALSE(here->strIdentity.empty());
    // None of these folders exists, so the volume is that of the nearest folder that does. bExists
    // tells the two answers apart, while the identity is the same.
    const FsResultOr<VolumeLookup> missing =
        GetSystemVolumes().FindVolume(temp.Path("not/there/yet"));
    ASSERT_TRUE(missing.Ok());
    EXPECT_FALSE(missing->bExists);
    EXPECT_EQ(missing->strIdentity, here->strIdentity);
    EXPECT_TRUE(GetSystemVolumes().IsVolumeMounted(here->strIdentity));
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
        // Times are compared in units of 100 ns: 123456789 ns was set, and 123456700 read back
        // counts as exact. A reading of 1577836800 is one second below the odd second that was
        // set, which points to a 2 s step, or 20000000 units. One that is 99 s off fits no step
        // and gets the same coarse value.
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
    // An old time with an odd 5 ns: a folder time left at the present, or put back in whole
    // seconds only, would show.
    const struct timespec times[2] = {{1600000000, 5}, {1600000000, 5}};
    // Set after "keep" is written, because adding a file changes the folder's own modification
    // time.
    ASSERT_EQ(utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);

    const FsResultOr<DestTraits> traits = GetSystemVolumes().ProbeFolder(folder);
    ASSERT_TRUE(traits.Ok());
    EXPECT_FALSE(traits->bFoldCase);
    EXPECT_EQ(traits->nTimeStep, 0);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // Whatever the probe made for its test must be gone again, so only the file from the set-up is
    // left.
    EXPECT_EQ(names, std::vector<std::string>{"keep"});
    struct stat st;
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    // Making and removing files changes the folder's time, so the probe has to put the old one
    // back, down to the nanosecond.
    EXPECT_EQ(st.st_mtim.tv_sec, 1600000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 5);

    // A destination not made yet is not probed at all: nothing is written above it.
    const FsResult missing = GetSystemVolumes().ProbeFolder(folder + "/new/deeper").Result();
    EXPECT_EQ(missing.nCode, ENOENT);
    EXPECT_FALSE(std::filesystem::exists(folder + "/new"));
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1600000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 5);
    // Nor is a file.
    EXPECT_EQ(GetSystemVolumes().ProbeFolder(folder + "/keep").Result().nCode, ENOTDIR);
}

TEST(FsProbeTest, RefusedMetadataAndErrorTexts) {
    // These codes mean that the file system or system call does not take the metadata. The codes
    // in the loop below are real failures and must not be passed over in the same way; note that
    // EPERM and EACCES fall on different sides.
    for (int code : {EPERM, ENOSYS, EOPNOTSUPP}) {
        EXPECT_TRUE(IsRefusedMetadata(code)) << code;
    }
    for (int code : {EIO, ENOSPC, EACCES, EROFS}) {
        EXPECT_FALSE(IsRefusedMetadata(code)) << code;
    }
    EXPECT_EQ(SystemErrorText(ENOENT), std::string(std::strerror(ENOENT)));
}

} // namespace
