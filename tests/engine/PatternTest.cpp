/*
 * Tests how a text is split into patterns, how one pattern is matched against a name, and how
 * target and exclude lists together decide on a name. Split turns a null list into an empty vector
 * so that results compare directly, and Matches upper-cases both sides before it calls
 * MatchPattern. Reference states the matching rule recursively and serves as the yardstick for a
 * grid of short inputs. The tests share no state.
 */
#include "engine/Pattern.h"
#include "platform/Utf8.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

std::vector<std::string> Split(std::string_view text) {
    auto list = SplitPatterns(text);
    return list ? *list : std::vector<std::string>{};
}

// The recursive definition, as a reference for the fast matcher (small inputs only).
bool Reference(std::string_view p, std::string_view n) {
    if (p.empty()) {
        return n.empty();
    }
    std::size_t pl = Utf8::CharLength(p, 0);
    // A star either matches nothing and is dropped, or takes one whole character and stays for the
    // rest. Trying both at each step is what makes this exponential with several stars.
    if (p[0] == '*') {
        return Reference(p.substr(1), n) ||
               (!n.empty() && Reference(p, n.substr(Utf8::CharLength(n, 0))));
    }
    if (n.empty()) {
        return false;
    }
    std::size_t nl = Utf8::CharLength(n, 0);
    if (p[0] == '?') {
        return Reference(p.substr(1), n.substr(nl));
    }
    // Steps by whole characters, so a multi-byte character is compared in one piece: "?日" on "A日"
    // takes one byte for the "?", then compares the three bytes of 日.
    return pl == nl && p.substr(0, pl) == n.substr(0, nl) && Reference(p.substr(pl), n.substr(nl));
}

bool Matches(std::string_view pattern, std::string_view name) {
    return MatchPattern(Utf8::ToUpper(pattern), Utf8::ToUpper(name));
}

} // namespace

TEST(SplitPatterns, YieldsNoListForNothingToKeep) {
    // Null, rather than an empty list, means no restriction: IsPatternTarget accepts a name when
    // its target list is null.
    for (const char* text : {"", " ", "    ", "*.*", " *.*  *.* "}) {
        EXPECT_EQ(SplitPatterns(text), nullptr) << '"' << text << '"';
    }
}

TEST(SplitPatterns, DropsEmptyPiecesAndAllFilesPieceAndUpperCases) {
    EXPECT_EQ(Split("  *.txt   *.doc "), (std::vector<std::string>{"*.TXT", "*.DOC"}));
    EXPECT_EQ(Split("*.* *.txt"), (std::vector<std::string>{"*.TXT"}));
    // Order and duplicates survive the split.
    EXPECT_EQ(Split("a b a"), (std::vector<std::string>{"A", "B", "A"}));
    EXPECT_EQ(Split("a\tb"), (std::vector<std::string>{"A\tB"})); // a tab is no separator
    EXPECT_EQ(Split("ｆｏｏ.αβ"), (std::vector<std::string>{"ＦＯＯ.ΑΒ"}));
    EXPECT_EQ(Split("*"), (std::vector<std::string>{"*"}));
}

TEST(MatchPattern, TableOfCases) {
    struct Case {
        const char* pattern;
        const char* name;
        bool expected;
    };
    // Stars may match nothing, but literals each need their own character: "A*A" accepts "aa" and
    // refuses "a". The matcher gives "*.*" no special meaning, so "noext" fails for want of a dot;
    // only the splitter drops that piece.
    const Case cases[] = {
        {"*.TXT", "a.txt", true},
        {"*.TXT", "A.TXT", true},
        {"*.TXT", "a.txt.bak", false},
        {"*.TXT", "atxt", false},
        {"*", "anything at all", true},
        {"*", "", true},
        {"*.", "name.", true},
        {"*.", "name.x", false},
        {"README", "readme", true},
        {"README", "ReadMe", true},
        {"README", "README2", false},
        {"?", "a", true},
        {"?", "日", true},
        {"??", "日", false},
        {"?", "", false},
        {"??", "ab", true},
        {"日本*", "日本語.txt", true},
        {"*本?.TXT", "日本語.txt", true},
        {"ａ*", "Ａbc", true},
        {"Ａ*", "ａbc", true},
        {"Ω", "ω", true},
        {"Я*", "яблоко", true},
        {"A\tB", "a\tb", true},
        {"A B", "a b", true},
        {"*A*B", "xaxb", true},
        {"*A*B", "xbxa", false},
        {"A*A", "a", false},
        {"A*A", "aa", true},
        {"*?", "", false},
        {"**", "", true},
        {"*.*", "noext", false},
        {"\xff*", "\xff\xfe", true},
        {"?", "\xff", true},
        {"??", "\xe6\x97", true}, // two invalid bytes
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Matches(c.pattern, c.name), c.expected) << c.pattern << " / " << c.name;
    }
}

TEST(MatchPattern, AgreesWithTheRecursiveDefinition) {
    const char* patterns[] = {"*",     "?",     "*A",  "A*",    "*A*", "A?B",  "*A?B*", "?*?",
                              "*AB*C", "A*B*C", "**A", "*?*?*", "ABC", "*日*", "?日",   "*C"};
    const char* names[] = {"",   "A",   "B",   "AB",  "ABC",   "AABBCC", "ACB",
                           "日", "A日", "日A", "XYZ", "AXBXC", "CCCC",   "ABAB"};
    // Calls both matchers without Matches, which works because the inputs hold no lower-case
    // letters.
    for (const char* p : patterns) {
        for (const char* n : names) {
            EXPECT_EQ(MatchPattern(p, n), Reference(p, n)) << p << " / " << n;
        }
    }
}

TEST(MatchPattern, ManyStarsAnswerAtOnce) {
    // The recursive definition takes exponential time here; the answer must come at once.
    // (This test would not end in a lifetime with a backtracking matcher.)
    const std::string name(250, 'A');
    // The name holds no B, so a backtracking matcher would try each way of sharing out the A's
    // before giving up.
    EXPECT_FALSE(MatchPattern("*A*A*A*A*A*A*A*A*A*A*B", name));
    EXPECT_TRUE(MatchPattern("*A*A*A*A*A*A*A*A*A*A*A", name));
}

TEST(IsPatternTarget, TargetsThenExcludes) {
    auto targets = SplitPatterns("*.txt *.doc");
    auto excludes = SplitPatterns("~*");
    EXPECT_TRUE(IsPatternTarget("A.TXT", targets.get(), excludes.get()));
    // The name matches both lists, and the exclude wins.
    EXPECT_FALSE(IsPatternTarget("~A.TXT", targets.get(), excludes.get()));
    EXPECT_FALSE(IsPatternTarget("A.PDF", targets.get(), excludes.get()));
    EXPECT_TRUE(IsPatternTarget("A.PDF", nullptr, excludes.get()));
    EXPECT_TRUE(IsPatternTarget("ANY", nullptr, nullptr));
}
