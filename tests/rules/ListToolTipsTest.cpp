#include "ui/rules/ListToolTips.h"

#include <gtest/gtest.h>

namespace {

class FixedFormat : public ILocaleFormat {
public:
    std::string FormatShortDate(const std::tm& t) const override { return FormatTm("%Y/%m/%d", t); }
    std::string FormatShortTime(const std::tm& t) const override { return FormatTm("%H:%M", t); }
    std::string FormatBuiltInTime(const std::tm& t) const override {
        return FormatTm("%H:%M:%S", t);
    }
};

int ByteWidth(const std::string& text) {
    return static_cast<int>(text.size());
}

const std::vector<CellRect> kRows{{0, 0, 300, 25}, {0, 25, 300, 50}};
const std::vector<int> kWidths{100, 150, 50};

} // namespace

TEST(CellHitTestTest, FindsRowColumnAndRectangle) {
    const CellHit hit = CellHitTest(120, 30, kRows, kWidths, 280);
    EXPECT_EQ(hit.nRow, 1);
    EXPECT_EQ(hit.nColumn, 1);
    EXPECT_EQ(hit.rect, (CellRect{100, 25, 250, 50}));
    // The last column is cut at the client area's right edge.
    EXPECT_EQ(CellHitTest(260, 5, kRows, kWidths, 280).rect, (CellRect{250, 0, 280, 25}));
}

TEST(CellHitTestTest, ABorderBelongsToTheLeftColumn) {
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
    const CellHit hit = CellHitTest(30, 10, rows, kWidths, 200);
    EXPECT_EQ(hit.nColumn, 1);
    EXPECT_EQ(hit.rect, (CellRect{20, 0, 170, 25}));
}

TEST(ToolIdTest, OneIdPerCellNeverZero) {
    for (int nRow : {0, 1, 255, 5000}) {
        for (int nColumn : {0, 1, 2, 3}) {
            const int nId = GetCellToolId(nRow, nColumn);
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
    EXPECT_FALSE(NeedsToolTip(112, 100));
    EXPECT_TRUE(NeedsToolTip(112, 101));
    EXPECT_FALSE(NeedsToolTip(200, 100));
}

TEST(ToolTipDecisionTest, WidestLineOfEachCell) {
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

    EXPECT_EQ(GetCellTextWidth(ColumnKind::Name, run, all, 0, format, ByteWidth), 19);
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
    EXPECT_EQ(GetToolTipText(ColumnKind::Name, c, 2, format), "名前\r\n");
    EXPECT_EQ(GetToolTipText(ColumnKind::Folder, c, 0, format), "/from\r\n/to");
    EXPECT_EQ(GetToolTipText(ColumnKind::Option, c, 0, format), "\r\n");
    EXPECT_EQ(GetToolTipText(ColumnKind::Date, c, 2, format), "1970/01/01\r\n00:16");
    c.tmLast = 0;
    EXPECT_EQ(GetToolTipText(ColumnKind::Name, c, 0, format), "名前\r\n");
    EXPECT_EQ(GetToolTipText(ColumnKind::Date, c, 2, format), "\r\n");
    c.strName = std::string(3000, 'x');
    EXPECT_EQ(GetToolTipText(ColumnKind::Name, c, 0, format).size(), 3002u) << "never cut";
}

TEST(ToolTipPositionTest, OverTheCellCorrectedForScrolling) {
    int x = 0, y = 0;
    GetToolTipPosition(0, kWidths, 0, 25, x, y);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 23);
    GetToolTipPosition(2, kWidths, 40, 0, x, y);
    EXPECT_EQ(x, 250 - 40 + 3);
    EXPECT_EQ(y, -2);
}
