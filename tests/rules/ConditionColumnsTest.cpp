/*
 * Checks which columns the condition list shows, how their widths survive hiding, what each cell
 * says and how rows are coloured, all without a real window. ColumnModes works on a fake header
 * that applies inserts, deletes and renames to plain vectors, so a test can read the outcome and
 * the log of steps. Cell texts go through a fixed date format and are measured by a byte count,
 * which makes expected texts and widths exact. Tests that show a run time use the fixture, because
 * it sets the time zone before any time is formatted.
 */
#include "ui/rules/ConditionColumns.h"

#include <gtest/gtest.h>

namespace {

// Fixed forms in UTC, so that results do not depend on the machine.
class FixedFormat : public ILocaleFormat {
public:
    std::string FormatShortDate(const std::tm& t) const override { return FormatTm("%Y/%m/%d", t); }
    std::string FormatShortTime(const std::tm& t) const override { return FormatTm("%H:%M", t); }
    std::string FormatBuiltInTime(const std::tm& t) const override {
        return FormatTm("%H:%M:%S", t);
    }
};

// A header that records its changes: "+k" insert, "-k" delete, "=k" new text.
class FakeHeader : public IColumnHeader {
public:
    // The name and folder columns exist from the start. The two vectors run in parallel, so a test
    // that assigns widths must give one entry for each column shown at that moment.
    std::vector<std::string> texts{"", "folder"};
    std::vector<int> widths{200, 400};
    std::vector<std::string> log;

    // at() throws for a column that is not there, so reading the width of a deleted column fails
    // the test instead of yielding a stray number.
    int GetColumnWidth(int i) const override { return widths.at(static_cast<std::size_t>(i)); }
    void InsertColumn(int i, const std::string& text, int w) override {
        texts.insert(texts.begin() + i, text);
        widths.insert(widths.begin() + i, w);
        log.push_back("+" + std::to_string(i));
    }
    void DeleteColumn(int i) override {
        texts.erase(texts.begin() + i);
        widths.erase(widths.begin() + i);
        log.push_back("-" + std::to_string(i));
    }
    void SetColumnText(int i, const std::string& text) override {
        texts.at(static_cast<std::size_t>(i)) = text;
        log.push_back("=" + std::to_string(i));
    }
};

// One pixel per byte.
int ByteWidth(const std::string& text) {
    return static_cast<int>(text.size());
}

// The source path is built from c.strName because name has already been moved from. It is five
// bytes longer than the name, which matters where folder widths are measured.
BackupCondition Condition(std::string name, std::int64_t tmLast, int bSub = 0, int bSync = 0) {
    BackupCondition c;
    c.strName = std::move(name);
    c.tmLast = tmLast;
    c.strFrom = "/src/" + c.strName;
    c.strTo = "/dest";
    c.bSubFolder = bSub;
    c.bSync = bSync;
    return c;
}

class ConditionColumnsTest : public ::testing::Test {
protected:
    // tzset makes the C library take up the new TZ value. Without it the expected clock times
    // would shift with the machine's own zone.
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }
    FixedFormat format;
};

} // namespace

// Runs both option modes against all four date modes. Only date mode 2 gives the date a column of
// its own; modes 0 and 1 announce the run time in the name header instead, and mode 3 shows it in
// neither place.
TEST(ColumnLayoutTest, SixModeCombinations) {
    using K = ColumnKind;
    struct Case {
        int o;
        int d;
        std::vector<K> columns;
        const char* header;
    };
    const Case cases[] = {
        {0, 0, {K::Name, K::Folder}, "名前 / 実行日時"},
        {0, 1, {K::Name, K::Folder}, "名前 / 実行日時"},
        {0, 2, {K::Name, K::Folder, K::Date}, "名前"},
        {0, 3, {K::Name, K::Folder}, "名前"},
        {1, 0, {K::Name, K::Folder, K::Option}, "名前 / 実行日時"},
        {1, 1, {K::Name, K::Folder, K::Option}, "名前 / 実行日時"},
        {1, 2, {K::Name, K::Folder, K::Option, K::Date}, "名前"},
        {1, 3, {K::Name, K::Folder, K::Option}, "名前"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetColumnLayout(c.o, c.d), c.columns) << c.o << "/" << c.d;
        EXPECT_STREQ(GetNameHeader(c.d), c.header);
    }
    // The date column comes last: after name, folder and option it has index 3, without the option
    // column index 2.
    EXPECT_EQ(GetDateColumnIndex(1), 3);
    EXPECT_EQ(GetDateColumnIndex(0), 2);
}

