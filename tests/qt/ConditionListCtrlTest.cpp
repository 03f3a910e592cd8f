/*
 * Puts a list control in a host window and checks its columns, drawing, tool tips, mouse and
 * keyboard handling, focus and accessible texts through widths, pixels, strings and signals. SetUp
 * builds the window, the list and six conditions; a test that needs rows then calls Setup, which
 * lays out the columns for an option mode and a date mode, inserts the conditions and shows the
 * window. Mouse tests aim with CellPoint, drawing tests read a grabbed image of the viewport, and
 * expected widths are built from Measure. The list hands back the very pointers it was given, so
 * the fixture owns the conditions and keeps them at fixed addresses.
 */
#include "ui/qt/ConditionListCtrl.h"

#include "../support/QtApp.h"
#include "ui/qt/DialogBuilder.h"
#include "ui/qt/QtLocaleFormat.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Fixed forms, so that widths and texts do not depend on the machine's locale.
class FixedFormat : public ILocaleFormat {
public:
    std::string FormatShortDate(const std::tm& t) const override { return FormatTm("%Y/%m/%d", t); }
    std::string FormatShortTime(const std::tm& t) const override { return FormatTm("%H:%M", t); }
    // The seconds tell this form from FormatShortTime: the same moment reads 03:06:40 here and
    // 03:06 there, so an expected text shows which of the two the list asked for.
    std::string FormatBuiltInTime(const std::tm& t) const override {
        return FormatTm("%H:%M:%S", t);
    }
};

class ConditionListCtrlTest : public ::testing::Test {
protected:
    // Besides the call the test framework makes before a test, DateModeOneAlignsTheLowerLineRight
    // calls this by hand, so it has to work on a used fixture: it empties the records and replaces
    // the host window, and the list with it.
    void SetUp() override {
        // Qt needs an application object before the first widget is created.
        EnsureApplication();
        records.clear();
        hostWidget = std::make_unique<QWidget>();
        // The expected texts hold a clock time, so the zone is pinned before a time is formatted;
        // tzset makes the C library take up the new value.
        setenv("TZ", "UTC", 1);
        tzset();
        hostWidget->setFont(DialogFont(kTemplate102));
        hostWidget->resize(700, 400);
        // The host window owns the list as its Qt parent and deletes it; the plain pointer is only
        // for access.
        list = new CConditionListCtrl(hostWidget.get());
        list->setGeometry(0, 0, 700, 400);
        list->SetLocaleFormat(&format);
        for (int i = 0; i < 6; ++i) {
            BackupCondition c;
            c.strName = "条件" + std::to_string(i);
            // Even rows have run, odd rows never have: 0 stands for no run. Row 0 gets 1766200000,
            // which is 2025/12/20 03:06:40 in UTC, the text the tool tip tests expect.
            c.tmLast = i % 2 == 0 ? 1766200000 + i : 0;
            c.strFrom = "/home/user/フォルダ" + std::to_string(i);
            c.strTo = "/mnt/backup/" + std::to_string(i);
            // Odd rows have the subfolder option and row 2 alone has sync, so the rows cover
            // neither option (0 and 4), the upper line only (1, 3, 5) and the lower line only (2).
            c.bSubFolder = i % 2;
            c.bSync = i == 2;
            records.push_back(std::make_unique<BackupCondition>(c));
        }
    }

