/*
 * Checks the rules for tool tips on list cells, using plain numbers and passed-in formats and
 * measures instead of a window. The tests go from finding the cell under a point, through its tool
 * id and the decision whether a tip is needed, to building, placing and wrapping the text. Widths
 * come from a function given by the caller, so a test can pick one that is easy to count by hand:
 * one unit per byte, or 12 pixels per character.
 */
#include "ui/rules/ListToolTips.h"

#include "platform/Utf8.h"

#include <gtest/gtest.h>

namespace {

// Replaces the locale's formats with fixed patterns, so the expected lengths are known: 10
// characters for a date, 5 for a short time and 8 for a built-in time.
class FixedFormat : public ILocaleFormat {
public:
    std::string FormatShortDate(const std::tm& t) const override { return FormatTm("%Y/%m/%d", t); }
    std::string FormatShortTime(const std::tm& t) const override { return FormatTm("%H:%M", t); }
    std::string FormatBuiltInTime(const std::tm& t) const override {
        return FormatTm("%H:%M:%S", t);
    }
};

// Counts one unit per byte, so an expected width is simply the size of the string.
int ByteWidth(const std::string& text) {
    return static_cast<int>(text.size());
}

// Left, top, right and bottom of two rows, each 25 pixels high. The column widths add up to the
// row width of 300 and put the inner borders at 100 and 250.
const std::vector<CellRect> kRows{{0, 0, 300, 25}, {0, 25, 300, 50}};
const std::vector<int> kWidths{100, 150, 50};

} // namespace

TEST(CellHitTestTest, FindsRowColumnAndRectangle) {
    // y 30 lies in the second row (25 to 50) and x 120 between the borders 100 and 250. The last
    // argument is the right edge of the client area.
    const CellHit hit = CellHitTest(120, 30, kRows, kWidths, 280);
    EXPECT_EQ(hit.nRow, 1);
    EXPECT_EQ(hit.nColumn, 1);
    EXPECT_EQ(hit.rect, (CellRect{100, 25, 250, 50}));
    // The last column is cut at the client area's right edge.
    EXPECT_EQ(CellHitTest(260, 5, kRows, kWidths, 280).rect, (CellRect{250, 0, 280, 25}));
}

TEST(CellHitTestTest, ABorderBelongsToTheLeftColumn) {
    // Column 0 still includes x 100, so column 1 matches from 101 on, although its rectangle has
    // its left side at 100.
    EXPECT_EQ(CellHitTest(100, 10, kRows, kWidths, 300).nColumn, 0);
    EXPECT_EQ(CellHitTest(101, 10, kRows, kWidths, 300).nColumn, 1);
    EXPECT_EQ(CellHitTest(0, 10, kRows, kWidths, 300).nColumn, 0);
}

TEST(CellHitTestTest, OutsideTheRowsIsNoCell) {
    EXPECT_EQ(CellHitTest(10, 50, kRows, kWidths, 300).nRow, -1) << "bottom is exclusive";
    EXPECT_EQ(CellHitTest(300, 10, kRows, kWidths, 300).nRow, -1) << "right is exclusive";
    EXPECT_EQ(CellHitTest(-1, 10, kRows, kWidths, 300).nRow, -1);
    EXPECT_EQ(CellHitTest(10, 10, {}, kWidths, 300).nRow, -1);
}

TEST(CellHitTestTest, ScrolledRowsStartLeftOfTheClientArea) {
    const std::vector<CellRect> rows{{-80, 0, 220, 25}};
    // The row starts at -80, so column 0 covers -80 to 20 and column 1 covers 20 to 170; x 30
    // falls into the second.
    const CellHit hit = CellHitTest(30, 10, rows, kWidths, 200);
    EXPECT_EQ(hit.nColumn, 1);
    EXPECT_EQ(hit.rect, (CellRect{20, 0, 170, 25}));
}

TEST(ToolIdTest, OneIdPerCellNeverZero) {
    for (int nRow : {0, 1, 255, 5000}) {
        for (int nColumn : {0, 1, 2, 3}) {
            const int nId = GetCellToolId(nRow, nColumn);
            // 0 is ruled out even for row 0 and column 0, so a bare product or sum of the two
            // indexes would not do as an id.
            EXPECT_NE(nId, 0);
            int r = -1, c = -1;
            GetCellFromToolId(nId, r, c);
            EXPECT_EQ(r, nRow);
            EXPECT_EQ(c, nColumn);
        }
    }
    EXPECT_NE(GetCellToolId(0, 1), GetCellToolId(0, 2));
}

