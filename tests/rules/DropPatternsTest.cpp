/*
 * Checks how a dropped path becomes a source folder and a file pattern. BuildPattern forms the
 * pattern from the file name and the modifier keys held, and ApplyDroppedPath reports through two
 * flags which of the fields should change. A folder sets the source only, a file sets both.
 */
#include "ui/rules/DropPatterns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The initialisers are in the order shift, alt, control.
constexpr DropKeys kNone{};
constexpr DropKeys kShift{true, false, false};
constexpr DropKeys kAlt{false, true, false};
constexpr DropKeys kShiftAlt{true, true, false};

struct PatternCase {
    const char* name;
    DropKeys keys;
    const char* expected;
};

// Shift puts a star for the base name and Alt for the extension; both together keep the first
// character. The last dot divides the name, so archive.tar.gz with Shift gives *.gz. A name
// without a dot has an empty extension, hence "*." for README.
TEST(DropPatterns, BuildPatternByShiftAndAlt) {
    const std::vector<PatternCase> cases = {
        {"abc.txt", kNone, "abc.txt"},
        {"abc.txt", kShift, "*.txt"},
        {"abc.txt", kAlt, "abc.*"},
        {"abc.txt", kShiftAlt, "a*.*"},
        {"archive.tar.gz", kShift, "*.gz"},
        {"archive.tar.gz", kAlt, "archive.tar.*"},
        {"README", kNone, "README"},
        {"README", kShift, "*."},
        {"README", kAlt, "README.*"},
        {"README", kShiftAlt, "R*.*"},
        {"写真.jpg", kShiftAlt, "写*.*"}, // the whole first character
        {"写真.jpg", kShift, "*.jpg"},
        {"写真.jpg", kAlt, "写真.*"},
        {"", kShiftAlt, "*.*"},
    };
    for (const PatternCase& c : cases) {
        EXPECT_EQ(BuildPattern("old", c.name, c.keys), c.expected)
            << c.name << " shift=" << c.keys.bShift << " alt=" << c.keys.bAlt;
        // Runs the same case again with Control, which appends the pattern to the old text after a
        // space instead of replacing it.
        DropKeys withControl = c.keys;
        withControl.bControl = true;
        EXPECT_EQ(BuildPattern("old", c.name, withControl), std::string("old ") + c.expected);
    }
}

TEST(DropPatterns, ControlOnEmptyFieldLeavesLeadingSpace) {
    EXPECT_EQ(BuildPattern("", "abc.txt", DropKeys{false, false, true}), " abc.txt");
    EXPECT_EQ(BuildPattern("abc.txt", "abc.txt", DropKeys{true, false, true}), "abc.txt *.txt");
}

// The path is kept byte for byte, including a closing slash, and the held Shift key has no effect.
TEST(DropPatterns, FolderBecomesTheSourceUnchanged) {
    for (const char* path : {"/", "/data/写真", "/data/foo/"}) {
        const DroppedSource r = ApplyDroppedPath(true, path, "keep", kShift);
        EXPECT_TRUE(r.bSetSource);
        EXPECT_EQ(r.strSource, path);
        EXPECT_FALSE(r.bSetTarget);
    }
}

TEST(DropPatterns, FileGivesFolderAndTargetPattern) {
    DroppedSource r = ApplyDroppedPath(false, "/data/写真/旅行.jpg", "", kNone);
    EXPECT_EQ(r.strSource, "/data/写真");
    ASSERT_TRUE(r.bSetTarget);
    EXPECT_EQ(r.strTarget, "旅行.jpg");

    r = ApplyDroppedPath(false, "/data/abc.txt", "*.doc", DropKeys{true, false, true});
    EXPECT_EQ(r.strSource, "/data");
    EXPECT_EQ(r.strTarget, "*.doc *.txt");
}

// Cutting at the last slash would leave an empty folder here, so the root has to be given as "/".
TEST(DropPatterns, FileInTheRootGivesTheRoot) {
    const DroppedSource r = ApplyDroppedPath(false, "/abc.txt", "", kAlt);
    EXPECT_EQ(r.strSource, "/");
    EXPECT_EQ(r.strTarget, "abc.*");
}

// With no slash there is no folder to take, so both flags stay false and neither field is to
// change.
TEST(DropPatterns, PathWithoutSlashChangesNothing) {
    const DroppedSource r = ApplyDroppedPath(false, "abc.txt", "x", kNone);
    EXPECT_FALSE(r.bSetSource);
    EXPECT_FALSE(r.bSetTarget);
}

TEST(DropPatterns, LastPathComponent) {
    std::string name;
    EXPECT_TRUE(LastPathComponent("/data/写真", name));
    EXPECT_EQ(name, "写真");
    // The result tells whether there was a slash, not whether a name follows it: "/" succeeds with
    // an empty name.
    EXPECT_TRUE(LastPathComponent("/", name));
    EXPECT_EQ(name, "");
    EXPECT_FALSE(LastPathComponent("relative", name));
}

} // namespace