    // Option mode 1 adds an option column, 0 leaves it out. Date modes 0 and 1 put the last run
    // under the name, aligned left or right, 2 gives it a column of its own and 3 leaves it out.
    // The four widths are for name, folder, option and date, in that order. The function returns
    // void because ASSERT_TRUE can only be used in such a function.
    void Setup(int nOptionMode, int nDateMode, bool bFill = true) {
        list->SetupColumns(200, 400, 36, 100, nOptionMode, nDateMode);
        if (bFill) {
            for (std::size_t i = 0; i < records.size(); ++i) {
                list->InsertCondition(static_cast<int>(i), records[i].get());
            }
        }
        hostWidget->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(hostWidget.get()));
    }

    QStringList Headers() const {
        QStringList texts;
        for (int i = 0; i < list->columnCount(); ++i) {
            texts << list->headerItem()->text(i);
        }
        return texts;
    }

    // The colour of row n just inside its left edge, where no text is drawn.
    QColor RowColour(int n) {
        const QImage image = list->viewport()->grab().toImage();
        const QRect row = list->visualRect(list->model()->index(n, 0));
        return image.pixelColor(2 - list->header()->offset() + 0, row.top() + row.height() / 2);
    }

    // A point 4 pixels right of and below the cell's top left corner, in viewport coordinates. It
    // adds up the widths of the columns before nColumn and takes off the scroll offset: with a
    // name column of 200 and no scrolling, column 1 gives x = 204. The sum relies on the columns
    // standing in their logical order.
    QPoint CellPoint(int nRow, int nColumn) const {
        const QRect row = list->visualRect(list->model()->index(nRow, 0));
        int x = -list->header()->offset();
        for (int i = 0; i < nColumn; ++i) {
            x += list->columnWidth(i);
        }
        return QPoint(x + 4, row.top() + 4);
    }

    int Measure(const std::string& text) const { return list->MeasureText(text); }

    // Declared before hostWidget and so destroyed after it: the list was given this object's
    // address and goes away with the window.
    FixedFormat format;
    std::unique_ptr<QWidget> hostWidget;
    CConditionListCtrl* list = nullptr;
    // One heap object for each condition, so that the pointers given to the list stay valid while
    // the vector grows.
    std::vector<std::unique_ptr<BackupCondition>> records;
};

} // namespace

TEST_F(ConditionListCtrlTest, StartUpColumnsOfEachModeCombination) {
    struct Case {
        int o;
        int d;
        QStringList headers;
    };
    const QString folder = QStringLiteral("元フォルダ / 先フォルダ");
    const Case cases[] = {
        {0, 0, {QStringLiteral("名前 / 実行日時"), folder}},
        {0, 1, {QStringLiteral("名前 / 実行日時"), folder}},
        {0, 2, {QStringLiteral("名前"), folder, QStringLiteral("実行日時")}},
        {0, 3, {QStringLiteral("名前"), folder}},
        {1, 0, {QStringLiteral("名前 / 実行日時"), folder, QStringLiteral("オプション")}},
        {1,
         2,
         {QStringLiteral("名前"), folder, QStringLiteral("オプション"),
          QStringLiteral("実行日時")}},
        {1, 3, {QStringLiteral("名前"), folder, QStringLiteral("オプション")}},
    };
    for (const Case& c : cases) {
        // Built from nothing for each case, so the columns come from SetupColumns alone and not
        // from an earlier mode. It leaves scope before its parent does and then takes itself out
        // of the parent's children, so it is not deleted twice.
        CConditionListCtrl fresh(hostWidget.get());
        fresh.SetupColumns(150, 300, 40, 90, c.o, c.d);
        QStringList headers;
        for (int i = 0; i < fresh.columnCount(); ++i) {
            headers << fresh.headerItem()->text(i);
        }
        EXPECT_EQ(headers, c.headers) << c.o << "/" << c.d;
        EXPECT_EQ(fresh.columnWidth(0), 150);
        EXPECT_EQ(fresh.columnWidth(1), 300);
        // The option column, where there is one, is always the third; the date column comes last,
        // at index 2 or 3 depending on it.
        if (c.o == 1) {
            EXPECT_EQ(fresh.columnWidth(2), 40);
        }
        if (c.d == 2) {
            EXPECT_EQ(fresh.columnWidth(fresh.columnCount() - 1), 90);
        }
    }
}

TEST_F(ConditionListCtrlTest, ModeSwitchesRememberTheWidths) {
    Setup(1, 2);
    // Widths that differ from the 36 and 100 of Setup, so that a return to the start values would
    // be noticed.
    list->setColumnWidth(2, 55);
    list->setColumnWidth(3, 125);
    list->SetDisplayModes(0, 0);
    EXPECT_EQ(Headers(), (QStringList{QStringLiteral("名前 / 実行日時"),
                                      QStringLiteral("元フォルダ / 先フォルダ")}));
    int n = 0, f = 0, o = 0, d = 0;
    // Both columns are gone at this point, yet their widths are still reported; the switch back
    // below takes them from there.
    list->GetColumnWidths(n, f, o, d);
    EXPECT_EQ(o, 55);
    EXPECT_EQ(d, 125);
    list->SetDisplayModes(1, 2);
    EXPECT_EQ(list->columnWidth(2), 55);
    EXPECT_EQ(list->columnWidth(3), 125);
    EXPECT_EQ(list->GetItemCount(), 6) << "items survive the column changes";
    EXPECT_EQ(list->GetItemData(3), records[3].get());
}

