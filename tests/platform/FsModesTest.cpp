/*
 * Checks which file systems are treated as keeping permission modes. ModesOfFileSystem is driven
 * by a table of magic number, mount type and device type, and the last test asks ModesOfFolder
 * about a real open folder. The rule is one-sided: None needs positive evidence of FAT or exFAT,
 * and anything unclear stays Kept.
 */
#include "platform/FsModes.h"
#include "platform/FsKind.h"

#include "../support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::int64_t kExt4 = 0xEF53;
constexpr std::int64_t kTmpfs = 0x01021994;
constexpr std::int64_t kMsdos = 0x4d44;
constexpr std::int64_t kExfat = 0x2011BAB0;
constexpr std::int64_t kNtfs3 = 0x7366746e;
constexpr std::int64_t kFuse = 0x65735546;

} // namespace

TEST(FsModes, FatAndExfatKeepNoModesWhicheverDriverShowsThem) {
    struct Case {
        std::int64_t nType;
        const char* mountType;
        const char* deviceType;
        FsModes expected;
    };
    const Case cases[] = {
        {kExt4, "ext4", "", FsModes::Kept},
        {kTmpfs, "tmpfs", "", FsModes::Kept},
        {kMsdos, "vfat", "", FsModes::None},
        {kMsdos, "msdos", "", FsModes::None},
        {kExfat, "exfat", "", FsModes::None},
        // Where it is not sure, it keeps what the drive shows.
        {kNtfs3, "ntfs3", "", FsModes::Kept},
        // FUSE drivers: by subtype, or by the device's own file system.
        {kFuse, "fuse.fusefat", "", FsModes::None},
        {kFuse, "fuseblk.exfat", "", FsModes::None},
        {kFuse, "fuseblk", "exfat", FsModes::None},
        {kFuse, "fuseblk", "vfat", FsModes::None},
        {kFuse, "fuseblk", "ntfs", FsModes::Kept},
        {kFuse, "fuseblk", "", FsModes::Kept}, // the device could not be read
        {kFuse, "fuse.sshfs", "", FsModes::Kept},
        {kFuse, "", "", FsModes::Kept}, // no mount line found
    };
    // A bare "fuseblk" is decided by the third field: "vfat" gives None, while "ntfs" and an empty
    // string give Kept.
    for (const Case& c : cases) {
        EXPECT_EQ(ModesOfFileSystem(c.nType, c.mountType, c.deviceType), c.expected)
            << std::hex << c.nType << " " << c.mountType << " " << c.deviceType;
    }
}

TEST(FsModes, ALinuxFolderKeepsItsModes) {
    TempFolder dir;
    const FsResultOr<CFolderHandle> folder = GetPosixFileSystem().OpenFolder(dir.Path());
    ASSERT_TRUE(folder.Ok());
    EXPECT_EQ(ModesOfFolder(*folder), FsModes::Kept);
    // A folder is not a block device, so there is no device file system to name and the answer is
    // empty.
    EXPECT_EQ(DeviceFsType(dir.Path()), "");
}
