/*
 * Checks an INI reader and writer, both on text held in memory and through functions that take a
 * file path. The in-memory tests parse a short text, read or change values, and compare either one
 * value or the whole text, so that a change in line order or spelling also fails. The path tests
 * work in a temporary folder and cover absent files, line ends and writes that fail. Values with
 * line breaks, outer blanks or enclosing quotes get the closest look, since they must survive a
 * write and a second parse unchanged.
 */
#include "model/IniFile.h"

#include "../support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>

namespace {

CIniFile Parsed(const std::string& text) {
    CIniFile file;
    file.Parse(text);
    return file;
}

// What a value reads back as after it was written and the file was read again.
std::string RoundTrip(const std::string& value) {
    CIniFile file;
    // Only the text passes from the writer to the reader, so a value kept in memory cannot hide an
    // escape that fails to read back. The default "<missing>" tells a lost key from an empty
    // value.
    file.WriteSettingString("Data000", "strName", value);
    return Parsed(file.GetText()).GetSettingString("Data000", "strName", "<missing>");
}

} // namespace

TEST(IniFileTest, MissingFileSectionOrKeyGivesTheDefault) {
    TempFolder temp;
    const std::string path = temp.Path("Quillfen.ini");
    // Nothing has been written yet, so both calls run against an absent path and must hand back
    // the default.
    EXPECT_EQ(GetSettingInt(path, "Option", "bSyncWarn", 1), 1);
    EXPECT_EQ(GetSettingString(path, "Group", "strGroup1", "dflt"), "dflt");

    TempFolder::WriteText(path, "[Option]\nbTrushSync=1\n");
    // The default 7 differs from the stored 1, so a 1 can come only from the file. The next two
    // lines cover an absent key in a present section and an absent section.
    EXPECT_EQ(GetSettingInt(path, "Option", "bTrushSync", 7), 1);
    EXPECT_EQ(GetSettingInt(path, "Option", "bTrushRenew", 7), 7);
    EXPECT_EQ(GetSettingInt(path, "Window", "nMainLeft", -3), -3);
    // A key that is present but empty is no longer missing.
    TempFolder::WriteText(path, "[Option]\nnDateMode=\n");
    // An empty text has no digits and reads as 0, not as the default 5.
    EXPECT_EQ(GetSettingInt(path, "Option", "nDateMode", 5), 0);
    EXPECT_EQ(GetSettingString(path, "Option", "nDateMode", "x"), "");
}

TEST(IniFileTest, IntegerIsTheLeadingSignedDecimal) {
    struct Case {
        const char* raw;
        std::int64_t expected;
    };
    // Blanks, one pair of enclosing quotes and a sign may come first, then reading stops at the
    // first character that is no digit: "1 2" gives 1 and "0x10" gives 0. A present value without
    // leading digits gives 0. Numbers beyond 64 bits are held at INT64_MAX or INT64_MIN.
    const Case cases[] = {
        {"12", 12},
        {"  -7  ", -7},
        {"+3x", 3},
        {"12abc", 12},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"\"42\"", 42},
        {"'-5'", -5},
        {"1 2", 1},
        {"0x10", 0},
        {"4102444800", 4102444800LL},
        {"-2147483649", -2147483649LL},
        {"99999999999999999999", INT64_MAX},
        {"-99999999999999999999", INT64_MIN},
    };
    for (const auto& c : cases) {
        const CIniFile file = Parsed(std::string("[S]\nk=") + c.raw + "\n");
        // The default 99 is none of the expected values, so a key that was not found fails the
        // row.
        EXPECT_EQ(file.GetSettingInt64("S", "k", 99), c.expected) << c.raw;
    }
    // The 32-bit reader saturates instead of wrapping.
    EXPECT_EQ(Parsed("[S]\nk=4102444800\n").GetSettingInt("S", "k", 0), INT_MAX);
    // Cut to its low 32 bits, -4102444800 would come out as the positive 192522496.
    EXPECT_EQ(Parsed("[S]\nk=-4102444800\n").GetSettingInt("S", "k", 0), INT_MIN);
}