// A tree view's header lets its sections be dragged unless told otherwise. CellPoint and the
// column indices used in these tests count on the fixed order.
TEST_F(ConditionListCtrlTest, TheHeaderNeitherSortsNorMoves) {
    Setup(0, 0);
    EXPECT_FALSE(list->header()->sectionsClickable());
    EXPECT_FALSE(list->header()->sectionsMovable());
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
}

TEST_F(ConditionListCtrlTest, RowsAreTwoLinesOfTheFontHigh) {
    Setup(0, 0);
    // QFontInfo gives the size of the font really in use, not the one asked for. A size of 12
    // pixels makes a row 25 high: two lines and one more pixel.
    const int h = QFontInfo(list->font()).pixelSize();
    EXPECT_EQ(list->GetRowHeight(), 2 * h + 1);
    EXPECT_EQ(list->visualRect(list->model()->index(0, 0)).height(), 2 * h + 1);
}

TEST_F(ConditionListCtrlTest, DividerDoubleClickFitsTheColumn) {
    Setup(1, 2);
    list->OnDividerDoubleClick(1);
    int w = 0;
    for (const auto& record : records) {
        // The cell shows source over destination, so the wider of the two lines over all rows
        // decides the width.
        w = std::max({w, Measure(record->strFrom), Measure(record->strTo)});
    }
    // The 12 pixels are the room around the text: 6 at the left, 5 at the right and 1 for the grid
    // line, as the drawing test further down checks.
    EXPECT_EQ(list->columnWidth(1), w + 12);
    list->OnDividerDoubleClick(2);
    EXPECT_EQ(list->columnWidth(2), Measure("同期") + 12);
    list->OnDividerDoubleClick(3);
    // Of the two lines in this column the date is the wider one, ten characters over the eight of
    // the time.
    EXPECT_EQ(list->columnWidth(3), Measure("2025/12/20") + 12);

    // Through the header: a double click on the divider right of column 0.
    list->setColumnWidth(0, 300);
    // The last pixel of section 0, x = 299, lies within the strip where the header takes the mouse
    // for the divider and not for the section.
    const QPoint divider(list->header()->sectionViewportPosition(0) + 300 - 1,
                         list->header()->height() / 2);
    QTest::mouseDClick(list->header()->viewport(), Qt::LeftButton, Qt::NoModifier, divider);
    int nName = 0;
    for (const auto& record : records) {
        nName = std::max(nName, Measure(record->strName));
    }
    // Date mode 2: the last-run time has a column of its own and does not count here.
    EXPECT_EQ(list->columnWidth(0), nName + 12);
}

// Without rows the widest text is 0, so only the 12 pixels of margin remain; the header's own text
// does not count. The third column is the date here, as option mode 0 has no option column.
TEST_F(ConditionListCtrlTest, DividerFitOfAnEmptyListIsTwelve) {
    Setup(0, 2, false);
    for (int c : {0, 1, 2}) {
        list->OnDividerDoubleClick(c);
        EXPECT_EQ(list->columnWidth(c), 12) << c;
    }
}

