#include "platform/Utf8.h"

#include <gtest/gtest.h>

TEST(Utf8Test, CharactersAndInvalidBytes) {
    const std::string text = "aé日\xF0\x9F\x98\x80\xFF\xC3";
    std::vector<std::size_t> lengths;
    for (std::size_t pos = 0; pos < text.size(); pos += Utf8::CharLength(text, pos)) {
        lengths.push_back(Utf8::CharLength(text, pos));
    }
    EXPECT_EQ(lengths, (std::vector<std::size_t>{1, 2, 3, 4, 1, 1}));
    EXPECT_EQ(Utf8::CharCount(text), 6u);
    // Overlong and surrogate forms are bytes of their own.
    EXPECT_EQ(Utf8::CharCount("\xC0\x80"), 2u);
    EXPECT_EQ(Utf8::CharCount("\xED\xA0\x80"), 3u);
}

TEST(Utf8Test, SimpleUpperCase) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"abc xyz 019", "ABC XYZ 019"},
        {"ａｂｃ", "ＡＢＣ"},
        {"αβγ ωμέγα", "ΑΒΓ ΩΜΈΓΑ"},
        {"привет", "ПРИВЕТ"},
        {"éàü ÿ", "ÉÀÜ Ÿ"},
        {"ß", "ß"}, // no single-character upper case
        {"ファイル.txt", "ファイル.TXT"},
        {"a\xFFz\xC3", "A\xFFZ\xC3"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(Utf8::ToUpper(in), out) << in;
    }
    EXPECT_EQ(Utf8::UpperChar(U'ᾀ'), U'ᾈ');
}

TEST(Utf8Test, EqualNoCaseAndTruncation) {
    EXPECT_TRUE(Utf8::EqualNoCase("C:\\Backup", "c:\\BACKUP"));
    EXPECT_TRUE(Utf8::EqualNoCase("Ｆｏｏ", "ｆＯＯ"));
    EXPECT_FALSE(Utf8::EqualNoCase("abc", "abcd"));
    EXPECT_FALSE(Utf8::EqualNoCase("\xFF", "\xFE"));
    EXPECT_EQ(Utf8::TruncateBytes("日本語", 7), "日本");
    EXPECT_EQ(Utf8::TruncateBytes("日本語", 9), "日本語");
    EXPECT_EQ(Utf8::TruncateBytes("日本語", 2), "");
}

TEST(Utf8Test, DisplayWidthByUnicodesTables) {
    struct Case {
        const char* text;
        int nColumns;
    };
    const Case cases[] = {
        {"abc", 3},
        {"", 0},
        {"更新データコピー中...", 21},
        {"ｷｬﾝｾﾙ", 5},                     // half-width katakana
        {"한국어", 6},                    // Hangul
        {"\xff\xfe", 2},                  // an invalid byte is one column
        {"e\u0301", 1},                   // a combining mark takes none
        {"か\u3099", 2},                  // nor a combining sound mark (as file names from macOS)
        {"a\u200Bb", 2},                  // nor a zero width space
        {"😀", 2},                         // in the emoji the old table knew
        {"🚀🤖🦀🥝🧡🫠", 12}, // and in those it counted one each
        {"✅⌚", 4},                        // emoji of older blocks, wide by default
        {"❤", 1},                         // a text symbol ...
        {"❤\uFE0F", 2},                   // ... asked to show as an emoji
        {"🇯🇵", 2},                        // a flag
        // A family joined by U+200D: one picture on some terminals, three on others.
        {"👨\u200D👩\u200D👧", 6},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8::DisplayWidth(c.text), c.nColumns) << c.text;
        EXPECT_EQ(Utf8::FitWidth(c.text, c.nColumns), c.text);
    }
}

TEST(Utf8Test, FitWidthNeverCutsAUserPerceivedCharacter) {
    struct Case {
        const char* text;
        int nColumns;
        const char* fitted;
    };
    const Case cases[] = {
        {"更新データ", 5, "更新"},
        {"ab更新", 3, "ab"},
        {"\xff\xfe", 1, "\xff"},
        {"🚀a", 1, ""},
        {"e\u0301x", 1, "e\u0301"},  // the mark stays with its letter
        {"❤\uFE0Fx", 1, ""},         // an emoji is not cut to its text form
        {"🇯🇵🇩🇪", 3, "🇯🇵"},           // nor a flag into letters
        {"👨\u200D👩\u200D👧x", 5, ""}, // nor a family into people
        {"👨\u200D👩\u200D👧x", 6, "👨\u200D👩\u200D👧"},
        {"abc", -1, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8::FitWidth(c.text, c.nColumns), c.fitted) << c.text << " " << c.nColumns;
    }
}