// A value out of range falls back to 0 and is not clamped to the nearest mode: date mode 4 gives
// 0, not 3.
TEST(ColumnLayoutTest, HandEditedModesAreBroughtIntoRange) {
    EXPECT_EQ(NormalizeOptionMode(1), 1);
    EXPECT_EQ(NormalizeOptionMode(2), 0);
    EXPECT_EQ(NormalizeOptionMode(-1), 0);
    EXPECT_EQ(NormalizeDateMode(3), 3);
    EXPECT_EQ(NormalizeDateMode(4), 0);
    EXPECT_EQ(NormalizeDateMode(-2), 0);
}

TEST(ColumnModesTest, StartInsertsTheOptionalColumnsWithTheirStoredWidths) {
    FakeHeader header;
    ColumnModes modes;
    modes.nOptionWidth = 40;
    modes.nDateWidth = 90;
    // The stored widths must be set before this call, since it hands them to the header as it
    // inserts the columns.
    modes.SetDisplayModes(1, 2, header);
    EXPECT_EQ(header.texts, (std::vector<std::string>{"名前", "folder", "オプション", "実行日時"}));
    EXPECT_EQ(header.widths, (std::vector<int>{200, 400, 40, 90}));
    EXPECT_EQ(modes.nCurOptionMode, 1);
    EXPECT_EQ(modes.nCurDateMode, 2);
}

TEST(ColumnModesTest, SwitchingOffAndBackRemembersTheWidths) {
    FakeHeader header;
    ColumnModes modes;
    modes.SetDisplayModes(1, 2, header);
    // The user widens the option column to 50 and the date column to 120.
    header.widths = {200, 400, 50, 120};
    // The dragged widths live only in the header at this point, so they have to be read before the
    // columns are deleted. Otherwise 50 and 120 could not come back below.
    modes.SetDisplayModes(0, 0, header);
    // The option column goes first; the date column, moved to index 2, then.
    EXPECT_EQ(header.log, (std::vector<std::string>{"+2", "+3", "=0", "-2", "-2", "=0"}));
    EXPECT_EQ(header.texts, (std::vector<std::string>{"名前 / 実行日時", "folder"}));

    modes.SetDisplayModes(1, 2, header);
    EXPECT_EQ(header.texts, (std::vector<std::string>{"名前", "folder", "オプション", "実行日時"}));
    EXPECT_EQ(header.widths, (std::vector<int>{200, 400, 50, 120}));
}

TEST(ColumnModesTest, OnlyTheDateColumnMovesWhenTheOptionColumnComes) {
    FakeHeader header;
    ColumnModes modes;
    modes.nDateWidth = 77;
    modes.SetDisplayModes(0, 2, header);
    // The option column takes index 2, so the date column ends up at index 3 and must still have
    // its width of 77.
    modes.SetDisplayModes(1, 2, header);
    EXPECT_EQ(header.texts, (std::vector<std::string>{"名前", "folder", "オプション", "実行日時"}));
    EXPECT_EQ(header.widths[3], 77);
    modes.SetDisplayModes(1, 3, header);
    EXPECT_EQ(header.texts, (std::vector<std::string>{"名前", "folder", "オプション"}));
}

TEST(ColumnModesTest, HiddenColumnsReportTheirLastShownWidth) {
    FakeHeader header;
    ColumnModes modes;
    modes.nOptionWidth = 36;
    modes.nDateWidth = 100;
    modes.SetDisplayModes(0, 2, header);
    // Stands for the user dragging the columns. With no option column the date column is at index
    // 2, so 130 is its width.
    header.widths = {210, 390, 130};
    int n = 0, f = 0, o = 0, d = 0;
    modes.GetColumnWidths(header, n, f, o, d);
    EXPECT_EQ(n, 210);
    EXPECT_EQ(f, 390);
    EXPECT_EQ(o, 36) << "never shown: its start-up width";
    EXPECT_EQ(d, 130);

    modes.SetDisplayModes(0, 3, header);
    // The date column is gone, so the header has two widths again and the 130 expected below can
    // only come from what modes remembered.
    header.widths = {210, 390};
    modes.GetColumnWidths(header, n, f, o, d);
    EXPECT_EQ(d, 130) << "hidden: the width it had when it was last shown";
}