TEST_F(ConditionListCtrlTest, CtrlASelectsEveryRowOtherKeysDoNot) {
    Setup(0, 0);
    list->setFocus();
    QSignalSpy changed(list, &QTreeWidget::itemSelectionChanged);
    QTest::keyClick(list, Qt::Key_A);
    EXPECT_EQ(list->GetSelectedCount(), 0);
    QTest::keyClick(list, Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(list->GetSelectedCount(), 0);
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(list->GetSelectedCount(), 6);
    // Code listening to this signal is called for each row and not once for the whole selection,
    // so it has to cope with the states in between.
    EXPECT_GE(changed.count(), 6) << "one change per item";
}

// While an item is running, it alone keeps the highlight and the other selected rows turn to the
// button colour; -1 ends this state. The selection itself is not touched, so both rows are
// highlighted again at the end.
TEST_F(ConditionListCtrlTest, SelectedAndRunningRowColours) {
    Setup(0, 0);
    const QPalette& p = list->palette();
    const QColor window = p.color(QPalette::Active, QPalette::Base);
    const QColor highlight = p.color(QPalette::Active, QPalette::Highlight);
    const QColor face = p.color(QPalette::Active, QPalette::Button);
    // If the palette had the same colour for both, the checks below could not tell a running row
    // from the others.
    ASSERT_NE(highlight, face);
    list->SetItemSelected(2, true);
    list->SetItemSelected(5, true);
    EXPECT_EQ(RowColour(0), window);
    EXPECT_EQ(RowColour(2), highlight);
    EXPECT_EQ(RowColour(5), highlight);

    list->SetRunningItem(2);
    EXPECT_EQ(RowColour(2), highlight);
    EXPECT_EQ(RowColour(5), face);
    list->SetRunningItem(5);
    EXPECT_EQ(RowColour(2), face);
    EXPECT_EQ(RowColour(5), highlight);
    list->SetRunningItem(-1);
    EXPECT_EQ(RowColour(2), highlight);
    EXPECT_EQ(RowColour(5), highlight);
    EXPECT_EQ(RowColour(1), window);
}

TEST_F(ConditionListCtrlTest, ToolTipOnlyWhenTheTextDoesNotFit) {
    Setup(0, 0);
    // Name and last run share the cell in date mode 0, so the wider of the two lines decides
    // whether the text fits.
    const int w = std::max(Measure(records[0]->strName), Measure("2025/12/20 03:06:40"));
    list->setColumnWidth(0, w + 12);
    EXPECT_EQ(list->OnToolHitTest(CellPoint(0, 0)), -1);
    // One pixel less than the fit, and the hit test turns from -1, no tip, to the id of the cell.
    list->setColumnWidth(0, w + 11);
    EXPECT_EQ(list->OnToolHitTest(CellPoint(0, 0)), GetCellToolId(0, 0));
    EXPECT_EQ(list->GetToolTipText(GetCellToolId(0, 0)), "条件0\r\n2025/12/20 03:06:40");
    // The line break stays when there is no last run, so a tip text has two parts even if the
    // second is empty.
    EXPECT_EQ(list->GetToolTipText(GetCellToolId(1, 0)), "条件1\r\n") << "never run";
    EXPECT_EQ(list->GetToolTipText(GetCellToolId(1, 1)), "/home/user/フォルダ1\r\n/mnt/backup/1");
}

TEST_F(ConditionListCtrlTest, OptionCellTipCountsSyncWhateverItHolds) {
    Setup(1, 3);
    list->setColumnWidth(2, Measure("同期") + 11);
    // Row 3 has only the subfolder option, yet the column is one pixel short of the lower line's
    // text and the cell counts as cut: the test for the fit goes by that text, not by what the row
    // holds.
    EXPECT_EQ(list->OnToolHitTest(CellPoint(3, 2)), GetCellToolId(3, 2));
    EXPECT_EQ(list->GetToolTipText(GetCellToolId(0, 2)), "\r\n") << "neither option set";
    EXPECT_EQ(list->GetToolTipText(GetCellToolId(2, 2)), "\r\n同期");
    EXPECT_EQ(list->GetToolTipText(GetCellToolId(0, 0)), "条件0\r\n") << "date mode 3";
}

TEST_F(ConditionListCtrlTest, TheTipShowsAtOnceOverTheCellAndAClickHidesIt) {
    Setup(0, 0);
    list->setColumnWidth(1, 40);
    QLabel* tip = list->GetToolTipWindow();
    // No wait between the move and the check: the tip has to be up when the event has been
    // handled, unlike Qt's own tips, which come after a delay.
    QTest::mouseMove(list->viewport(), CellPoint(1, 1));
    ASSERT_TRUE(tip->isVisible());
    EXPECT_EQ(list->GetCurrentTool(), GetCellToolId(1, 1));
    // The label gets a plain line feed where GetToolTipText gives a carriage return and a line
    // feed.
    EXPECT_EQ(tip->text(), QStringLiteral("/home/user/フォルダ1\n/mnt/backup/1"));
    const QRect row = list->visualRect(list->model()->index(1, 0));
    // The tip starts 3 pixels right of the cell's left edge and 2 above the row, so it covers the
    // cell and the point the mouse is on. Several tests below depend on that.
    EXPECT_EQ(tip->pos(),
              list->viewport()->mapToGlobal(QPoint(list->columnWidth(0) + 3, row.top() - 2)));

    // Into the next row's cell: a new tip.
    QTest::mouseMove(list->viewport(), CellPoint(2, 1));
    EXPECT_EQ(list->GetCurrentTool(), GetCellToolId(2, 1));

    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, CellPoint(2, 1));
    EXPECT_FALSE(tip->isVisible());
    EXPECT_FALSE(list->AreToolTipsEnabled());
    // One pixel further in the same cell: the move itself turns the tips on again, with no need to
    // enter another cell.
    QTest::mouseMove(list->viewport(), CellPoint(2, 1) + QPoint(1, 0));
    EXPECT_TRUE(tip->isVisible()) << "the mouse moved again";
}

