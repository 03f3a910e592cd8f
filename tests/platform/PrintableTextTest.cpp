/*
 * Checks that EscapeForPrint turns control characters and invalid bytes into visible escapes and
 * loses nothing by it. The output is compared with a fixed text first, then Unescape, written here
 * separately, reads it back into the input bytes. The last test feeds in the 256 byte values at
 * once and looks for raw ones in the output.
 */
#include "platform/PrintableText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Reads the documented form back into bytes, to show that it loses nothing.
std::string Unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end has nothing after it to form an escape, so it stands for
        // itself.
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[i + 1];
        if (next == '\\') {
            out += '\\';
        } else if (next == 'n') {
            out += '\n';
        } else if (next == 'r') {
            out += '\r';
        } else if (next == 't') {
            out += '\t';
        } else if (next == 'x' && i + 3 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
            // Skips the two hex digits; with the step below and the loop's own, the four
            // characters of \x1b are used up.
            i += 2;
        } else {
            // No known escape follows, as in C:\Backup: the backslash is kept and the next pass
            // reads the B.
            out += text[i];
            continue;
        }
        ++i;
    }
    return out;
}

} // namespace

TEST(PrintableTextTest, ControlCharactersAndInvalidBytesAreEscaped) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"plain.txt", "plain.txt"},
        {"日本語 ファイル.txt", "日本語 ファイル.txt"},
        {"a\nb", "a\\nb"},
        {"a\r\nb\tc", "a\\r\\nb\\tc"},
        {"\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {"del\x7f", "del\\x7f"},
        {"\xc2\x9b"
         "31m",
         "\\xc2\\x9b31m"},        // U+009B, the one-character CSI
        {"\xc2\xa0", "\xc2\xa0"}, // U+00A0 is printable
        {"bad\xff\xfe", "bad\\xff\\xfe"},
        {"cut\xe6\x97", "cut\\xe6\\x97"},    // a character cut short
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"}, // a surrogate is no character
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(EscapeForPrint(in), out) << out;
        EXPECT_EQ(Unescape(EscapeForPrint(in)), in) << out;
    }
}

TEST(PrintableTextTest, ABackslashIsDoubledOnlyWhereItWouldReadAsAnEscape) {
    const std::pair<std::string, std::string> cases[] = {
        {"C:\\Backup\\", "C:\\Backup\\"},
        {"/a\\b", "/a\\b"},
        {"a\\nb", "a\\\\nb"}, // a backslash and an n, not a line break
        {"a\\x1b", "a\\\\x1b"},
        {"a\\t", "a\\\\t"},
        {"a\\\\", "a\\\\\\"},    // two backslashes: the first is doubled
        {"a\\\nb", "a\\\\\\nb"}, // a backslash before a line break
        {"a\\\xff", "a\\\\\\xff"},
        {"\\", "\\"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(EscapeForPrint(in), out) << in;
        EXPECT_EQ(Unescape(EscapeForPrint(in)), in) << in;
    }
}

TEST(PrintableTextTest, TheResultHoldsNoControlByte) {
    std::string every;
    for (int b = 0; b < 256; ++b) {
        every += static_cast<char>(b);
    }
    const std::string printed = EscapeForPrint(every);
    for (const char c : printed) {
        // Where char is signed, bytes from 0x80 up would be negative and pass for less than 0x20.
        const auto byte = static_cast<unsigned char>(c);
        // Even bytes from 0x80 up must be gone here: in ascending order a lead byte such as 0xc2
        // is followed by 0xc3, not by a continuation byte, so no valid character forms.
        EXPECT_FALSE(byte < 0x20 || byte == 0x7f || byte >= 0x80) << static_cast<int>(byte);
    }
    EXPECT_EQ(Unescape(printed), every);
}