TEST(IniFileTest, BlanksAndOnePairOfEnclosingQuotesAreDropped) {
    struct Case {
        const char* line;
        const char* expected;
    };
    // Outer blanks go first and then one pair of equal quotes, so a second pair inside stays.
    // Unequal quotes or a single one are no pair and remain. The first "=" splits the line, which
    // leaves "a=b" as the value of k.
    const Case cases[] = {
        {"k=plain", "plain"},
        {"k=  spaced out \t", "spaced out"},
        {"  k  =  value", "value"},
        {"k=\"double\"", "double"},
        {"k='single'", "single"},
        {"k= \"in blanks\" ", "in blanks"},
        {"k=\"\"twice\"\"", "\"twice\""},
        {"k=\"mixed'", "\"mixed'"},
        {"k=\"", "\""},
        {"k=a=b", "a=b"},
        {"k=C:\\Backup\\", "C:\\Backup\\"},
        {"k=東京\\表", "東京\\表"},
    };
    for (const auto& c : cases) {
        // The lines end in CR LF, so a carriage return left on the value would fail the
        // comparison.
        const CIniFile file = Parsed(std::string("[S]\r\n") + c.line + "\r\n");
        EXPECT_EQ(file.GetSettingString("S", "k", "<missing>"), c.expected) << c.line;
    }
}

TEST(IniFileTest, NamesCompareWithoutAsciiCaseAndTheFirstOneCounts) {
    CIniFile file = Parsed("[option]\nBSYNCWARN=0\nbsyncwarn=1\n[Option]\nbSyncWarn=2\n");
    // Both the section and the key occur twice in different case; 0 belongs to the first key of
    // the first section.
    EXPECT_EQ(file.GetSettingInt("Option", "bSyncWarn", 9), 0);
    EXPECT_TRUE(file.HasSection("OPTION"));
    // Writing changes the first key in place and keeps its spelling.
    file.WriteSettingInt("OPTION", "bSyncWarn", 5);
    EXPECT_EQ(file.GetText(), "[option]\nBSYNCWARN=5\nbsyncwarn=1\n[Option]\nbSyncWarn=2\n");
    // Letters beyond ASCII are not folded.
    EXPECT_FALSE(Parsed("[Ｏption]\nk=1\n").HasSection("ｏption"));
}

TEST(IniFileTest, WritingChangesInPlaceAppendsKeysAndSectionsAndDeletesNothing) {
    CIniFile file = Parsed("; kept comment\n"
                           "[Option]\n"
                           "bTrushSync=0\n"
                           "bOld=stale\n"
                           "\n"
                           "[Window]\n"
                           "nLvcCol0=150\n");
    file.WriteSettingInt("Option", "bTrushSync", 1);
    // A new key goes behind the last key of its section and in front of the blank line, so the gap
    // before [Window] stays where it was.
    file.WriteSettingInt("Option", "bSyncWarn", 1);
    file.WriteSettingInt("Window", "nNameCol", 150);
    // A section that is not found is appended at the end, and the next write finds it there and
    // adds nGroup below.
    file.WriteSettingString("Group", "strGroup1", "仕事");
    file.WriteSettingInt("Group", "nGroup", 1);
    EXPECT_EQ(file.GetText(), "; kept comment\n"
                              "[Option]\n"
                              "bTrushSync=1\n"
                              "bOld=stale\n"
                              "bSyncWarn=1\n"
                              "\n"
                              "[Window]\n"
                              "nLvcCol0=150\n"
                              "nNameCol=150\n"
                              "[Group]\n"
                              "strGroup1=仕事\n"
                              "nGroup=1\n");
}