TEST_F(ConditionListCtrlTest, ScrolledTipsStayOverTheirCell) {
    Setup(0, 0);
    // A narrow folder cell right of a wide name column, with the list scrolled.
    list->setColumnWidth(0, 800);
    list->setColumnWidth(1, 60);
    // The scroll range follows the new widths only when the pending layout has run; setValue
    // before that would be held to the old maximum.
    QCoreApplication::processEvents();
    list->horizontalScrollBar()->setValue(150);
    // Read back because the scroll bar limits the value. With the full 150 the folder cell starts
    // at 800 - 150 = 650 and the tip at 653.
    const int nScroll = list->horizontalScrollBar()->value();
    ASSERT_GT(nScroll, 0);
    const QPoint point = CellPoint(0, 1);
    ASSERT_LT(point.x(), list->viewport()->width());
    EXPECT_EQ(list->CellHitTest(point).nColumn, 1);
    QTest::mouseMove(list->viewport(), point);
    ASSERT_TRUE(list->GetToolTipWindow()->isVisible());
    const QRect row = list->visualRect(list->model()->index(0, 0));
    EXPECT_EQ(list->GetToolTipWindow()->pos(),
              list->viewport()->mapToGlobal(QPoint(800 - nScroll + 3, row.top() - 2)));
}

TEST_F(ConditionListCtrlTest, DoubleClickReportsTheRow) {
    Setup(0, 0);
    QSignalSpy clicked(list, &CConditionListCtrl::itemDoubleClickedAt);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, CellPoint(3, 1));
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.at(0).at(0).toInt(), 3);
    // A point below the sixth row. The signal is sent there too, with -1 for no row; had nothing
    // been sent, last() would still hold the 3 from before.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 390));
    EXPECT_EQ(clicked.last().at(0).toInt(), -1);
}

TEST_F(ConditionListCtrlTest, QtLocaleFormatGivesTexts) {
    std::tm t{};
    // tm counts years from 1900 and months from 0, so this is 20 December 2026, 03:04:05. The
    // texts are only checked for not being empty, as their form depends on the machine's locale.
    t.tm_year = 126;
    t.tm_mon = 11;
    t.tm_mday = 20;
    t.tm_hour = 3;
    t.tm_min = 4;
    t.tm_sec = 5;
    const CQtLocaleFormat& qtFormat = CQtLocaleFormat::Instance();
    EXPECT_FALSE(qtFormat.FormatShortDate(t).empty());
    EXPECT_FALSE(qtFormat.FormatShortTime(t).empty());
    EXPECT_FALSE(qtFormat.FormatBuiltInTime(t).empty());
    // A negative time gives an empty text and not a date before 1970.
    EXPECT_EQ(FormatDateTime(-5, qtFormat), "");
}

