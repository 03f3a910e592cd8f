/*
 * Calls CreateFolderPath on one temporary tree, where later checks rely on what earlier ones left.
 */
#include "EngineTestUtil.h"

#include "engine/DestFolders.h"

using namespace testutil;

TEST(DestFoldersTest, CreatesParentsAndRefusesExisting) {
    TempDir dir;
    IFileSystem& fs = GetPosixFileSystem();
    EXPECT_TRUE(CreateFolderPath(fs, dir / "a/b/c"));
    EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
    EXPECT_FALSE(CreateFolderPath(fs, dir / "a/b/c"));
    EXPECT_TRUE(CreateFolderPath(fs, dir / "a/名前\\x/d/")); // a backslash is a plain byte
    EXPECT_TRUE(fs::is_directory(dir / "a/名前\\x/d"));
    WriteFile(dir / "file", "x");
    // A regular file cannot be a parent, so creation fails.
    EXPECT_FALSE(CreateFolderPath(fs, dir / "file/sub"));
    // The root always exists, so it is refused like the repeated a/b/c.
    EXPECT_FALSE(CreateFolderPath(fs, "/"));
}