TEST(ToolTipDecisionTest, TwelvePixelsOfRoomMeansNoTip) {
    // The cell width comes first, then the text width: 112 less 12 leaves 100, so a text of 100
    // still fits and one of 101 does not.
    EXPECT_FALSE(NeedsToolTip(112, 100));
    EXPECT_TRUE(NeedsToolTip(112, 101));
    EXPECT_FALSE(NeedsToolTip(200, 100));
}

TEST(ToolTipDecisionTest, WidestLineOfEachCell) {
    // Local time depends on the zone of the machine. With UTC, 1000 seconds after the epoch are
    // 00:16:40 on 1970/01/01; tzset makes the C library take up the changed variable.
    setenv("TZ", "UTC", 1);
    tzset();
    FixedFormat format;
    BackupCondition run;
    run.strName = "n";
    run.tmLast = 1000;
    run.strFrom = "/a/long/source";
    run.strTo = "/b";
    BackupCondition never;
    never.strName = "a longer name";
    const std::vector<const BackupCondition*> all{&run, &never};

    // The name is 1 byte and the date and time below it, 1970/01/01 00:16:40, are 19; the wider
    // line counts.
    EXPECT_EQ(GetCellTextWidth(ColumnKind::Name, run, all, 0, format, ByteWidth), 19);
    // In date mode 2 the name cell has no date line, so only the 1 byte of the name is left.
    EXPECT_EQ(GetCellTextWidth(ColumnKind::Name, run, all, 2, format, ByteWidth), 1);
    EXPECT_EQ(GetCellTextWidth(ColumnKind::Folder, run, all, 0, format, ByteWidth), 14);
    EXPECT_EQ(GetCellTextWidth(ColumnKind::Option, never, all, 0, format, ByteWidth), 6);
    // A date cell counts the widest date or time of the whole list, even for a never-run row.
    EXPECT_EQ(GetCellTextWidth(ColumnKind::Date, never, all, 2, format, ByteWidth), 10);
}

TEST(ToolTipTextTest, TwoLinesJoinedByCrLf) {
    setenv("TZ", "UTC", 1);
    tzset();
    FixedFormat format;
    BackupCondition c;
    c.strName = "名前";
    c.tmLast = 1000;
    c.strFrom = "/from";
    c.strTo = "/to";
    EXPECT_EQ(GetToolTipText(ColumnKind::Name, c, 0, format), "名前\r\n1970/01/01 00:16:40");
    // The line break stays although the second line is empty.
    EXPECT_EQ(GetToolTipText(ColumnKind::Name, c, 2, format), "名前\r\n");
    EXPECT_EQ(GetToolTipText(ColumnKind::Folder, c, 0, format), "/from\r\n/to");
    EXPECT_EQ(GetToolTipText(ColumnKind::Option, c, 0, format), "\r\n");
    EXPECT_EQ(GetToolTipText(ColumnKind::Date, c, 2, format), "1970/01/01\r\n00:16");
    // A stamp of 0 means never run: the lines stay empty instead of showing 1970/01/01.
    c.tmLast = 0;
    EXPECT_EQ(GetToolTipText(ColumnKind::Name, c, 0, format), "名前\r\n");
    EXPECT_EQ(GetToolTipText(ColumnKind::Date, c, 2, format), "\r\n");
    // 3000 bytes of name and 2 of line break give the 3002 expected below.
    c.strName = std::string(3000, 'x');
    EXPECT_EQ(GetToolTipText(ColumnKind::Name, c, 0, format).size(), 3002u) << "never cut";
}

TEST(ToolTipPositionTest, OverTheCellCorrectedForScrolling) {
    int x = 0, y = 0;
    // Column 0 starts at 0 and the row's top is 25; the tip goes 3 to the right of that corner and
    // 2 above it.
    GetToolTipPosition(0, kWidths, 0, 25, x, y);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 23);
    GetToolTipPosition(2, kWidths, 40, 0, x, y);
    // Columns 0 and 1 take up 250 pixels, less 40 scrolled away, plus the offset of 3: 213.
    EXPECT_EQ(x, 250 - 40 + 3);
    EXPECT_EQ(y, -2);
}

