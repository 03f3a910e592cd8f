/*
 * Pins down how a folder name and a destination path are derived from a source path when a button
 * is pressed again and again. The current text is the only state between presses, so each expected
 * result serves as the next input: a name walks up the source folder by folder, and a destination
 * gains one more source folder in front of those it already ends with. Positions and lengths count
 * UTF-8 bytes, and only "/" separates folders.
 */
#include "ui/rules/PathButtons.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(PathButtons, FindLastBackslash) {
    EXPECT_EQ(FindLastBackslash("/data/foo", 9), 5);
    EXPECT_EQ(FindLastBackslash("/data/foo", 5), 0); // the slash at 5 is not within 5 bytes
    EXPECT_EQ(FindLastBackslash("/data/foo", 0), -1);
    EXPECT_EQ(FindLastBackslash("/data/foo", -1), -1);
    EXPECT_EQ(FindLastBackslash("foo", 3), -1);
    // The first slash is byte 0 and the two kanji take three bytes each, 1 to 6, so the second
    // slash is at 7. The text has 11 bytes, so 13 also reaches past its end.
    EXPECT_EQ(FindLastBackslash("/写真/表", 13), 7);
    EXPECT_EQ(FindLastBackslash("a/b", 100), 1); // n beyond the text
    EXPECT_EQ(FindLastBackslash("a\\b", 3), -1); // a backslash is an ordinary byte
}

TEST(PathButtons, TrimDriveRootKeepsTheRoot) {
    EXPECT_EQ(TrimDriveRoot("/"), "/");
    EXPECT_EQ(TrimDriveRoot("/mnt/backup"), "/mnt/backup");
}

// Each press moves the name one folder up and wraps round through the empty name.
TEST(PathButtons, NameCyclesUpTheSource) {
    struct Case {
        std::string source;
        std::vector<std::string> cycle;
    };
    const std::vector<Case> cases = {
        {"/data/foo", {"", "foo", "data", "", "foo"}},
        {"/ホーム/写真/旅行", {"", "旅行", "写真", "ホーム", "", "旅行"}},
        {"/Data/Foo", {"unrelated", "Foo", "Data", "", "Foo"}},
    };
    for (const Case& c : cases) {
        // Neighbours in the list are input and expected output. A name found nowhere in the
        // source, such as "unrelated", starts again at the last folder.
        for (std::size_t i = 0; i + 1 < c.cycle.size(); ++i) {
            EXPECT_EQ(NameFromSource(c.source, c.cycle[i]), c.cycle[i + 1])
                << c.source << " from " << c.cycle[i];
        }
    }
}

TEST(PathButtons, NameMatchesAsPrefixWithoutCase) {
    EXPECT_EQ(NameFromSource("/Data/Foo", "FOO"), "Data");
    EXPECT_EQ(NameFromSource("/Data/Foobar", "foo"), "Data"); // a prefix counts as the folder
    EXPECT_EQ(NameFromSource("/データ/ＡＢＣ", "ａｂｃ"), "データ"); // full-width letters fold too
}

TEST(PathButtons, NameFromEmptyOrTrailingSlashIsEmpty) {
    EXPECT_EQ(NameFromSource("", ""), "");
    EXPECT_EQ(NameFromSource("", "foo"), "");
    EXPECT_EQ(NameFromSource("/", ""), "");
    // After a trailing slash the last folder is empty, and that is the result for an unmatched
    // name and an empty one alike; "mnt" is not offered.
    EXPECT_EQ(NameFromSource("/mnt/", "x"), "");
    EXPECT_EQ(NameFromSource("/mnt/", ""), "");
}

TEST(PathButtons, DestinationGrowsOneFolderPerPress) {
    struct Case {
        std::string source;
        std::vector<std::string> presses; // destination before each press, then the result
    };
    const std::vector<Case> cases = {
        {"/data/foo", {"/backup", "/backup/foo", "/backup/data/foo"}},
        {"/Data/Foo",
         {"/backup/foo", "/backup/Data/Foo"}}, // matched folders take the source's case
        {"/ホーム/写真", {"/mnt/予備", "/mnt/予備/写真", "/mnt/予備/ホーム/写真"}},
        {"/data/foo", {"", "/foo"}},
    };
    for (const Case& c : cases) {
        for (std::size_t i = 0; i + 1 < c.presses.size(); ++i) {
            const auto result = DestFromSource(c.source, c.presses[i], false);
            // Leaves the test on an empty optional, since dereferencing it below would be
            // undefined.
            ASSERT_TRUE(result.has_value()) << c.source << " " << c.presses[i];
            EXPECT_EQ(*result, c.presses[i + 1]) << c.source << " " << c.presses[i];
        }
    }
}

TEST(PathButtons, DestinationStopsWhenEveryFolderIsThere) {
    EXPECT_EQ(DestFromSource("/data/foo", "/backup/data/foo", false), std::nullopt);
    EXPECT_EQ(DestFromSource("foo", "/backup", false), std::nullopt); // no "/" in the source
    EXPECT_EQ(DestFromSource("", "/backup", false), std::nullopt);
}

TEST(PathButtons, ControlAppendsTheLastFolder) {
    // With false the same input would give /backup/data/foo; true skips the matching and adds
    // "foo" although it is already there.
    EXPECT_EQ(DestFromSource("/data/foo", "/backup/foo", true), "/backup/foo/foo");
    EXPECT_EQ(DestFromSource("/ホーム/写真", "/mnt/写真", true), "/mnt/写真/写真");
}

TEST(PathButtons, RootDestinationGetsNoDoubledSlash) {
    EXPECT_EQ(DestFromSource("/data/foo", "/", false), "/foo");
    EXPECT_EQ(DestFromSource("/data/foo", "/backup/", false), "/backup/foo");
}

} // namespace