namespace {

// Whether any pixel of the band [x0, x1) x [y0, y1) differs from the colour.
bool HasInk(const QImage& image, int x0, int x1, int y0, int y1, const QColor& background) {
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            if (image.pixelColor(x, y) != background) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

TEST_F(ConditionListCtrlTest, TextsKeepTheirMarginsAndEndInAnEllipsis) {
    Setup(0, 0);
    list->setColumnWidth(1, 60);
    const QImage image = list->viewport()->grab().toImage();
    const QColor base = list->palette().color(QPalette::Active, QPalette::Base);
    const QRect row = list->visualRect(list->model()->index(0, 0));
    const int x = list->columnWidth(0);
    // The middle of the row splits it into its two lines; the bands below stay in the upper one.
    const int m = row.top() + row.height() / 2;
    EXPECT_FALSE(HasInk(image, x, x + 6, row.top(), m, base)) << "6 pixels at the left";
    // The full path needs far more than the 49 pixels between the margins, so the text runs up to
    // the right margin, where spilled ink would show.
    EXPECT_TRUE(HasInk(image, x + 6, x + 60 - 5, row.top(), m, base));
    // The right margin ends at the grid line in the column's last pixel.
    EXPECT_FALSE(HasInk(image, x + 60 - 5, x + 60 - 1, row.top(), m, base)) << "5 at the right";
}

TEST_F(ConditionListCtrlTest, DateModeOneAlignsTheLowerLineRight) {
    for (int nDateMode : {0, 1}) {
        // The framework calls SetUp once for the whole test, so each mode asks for its own fresh
        // window and list.
        SetUp();
        Setup(0, nDateMode);
        list->setColumnWidth(0, 400);
        const QImage image = list->viewport()->grab().toImage();
        const QColor base = list->palette().color(QPalette::Active, QPalette::Base);
        const QRect row = list->visualRect(list->model()->index(0, 0));
        const int m = row.top() + row.height() / 2;
        const int nBottom = row.top() + row.height() - 1;
        // In a column of 400 the right-aligned line ends at 395 and leaves ink in 375 to 395; the
        // left-aligned one starts at 6 and leaves it in 6 to 26. Each mode must fill one band and
        // keep the other empty.
        EXPECT_EQ(HasInk(image, 400 - 5 - 20, 400 - 5, m, nBottom, base), nDateMode == 1)
            << nDateMode;
        EXPECT_EQ(HasInk(image, 6, 26, m, nBottom, base), nDateMode == 0) << nDateMode;
        EXPECT_FALSE(HasInk(image, 6, 400 - 5, row.top() + row.height() * 3 + row.height() / 2,
                            row.top() + row.height() * 4 - 1, base))
            << "row 3 has never run: nothing under its name";
    }
}

// A screen reader got nothing from a cell: the rows are drawn, the items hold no text.
TEST_F(ConditionListCtrlTest, CellsGiveBothLinesToScreenReaders) {
    Setup(1, 2);
    const auto text = [&](int nRow, int nColumn) {
        return list->model()->index(nRow, nColumn).data(Qt::AccessibleTextRole).toString();
    };
    EXPECT_EQ(text(1, 1), QStringLiteral("/home/user/フォルダ1\n/mnt/backup/1"));
    // Date mode 2 leaves the lower line of the name cell empty, and then no line break follows the
    // name. An empty upper line does keep its break, as row 2 of the option column shows below.
    EXPECT_EQ(text(0, 0), QStringLiteral("条件0"));
    EXPECT_EQ(text(1, 2), QStringLiteral("サブ"));
    EXPECT_EQ(text(2, 2), QStringLiteral("\n同期")) << "the upper line is empty, the lower is not";
    EXPECT_EQ(text(0, 3), QString::fromStdString(list->GetCellText(0, 3)));
    EXPECT_TRUE(text(0, 3).contains(QLatin1Char('\n'))) << "date over time";
    EXPECT_EQ(text(1, 3), QString()) << "a condition that never ran";
    EXPECT_EQ(list->accessibleName(), QStringLiteral("バックアップ条件"));
    // The drawn text stays the list's own: the items still have no display text.
    EXPECT_EQ(list->model()->index(1, 1).data(Qt::DisplayRole).toString(), QString());
}

// The tip lies over the cell under the pointer; a window manager then reports that the
// pointer left the list, and the tip vanished at once.
TEST_F(ConditionListCtrlTest, ALeaveWhileThePointerIsStillOverTheListKeepsTheTip) {
    Setup(0, 0);
    list->setColumnWidth(1, 40);
    QLabel* tip = list->GetToolTipWindow();
    QCursor::setPos(list->viewport()->mapToGlobal(CellPoint(1, 1)));
    QTest::mouseMove(list->viewport(), CellPoint(1, 1));
    ASSERT_TRUE(tip->isVisible());
    // The same event is sent twice, with only the cursor's place changed in between, so the
    // difference in outcome comes from where the pointer is.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(list->viewport(), &leave);
    EXPECT_TRUE(tip->isVisible()) << "the pointer is over the cell still";

    QCursor::setPos(list->viewport()->mapToGlobal(QPoint(-50, -50)));
    QCoreApplication::sendEvent(list->viewport(), &leave);
    EXPECT_FALSE(tip->isVisible()) << "the pointer really left";
}

// Clicks pass through the tip: one on it selects the row below, as one on the cell would.
TEST_F(ConditionListCtrlTest, AClickOnTheTipReachesTheRowBelow) {
    Setup(0, 0);
    list->setColumnWidth(1, 40);
    QLabel* tip = list->GetToolTipWindow();
    // A move with no button held (the test library may still count one as held).
    const QPoint cell = CellPoint(3, 1);
    QMouseEvent move(QEvent::MouseMove, QPointF(cell), list->viewport()->mapToGlobal(QPointF(cell)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &move);
    ASSERT_TRUE(tip->isVisible());
    // The cell's point in the tip's own coordinates. The tip starts at 3, -2 from the cell's
    // corner and the point is at 4, 4, so this is about (1, 6), just inside the tip.
    const QPoint onTip = tip->mapFromGlobal(list->viewport()->mapToGlobal(CellPoint(3, 1)));
    ASSERT_TRUE(tip->rect().contains(onTip));
    // Sent as the window system sends them, without the test library's click bookkeeping.
    const QPointF global = tip->mapToGlobal(QPointF(onTip));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(onTip), global, Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(tip, &press);
    // The buttons still held after the event are passed along with it: the left one for the press,
    // none for the release.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(onTip), global, Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(tip, &release);
    EXPECT_TRUE(list->IsItemSelected(3));
    EXPECT_EQ(list->GetSelectedCount(), 1);
    EXPECT_FALSE(tip->isVisible()) << "the click removes the tip, as on the cell";
}

// A right click on the tip opens the list's context menu, as one on the cell would.
TEST_F(ConditionListCtrlTest, ARightClickOnTheTipReachesTheList) {
    Setup(0, 0);
    list->setColumnWidth(1, 40);
    // With this policy a request for the menu arrives as a signal that can be counted, and no menu
    // opens to block the test.
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    QSignalSpy requested(list, &QWidget::customContextMenuRequested);
    const QPoint cell = CellPoint(2, 1);
    QMouseEvent move(QEvent::MouseMove, QPointF(cell), list->viewport()->mapToGlobal(QPointF(cell)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &move);
    QLabel* tip = list->GetToolTipWindow();
    ASSERT_TRUE(tip->isVisible());
    const QPoint global = list->viewport()->mapToGlobal(cell);
    QContextMenuEvent menu(QContextMenuEvent::Mouse, tip->mapFromGlobal(global), global);
    QCoreApplication::sendEvent(tip, &menu);
    ASSERT_EQ(requested.size(), 1);
    // The list reports the place in its viewport's coordinates, so the point on the tip has to be
    // translated back and not passed on as it came.
    EXPECT_EQ(requested.front().front().toPoint(), cell);
}

// "オプション" in a 36-pixel column was cut to "オプシ" with no sign of it.
TEST_F(ConditionListCtrlTest, HeadersEndInAnEllipsisLikeTheCells) {
    Setup(1, 0);
    EXPECT_EQ(list->header()->textElideMode(), Qt::ElideRight);
}

// An 840-byte name was cut at the tip's widest on one line (and a window's adjustSize() held
// the tip to two thirds of the screen): the lines wrap, and the tip is as large as they need.
TEST_F(ConditionListCtrlTest, ALongTipWrapsAndShowsEveryLineWhole) {
    // 280 characters of 3 bytes each in UTF-8. The name is set before Setup, so the row is
    // inserted with it.
    std::string name;
    for (int i = 0; i < 280; ++i) {
        name += "長";
    }
    records[0]->strName = name;
    Setup(0, 0);
    list->setColumnWidth(0, 90);
    QLabel* tip = list->GetToolTipWindow();
    QTest::mouseMove(list->viewport(), CellPoint(0, 0));
    ASSERT_TRUE(tip->isVisible());
    const QStringList lines = tip->text().split(QLatin1Char('\n'));
    EXPECT_GE(lines.size(), 4) << "the name wraps";
    // Joining the lines without a separator has to give the name back, which shows that the
    // wrapping neither drops nor adds a character. The last line is left out because it holds the
    // date.
    EXPECT_EQ(lines.mid(0, lines.size() - 1).join(QString()), QString::fromStdString(name));
    EXPECT_EQ(lines.back(), QStringLiteral("2025/12/20 03:06:40"));
    const QRect screen = tip->screen()->availableGeometry();
    EXPECT_LE(tip->width(), std::min(TOOLTIP_MAX_WIDTH, screen.width()));
    EXPECT_GE(tip->width(), tip->sizeHint().width()) << "no line cut at the right";
    EXPECT_GE(tip->height(), tip->sizeHint().height()) << "no line cut at the bottom";
    EXPECT_TRUE(screen.contains(tip->geometry())) << "wholly on the screen";
}

// The pointer moved under the tip into the next cell of the row, and the old tip stayed: the
// window system sends no movement to the list while the tip lies under the pointer.
TEST_F(ConditionListCtrlTest, TheTipFollowsThePointerIntoTheNextCellUnderIt) {
    Setup(0, 0);
    // Narrow enough that the tip of the first cell reaches over the start of the second: the next
    // point is at x = 34 and the tip starts at 3. The check of the tip's geometry below confirms
    // it.
    list->setColumnWidth(0, 30);
    list->setColumnWidth(1, 40);
    QLabel* tip = list->GetToolTipWindow();
    QCursor::setPos(list->viewport()->mapToGlobal(CellPoint(1, 0)));
    QTest::mouseMove(list->viewport(), CellPoint(1, 0));
    ASSERT_TRUE(tip->isVisible());
    ASSERT_EQ(list->GetCurrentTool(), GetCellToolId(1, 0));
    // Only the pointer moves; the list hears nothing of it.
    const QPoint next = CellPoint(1, 1);
    ASSERT_TRUE(tip->geometry().contains(list->viewport()->mapToGlobal(next)));
    QCursor::setPos(list->viewport()->mapToGlobal(next));
    // Since no event tells the list of the move, it has to find the pointer by itself; the wait
    // runs the event loop and tries again until it has.
    EXPECT_TRUE(QTest::qWaitFor([&] { return list->GetCurrentTool() == GetCellToolId(1, 1); }))
        << "the tip of the cell now under the pointer";
    EXPECT_TRUE(tip->isVisible());
    EXPECT_EQ(tip->text(), QStringLiteral("/home/user/フォルダ1\n/mnt/backup/1"));
    QCursor::setPos(list->viewport()->mapToGlobal(QPoint(-50, -50)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !tip->isVisible(); })) << "gone with the pointer";
}

// A click on the tip selected the row below but left the keyboard where it was.
TEST_F(ConditionListCtrlTest, AClickOnTheTipGivesTheListTheKeyboard) {
    Setup(0, 0);
    auto* other = new QLineEdit(hostWidget.get());
    other->setGeometry(0, 380, 100, 20);
    other->show();
    hostWidget->activateWindow();
    // A widget only has the keyboard focus while its window is active, so the window must be
    // active before the focus can be checked.
    ASSERT_TRUE(QTest::qWaitForWindowActive(hostWidget.get()));
    other->setFocus();
    list->setColumnWidth(1, 40);
    const QPoint cell = CellPoint(3, 1);
    QMouseEvent move(QEvent::MouseMove, QPointF(cell), list->viewport()->mapToGlobal(QPointF(cell)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &move);
    QLabel* tip = list->GetToolTipWindow();
    ASSERT_TRUE(tip->isVisible());
    const QPoint onTip = tip->mapFromGlobal(list->viewport()->mapToGlobal(cell));
    const QPointF global = tip->mapToGlobal(QPointF(onTip));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(onTip), global, Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // The press alone must move the focus and select the row; no release follows.
    QCoreApplication::sendEvent(tip, &press);
    EXPECT_TRUE(list->hasFocus());
    EXPECT_TRUE(list->IsItemSelected(3));
}

// A screen reader took the list's current cell for the focused one while Tab walked on
// through the buttons: without the keyboard, the list has no current cell.
TEST_F(ConditionListCtrlTest, TheCurrentCellGoesAndComesWithTheKeyboard) {
    Setup(0, 0);
    auto* other = new QLineEdit(hostWidget.get());
    other->setGeometry(0, 380, 100, 20);
    other->show();
    hostWidget->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(hostWidget.get()));
    list->setFocus();
    // Row 2 and not the first, so that the cell restored later cannot be mistaken for a fresh
    // start at the top.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, CellPoint(2, 0));
    ASSERT_EQ(list->currentIndex().row(), 2);
    other->setFocus();
    EXPECT_FALSE(list->currentIndex().isValid());
    EXPECT_TRUE(list->IsItemSelected(2)) << "the selection stays";
    // Focus given by Tab brings no mouse position that could set the current cell, so the list
    // must have remembered it.
    list->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(list->currentIndex().row(), 2) << "back with the keyboard";
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentIndex().row(), 3) << "and the keys go on from there";
}