TEST_F(ConditionColumnsTest, CellLinesByColumnAndDateMode) {
    // One day plus 3661 seconds, that is 1 h 1 min 1 s, gives 1970/01/02 01:01:01. Day, hour,
    // minute and second all differ from zero, so a dropped part would show.
    const BackupCondition c = Condition("名前", 86400 + 3661, 1, 0);
    EXPECT_EQ(GetCellLines(ColumnKind::Name, c, 0, format).strLower, "1970/01/02 01:01:01");
    // Date modes 0 and 1 give the same lower text and differ only in this alignment flag.
    EXPECT_FALSE(GetCellLines(ColumnKind::Name, c, 0, format).bLowerRight);
    EXPECT_TRUE(GetCellLines(ColumnKind::Name, c, 1, format).bLowerRight);
    EXPECT_EQ(GetCellLines(ColumnKind::Name, c, 2, format).strLower, "");
    EXPECT_EQ(GetCellLines(ColumnKind::Name, c, 3, format).strLower, "");
    const CellLines date = GetCellLines(ColumnKind::Date, c, 2, format);
    EXPECT_EQ(date.strUpper, "1970/01/02");
    EXPECT_EQ(date.strLower, "01:01") << "the date column uses the user's time form";
    // Only the subfolder flag is set, so the upper line has its label and the line for
    // synchronising stays empty.
    const CellLines option = GetCellLines(ColumnKind::Option, c, 0, format);
    EXPECT_EQ(option.strUpper, "サブ");
    EXPECT_EQ(option.strLower, "");
    const CellLines folder = GetCellLines(ColumnKind::Folder, c, 0, format);
    EXPECT_EQ(folder.strUpper, "/src/名前");
    EXPECT_EQ(folder.strLower, "/dest");
}

// A last-run time of 0 means the condition has not run yet; it must not appear as 1970/01/01.
TEST_F(ConditionColumnsTest, NeverRunShowsNoLastRunText) {
    const BackupCondition c = Condition("x", 0);
    EXPECT_EQ(GetCellLines(ColumnKind::Name, c, 0, format).strLower, "");
    const CellLines date = GetCellLines(ColumnKind::Date, c, 2, format);
    EXPECT_EQ(date.strUpper, "");
    EXPECT_EQ(date.strLower, "");
}

TEST_F(ConditionColumnsTest, FitWidthsMeasureEveryItem) {
    const BackupCondition a = Condition("short", 0);
    const BackupCondition b = Condition("a rather longer name", 0);
    const BackupCondition run = Condition("r", 1000);
    const std::vector<const BackupCondition*> all{&a, &b, &run};
    // In date mode 2 the name cell has no second line, so the 20 bytes of the longest name decide.
    EXPECT_EQ(GetWidestColumnText(ColumnKind::Name, all, 2, format, ByteWidth), 20);
    // In date modes 0 and 1 the date-time text of a run condition counts: 19 bytes.
    EXPECT_EQ(GetWidestColumnText(ColumnKind::Name, {&a, &run}, 0, format, ByteWidth), 19);
    EXPECT_EQ(GetWidestColumnText(ColumnKind::Folder, all, 0, format, ByteWidth),
              ByteWidth("/src/a rather longer name"));
    // The option column is measured by its fixed labels, so even an empty list gives it a width.
    EXPECT_EQ(GetWidestColumnText(ColumnKind::Option, {}, 0, format, ByteWidth), ByteWidth("同期"));
    // The date line, as in 1970/01/01, has 10 bytes and beats the 5 bytes of the time below it.
    EXPECT_EQ(GetWidestColumnText(ColumnKind::Date, all, 2, format, ByteWidth), 10);
}

TEST_F(ConditionColumnsTest, OnlyNeverRunConditionsGiveNoDateWidth) {
    const BackupCondition a = Condition("a", 0);
    // Zero means that there was no text to measure, which is also the answer for name and folder
    // in an empty list.
    EXPECT_EQ(GetWidestColumnText(ColumnKind::Date, {&a}, 2, format, ByteWidth), 0);
    EXPECT_EQ(GetWidestColumnText(ColumnKind::Name, {}, 0, format, ByteWidth), 0);
    EXPECT_EQ(GetWidestColumnText(ColumnKind::Folder, {}, 0, format, ByteWidth), 0);
}

// The arguments are the selected flag, the row and the running row, with -1 for no run. During a
// run only the running row keeps the highlight; another selected row, such as 5 while 2 runs,
// turns to the button colour. An unselected row has window colours even while it runs.
TEST(RowColorsTest, SelectionAndRunningRow) {
    EXPECT_EQ(GetRowColors(false, 2, -1), RowColors::Window);
    EXPECT_EQ(GetRowColors(false, 2, 2), RowColors::Window);
    EXPECT_EQ(GetRowColors(true, 2, -1), RowColors::Highlight);
    EXPECT_EQ(GetRowColors(true, 2, 2), RowColors::Highlight);
    EXPECT_EQ(GetRowColors(true, 5, 2), RowColors::ButtonFace);
}
