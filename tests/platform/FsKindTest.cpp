/*
 * Checks the chain that decides how names and times are compared on a destination: KindOfType
 * turns a magic number, mount type and device type into an FsKind, and TraitsOfKind turns that
 * kind into case folding and a time step. Both run on literal tables and need no real drive. The
 * last test goes through GetSystemVolumes().GuessFolder on a real folder, with a write watch
 * around it to show that guessing leaves the disk untouched.
 */
#include "platform/FsKind.h"
#include "platform/FsProbe.h"

#include "../support/TempFolder.h"
#include "../support/WriteWatch.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace {

constexpr long kMsdos = 0x4d44;
constexpr long kExFat = 0x2011BAB0;
constexpr long kFuse = 0x65735546;
constexpr long kExt4 = 0xEF53;
// The value is above the range of a 32-bit signed long, so the conversion is spelled out.
constexpr long kCifs = static_cast<long>(0xFF534D42);

TEST(FsKindTest, TheTypeTellsFatAndExFatAndNothingElse) {
    struct Case {
        long nMagic;
        const char* type;
        const char* device;
        FsKind kind;
    };
    const Case cases[] = {
        {kMsdos, "vfat", "", FsKind::Fat},
        {kMsdos, "msdos", "", FsKind::Fat},
        {kExFat, "exfat", "", FsKind::ExFat},
        {kFuse, "fuse.fusefat", "", FsKind::Fat},
        {kFuse, "fuseblk.exfat", "", FsKind::ExFat},
        // exfat-fuse and ntfs-3g both say "fuseblk": only the device tells them apart.
        {kFuse, "fuseblk", "exfat", FsKind::ExFat},
        {kFuse, "fuseblk", "vfat", FsKind::Fat},
        {kFuse, "fuseblk", "ntfs", FsKind::Unknown},
        {kFuse, "fuseblk", "", FsKind::Unknown},
        {kFuse, "fuse.sshfs", "", FsKind::Unknown},
        {kExt4, "ext4", "", FsKind::Unknown},
        // Whether a share folds is the server's business; NTFS's a mount option's.
        {kCifs, "cifs", "", FsKind::Unknown},
        {0x7366746e, "ntfs3", "", FsKind::Unknown},
        // A device type counts only behind FUSE, where the kernel does not name the driver.
        {kExt4, "ext4", "vfat", FsKind::Unknown},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KindOfType(c.nMagic, c.type, c.device), c.kind) << c.type << " " << c.device;
    }
}

TEST(FsKindTest, TraitsOfEachKind) {
    // Time steps count units of 100 ns, so 10000000 is one second: FAT gives 20000000 and exFAT
    // 100000, which is 10 ms.
    constexpr std::int64_t kSecond = 10000000;
    const DestTraits fat = TraitsOfKind(FsKind::Fat);
    EXPECT_TRUE(fat.bFoldCase);
    EXPECT_TRUE(fat.bFoldAsciiOnly);
    EXPECT_EQ(fat.nTimeStep, 2 * kSecond);
    EXPECT_FALSE(fat.bRoundUp);
    const DestTraits exfat = TraitsOfKind(FsKind::ExFat);
    EXPECT_TRUE(exfat.bFoldCase);
    EXPECT_FALSE(exfat.bFoldAsciiOnly);
    EXPECT_EQ(exfat.nTimeStep, kSecond / 100);
    const DestTraits unknown = TraitsOfKind(FsKind::Unknown);
    EXPECT_FALSE(unknown.bFoldCase);
    EXPECT_EQ(unknown.nTimeStep, 0);
}

// The guess of a plan writes nothing, not even above a destination still to be made.
TEST(FsKindTest, GuessingWritesNothing) {
    TempFolder temp;
    const std::string folder = temp.Path("dest");
    std::filesystem::create_directory(folder);
    TempFolder::WriteText(folder + "/keep", "k");
    // Started only after the folder and its file exist, so the set-up does not count as a change.
    CWriteWatch watch({temp.Path()});
    ASSERT_TRUE(watch.Ok());
    for (const std::string& path : {folder, folder + "/new/deeper"}) {
        const FsResultOr<DestTraits> traits = GetSystemVolumes().GuessFolder(path);
        ASSERT_TRUE(traits.Ok()) << path;
        // A temporary folder on FAT would rightly fold case, so this is checked only where the
        // kind is unknown.
        if (FileSystemKindOf(temp.Path()) == FsKind::Unknown) {
            EXPECT_FALSE(traits->bFoldCase) << path;
        }
    }
    EXPECT_EQ(watch.Changes(), std::vector<std::string>{});
    EXPECT_EQ(GetSystemVolumes().GuessFolder("relative/never/there").Result().nCode, ENOENT);
}

} // namespace
