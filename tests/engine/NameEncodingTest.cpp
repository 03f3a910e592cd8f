// The names FAT and exFAT drives are given: each case of the table, and for every name up to
// four characters over the characters that matter, that decoding gives it back, that no two
// names are stored alike and that what is stored is a name such a drive holds.

#include "engine/NameEncoding.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

TEST(NameEncodingTest, EachCaseOfTheTable) {
    struct Case {
        const char* name;
        const char* stored;
    };
    const Case cases[] = {
        {"plain.txt", "plain.txt"},
        {"", ""},
        {"a:b", "a\uFF1Ab"},
        {"\"*?<>|\\", "\uFF02\uFF0A\uFF1F\uFF1C\uFF1E\uFF5C\uFF3C"},
        {"tab\tnl\n\x01\x1f", "tab\u2409nl\u240A\u2401\u241F"},
        {"dot.", "dot\uFF0E"},
        {"space ", "space\u2420"},
        {"dots..", "dots.\uFF0E"},
        {"a. .", "a. \uFF0E"},
        {".", "\uFF0E"},
        {".hidden", ".hidden"},
        {"mid dle.txt", "mid dle.txt"},
        // Lookalikes already there are quoted, and so is a quote before one.
        {"a\uFF1Ab", "a\u201B\uFF1Ab"},
        {"x\uFF0E", "x\u201B\uFF0E"},
        {"x\u2420y", "x\u201B\u2420y"},
        {"\u2401", "\u201B\u2401"},
        {"\u201B", "\u201B"},
        {"it\u201Bs", "it\u201Bs"},
        {"\u201B:", "\u201B\u201B\uFF1A"},
        {"\u201B\uFF1A", "\u201B\u201B\u201B\uFF1A"},
        {"\u201B\u201B", "\u201B\u201B\u201B"},
        {"\u201B.", "\u201B\u201B\uFF0E"},
        {"\u201B.x", "\u201B.x"},
        // Other full-width characters and bytes that are not UTF-8 stay as they are.
        {"\uFF21\uFF22 \u6587\u66F8", "\uFF21\uFF22 \u6587\u66F8"},
        {"\xff:\xe3", "\xff\uFF1A\xe3"},
        {"\xe3\x81:", "\xe3\x81\uFF1A"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EncodeName(c.name), c.stored) << c.name;
        EXPECT_EQ(DecodeName(c.stored), c.name) << c.name;
    }
}

// A name the drive holds that no encoding made comes back with its lookalikes as the plain
// characters; a quote stays wherever it quotes nothing.
TEST(NameEncodingTest, NamesWrittenThereByOthersReadAsTheirPlainCharacters) {
    EXPECT_EQ(DecodeName("\uFF0Ex"), ".x");
    EXPECT_EQ(DecodeName("a\uFF1Ab\uFF0E"), "a:b.");
    EXPECT_EQ(DecodeName("\u201Ba"), "\u201Ba");
    EXPECT_EQ(DecodeName("a\u201B"), "a\u201B");
    EXPECT_EQ(DecodeName("\u201B\u201Ba"), "\u201Ba"); // as "\u201Ba" reads: one of them fails
}

TEST(NameEncodingTest, EveryShortNameComesBackAndNoTwoAreStoredAlike) {
    const std::vector<std::string> alphabet = {
        "a", ":", "?", ".", " ", "\x01", "\uFF1A", "\uFF0E", "\u2420", "\u2401", "\u201B", "\xff",
    };
    const std::vector<std::string> refused = {":", "?", "\x01"};
    std::vector<std::string> names = {""};
    std::set<std::string> stored;
    std::size_t nNames = 0;
    for (std::size_t length = 0; length <= 4; ++length) {
        std::vector<std::string> longer;
        for (const std::string& name : names) {
            const std::string encoded = EncodeName(name);
            ++nNames;
            EXPECT_EQ(DecodeName(encoded), name);
            stored.insert(encoded);
            for (const std::string& bad : refused) {
                EXPECT_EQ(encoded.find(bad), std::string::npos) << name;
            }
            if (!encoded.empty()) {
                EXPECT_NE(encoded.back(), '.') << name;
                EXPECT_NE(encoded.back(), ' ') << name;
            }
            for (const std::string& c : alphabet) {
                longer.push_back(name + c);
            }
        }
        names = std::move(longer);
    }
    EXPECT_EQ(stored.size(), nNames);
}

TEST(NameEncodingTest, TheMapOfASourceAndADestination) {
    EXPECT_EQ(NameMapFor(false, false), NameMap::Same);
    EXPECT_EQ(NameMapFor(true, true), NameMap::Same); // from one stick to another, as it is
    EXPECT_EQ(NameMapFor(false, true), NameMap::Encode);
    EXPECT_EQ(NameMapFor(true, false), NameMap::Decode);
    EXPECT_EQ(MapName(NameMap::Encode, "a:b"), "a\uFF1Ab");
    EXPECT_EQ(UnmapName(NameMap::Encode, "a\uFF1Ab"), "a:b");
    EXPECT_EQ(MapName(NameMap::Decode, "a\uFF1Ab"), "a:b");
    EXPECT_EQ(UnmapName(NameMap::Decode, "a:b"), "a\uFF1Ab");
    EXPECT_EQ(MapName(NameMap::Same, "a:b"), "a:b");
}

} // namespace