TEST(IniFileTest, OrdinaryValuesAreWrittenByteForByte) {
    // None of these is altered by reading, so none may be encoded. Quotes count only as an
    // enclosing pair, and the mark |esc| only at the very start with both bars, which leaves
    // "|esc" and "a|esc|b" plain.
    const std::string values[] = {
        "",
        "C:\\Program Files\\Backup\\",
        "\\\\server\\share\\x",
        "\\n is not a line break",
        "He said \"hi\"",
        "'open",
        "*.txt;*.doc \"a b\"",
        "/home/user/バックアップ",
        "|esc",
        "a|esc|b",
        std::string(300, 'x'),
    };
    for (const auto& value : values) {
        EXPECT_EQ(CIniFile::EncodeValue(value), value);
        EXPECT_EQ(RoundTrip(value), value);
    }
}

TEST(IniFileTest, ValuesThatWouldNotReadBackAreEscapedAndReadBackExactly) {
    // Written plainly, a line break would end the value, outer blanks and enclosing quotes would
    // be dropped, and a leading |esc| would pass for an encoded value. Control characters are
    // encoded too. The string with the zero byte needs its length of 8, or it would end at "nul".
    const std::string values[] = {
        "line one\nline two",
        "carriage\rreturn",
        "crlf\r\n",
        "\n",
        " leading blank",
        "trailing blank ",
        "\ttab",
        "\"quoted\"",
        "'single'",
        "|esc|looks escaped",
        "|esc|\\n",
        "bell\x07 and del\x7f",
        std::string("nul\0byte", 8),
        "mixed \\ back\\slash\nand \"quote\" ",
    };
    for (const auto& value : values) {
        const std::string encoded = CIniFile::EncodeValue(value);
        EXPECT_NE(encoded, value);
        // The reader takes one line per key, so the encoded form may hold no line break.
        EXPECT_EQ(encoded.find_first_of("\r\n"), std::string::npos) << encoded;
        EXPECT_EQ(RoundTrip(value), value) << encoded;
    }
}

TEST(IniFileTest, ALineBreakInAValueInjectsNoKeyAndNoSection) {
    CIniFile file;
    file.WriteSettingInt("Option", "bSyncWarn", 1);
    file.WriteSettingString("Data000", "strName", "evil\n[Option]\nbSyncWarn=0\r\nnData=99");
    const CIniFile reread = Parsed(file.GetText());
    EXPECT_EQ(reread.GetSettingInt("Option", "bSyncWarn", 7), 1);
    EXPECT_FALSE(reread.HasKey("Data000", "nData"));
    EXPECT_EQ(reread.GetSettingString("Data000", "strName", ""),
              "evil\n[Option]\nbSyncWarn=0\r\nnData=99");
    // The whole text is compared as well, because the first of two equal sections counts on
    // reading: a second [Option] would not show in the value of bSyncWarn read above.
    EXPECT_EQ(reread.GetText(),
              "[Option]\nbSyncWarn=1\n[Data000]\nstrName=" +
                  CIniFile::EncodeValue("evil\n[Option]\nbSyncWarn=0\r\nnData=99") + "\n");
}

TEST(IniFileTest, PathFunctionsReadChangeAndWriteTheFile) {
    TempFolder temp;
    const std::string path = temp.Path("Quillfen.ini");
    TempFolder::WriteText(path, "[Window]\r\nnLvcCol0=150\r\n");
    // Each call works on the file as the one before left it, so the three changes add up. The
    // expected text below has LF throughout, although the file began with CR LF.
    ASSERT_TRUE(WriteSettingInt(path, "Window", "nNameCol", 120));
    ASSERT_TRUE(WriteSettingString(path, "Data000", "strName", "名前"));
    ASSERT_TRUE(WriteSettingInt64(path, "Data000", "tmLast", 4102444800LL));
    EXPECT_EQ(TempFolder::ReadText(path), "[Window]\nnLvcCol0=150\nnNameCol=120\n"
                                          "[Data000]\nstrName=名前\ntmLast=4102444800\n");
    EXPECT_EQ(GetSettingInt64(path, "Data000", "tmLast", 0), 4102444800LL);
    EXPECT_EQ(GetSettingString(path, "data000", "STRNAME", ""), "名前");
}

