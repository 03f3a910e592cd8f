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