namespace {

// Every character 12 pixels wide, as a 9-point Japanese font roughly draws them.
int CharWidth(const std::string& text) {
    // Characters are counted, not bytes: a kanji takes three bytes in UTF-8 but one width of 12.
    return 12 * static_cast<int>(Utf8::CharCount(text));
}

// Takes the pieces from index from up to, but not including, to; equal indexes give an empty
// string.
std::string JoinPieces(const std::vector<std::string>& pieces, std::size_t from, std::size_t to) {
    std::string joined;
    for (std::size_t i = from; i < to; ++i) {
        joined += pieces[i];
    }
    return joined;
}

} // namespace

// An 840-byte name and a 30-level path were cut at 1024 pixels on one line.
TEST(ToolTipWrapTest, LongLinesWrapWithinTheWidthAndKeepEveryCharacter) {
    std::string name;
    for (int i = 0; i < 280; ++i) {
        name += "長"; // 840 bytes, 3360 pixels
    }
    std::string path;
    for (int i = 0; i < 30; ++i) {
        path += "/folder" + std::to_string(i);
    }
    // nFirstPieces is the number of lines expected for the first text, or 0 where it is not
    // checked. At 1024 pixels a line takes 85 characters of 12, so the 280 of the name need 4
    // lines.
    const struct {
        std::string first;
        std::string second;
        std::size_t nFirstPieces;
    } cases[] = {
        {name, "2024/01/01 12:00", 4},
        {path, "/short", 0},
        {"short", std::string(200, 'x'), 1},
    };
    for (const auto& c : cases) {
        const auto lines =
            WrapToolTipLines(c.first + "\r\n" + c.second, TOOLTIP_MAX_WIDTH, CharWidth);
        ASSERT_GE(lines.size(), 2u);
        for (const std::string& line : lines) {
            EXPECT_LE(CharWidth(line), TOOLTIP_MAX_WIDTH) << line;
            EXPECT_FALSE(line.empty());
        }
        // The pieces of each line, in order, give the line whole: the first line's pieces
        // are those that join to it.
        std::size_t nFirst = 0;
        // Stops at the fewest pieces that join to the first text. If none do, nFirst ends at
        // lines.size() and the comparison after the loop fails.
        while (nFirst < lines.size() && JoinPieces(lines, 0, nFirst) != c.first) {
            ++nFirst;
        }
        EXPECT_EQ(JoinPieces(lines, 0, nFirst), c.first);
        EXPECT_EQ(JoinPieces(lines, nFirst, lines.size()), c.second);
        if (c.nFirstPieces) {
            EXPECT_EQ(nFirst, c.nFirstPieces);
        }
    }
    // A path wraps after a "/": every piece but the last ends with a folder name whole.
    const auto pieces = WrapToolTipLines(path, TOOLTIP_MAX_WIDTH, CharWidth);
    ASSERT_GT(pieces.size(), 1u);
    // The last piece is left out, because the path ends with a folder name and not with a slash.
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
        EXPECT_EQ(pieces[i].back(), '/') << pieces[i];
    }
}

// The literal with the invalid byte is written in two parts, because the hex escape would
// otherwise take the following b as one more digit.
TEST(ToolTipWrapTest, ShortAndEmptyLinesStayAsTheyAre) {
    EXPECT_EQ(WrapToolTipLines("名前\r\n", 1024, CharWidth),
              (std::vector<std::string>{"名前", ""}));
    EXPECT_EQ(WrapToolTipLines("\r\n", 1024, CharWidth), (std::vector<std::string>{"", ""}));
    // A character wider than the whole tip still comes, alone on its line.
    EXPECT_EQ(WrapToolTipLines("ab", 5, CharWidth), (std::vector<std::string>{"a", "b"}));
    // An invalid byte is a character of its own, never split from nothing.
    EXPECT_EQ(WrapToolTipLines("a\xff"
                               "b",
                               12, CharWidth),
              (std::vector<std::string>{"a", "\xff", "b"}));
}