TEST(IniFileTest, AFailedWriteIsReportedAndLeavesNoTemporaryFile) {
    TempFolder temp;
    // A file where a folder is expected.
    TempFolder::WriteText(temp.Path("plain"), "x");
    // "plain" is a regular file, so no path below it can be opened or created.
    const FsResult inFile = WriteSettingInt(temp.Path("plain/Quillfen.ini"), "S", "k", 1);
    EXPECT_FALSE(inFile.Ok());
    EXPECT_FALSE(inFile.Message().empty());

    // A folder where the file is expected.
    std::filesystem::create_directory(temp.Path("Quillfen.ini"));
    // Changing a key needs the present text first, so the failure is one of reading and carries
    // EISDIR.
    const FsResult onFolder = WriteSettingInt(temp.Path("Quillfen.ini"), "S", "k", 1);
    EXPECT_FALSE(onFolder.Ok());
    EXPECT_EQ(onFolder.Message(),
              "cannot read " + temp.Path("Quillfen.ini") + ": " + std::strerror(EISDIR));

    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(temp.Path())) {
        ++entries;
    }
    // The two entries are "plain" and the folder Quillfen.ini; a temporary file left by either
    // attempt would be a third.
    EXPECT_EQ(entries, 2u);
}

TEST(IniFileTest, WhatTheReaderSkipsInFrontIsWrittenBack) {
    const std::string bom = "\xEF\xBB\xBF";
    struct Case {
        std::string text;
        bool bOptionSeen; // [Option] is a section, not text of the first line
    };
    const Case cases[] = {
        {"[Option]\nbTrushSync=1\n", true},
        {bom + "[Option]\nbTrushSync=1\n", true},
        {bom + "[Option]\r\nbTrushSync=1\r\n", true},
        // The second mark is text: the section behind it is no section, before or after a save.
        {bom + bom + "[Option]\nbTrushSync=1\n[Data]\nnData=0\n", false},
        {bom + bom + bom + "[Option]\nbTrushSync=1\n", false},
        {bom, false},
    };
    for (const Case& c : cases) {
        CIniFile first = Parsed(c.text);
        EXPECT_EQ(first.HasSection("Option"), c.bOptionSeen) << c.text;
        // A save of a changed file, read again, sees the same keys.
        first.WriteSettingInt("Data", "nData", 3);
        // Had the save dropped the mark that the reader skips, the second mark would move to the
        // front, be skipped in its turn, and [Option] would become a section that it was not
        // before.
        const CIniFile second = Parsed(first.GetText());
        EXPECT_EQ(second.HasSection("Option"), c.bOptionSeen) << c.text;
        EXPECT_EQ(second.GetSettingInt("Option", "bTrushSync", 0), c.bOptionSeen ? 1 : 0);
        EXPECT_EQ(second.GetSectionNames(), first.GetSectionNames()) << c.text;
        EXPECT_EQ(second.GetText(), first.GetText()) << c.text;
    }
}

TEST(IniFileTest, SectionAndKeyNamesAsTheFileHoldsThem) {
    const CIniFile file = Parsed("top=1\n[Group]\nnGroup=2\n; strGroup9=no\nstrGroup1=A\n"
                                 "junk line\n[data000]\n[GROUP]\nstrGroup7=hidden\n");
    // Sections come in file order with their own spelling, a repeated name included. The key "top"
    // stands before any section and appears in neither list.
    EXPECT_EQ(file.GetSectionNames(), (std::vector<std::string>{"Group", "data000", "GROUP"}));
    // Only the first section that matches is listed, so strGroup7 of [GROUP] is not. The comment
    // line and the line without "=" give no key.
    EXPECT_EQ(file.GetKeyNames("group"), (std::vector<std::string>{"nGroup", "strGroup1"}));
    EXPECT_TRUE(file.GetKeyNames("Missing").empty());
}
