/*
 * Checks moving the selected conditions one row up or down. Neighbouring records exchange their
 * contents while the pointers in the view keep their slots, so each case compares the names, the
 * selection that follows them and the untouched pointer list. The last test does one exchange with
 * filled records to show that the other fields travel too.
 */
#include "ui/rules/ConditionMoves.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Five records named A..E in view order; the records themselves never move.
struct Rows {
    // Owns the records that items points to. Growth of this vector moves the unique_ptrs but not
    // the records, so the raw pointers stay valid.
    std::vector<std::unique_ptr<BackupCondition>> owned;
    std::vector<BackupCondition*> items;

    explicit Rows(const std::string& names) {
        for (char c : names) {
            auto record = std::make_unique<BackupCondition>();
            record->strName = std::string(1, c);
            items.push_back(record.get());
            owned.push_back(std::move(record));
        }
    }
    std::string Names() const {
        std::string out;
        for (const auto* item : items) {
            out += item->strName;
        }
        return out;
    }
};

// Rows must lie between 0 and n - 1, as the index is not checked.
std::vector<bool> Selection(int n, const std::vector<int>& rows) {
    std::vector<bool> selected(static_cast<std::size_t>(n), false);
    for (int row : rows) {
        selected[static_cast<std::size_t>(row)] = true;
    }
    return selected;
}

struct MoveCase {
    const char* label;
    bool bDown;
    std::vector<int> selected;
    const char* expectedNames;
    std::vector<int> expectedSelected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// MoveCase.
void PrintTo(const MoveCase& c, std::ostream* os) {
    *os << c.label;
}

class MoveTest : public ::testing::TestWithParam<MoveCase> {};

TEST_P(MoveTest, MovesContentsAndSelection) {
    const MoveCase& c = GetParam();
    Rows rows("ABCDE");
    // A copy of the pointers, not of the records, so that it shows whether a slot was given
    // another record.
    const std::vector<BackupCondition*> before = rows.items;
    auto selected = Selection(5, c.selected);
    if (c.bDown) {
        MoveSelectionDown(rows.items, selected);
    } else {
        MoveSelectionUp(rows.items, selected);
    }
    EXPECT_EQ(rows.Names(), c.expectedNames);
    EXPECT_EQ(selected, Selection(5, c.expectedSelected));
    EXPECT_EQ(rows.items, before); // item data stays, contents move
}

// A selected row at the edge stays and blocks the selected rows directly behind it, as in
// TopBlockUp. In SpreadDown, E stays at the bottom, C changes with D and A with B, which gives
// BADCE. In ZeroAndTwoUp, A stays and C passes B.
INSTANTIATE_TEST_SUITE_P(
    Blocks, MoveTest,
    ::testing::Values(MoveCase{"TopBlockUp", false, {0, 1}, "ABCDE", {0, 1}},
                      MoveCase{"TopBlockDown", true, {0, 1}, "CABDE", {1, 2}},
                      MoveCase{"ZeroAndTwoUp", false, {0, 2}, "ACBDE", {0, 1}},
                      MoveCase{"BottomBlockDown", true, {3, 4}, "ABCDE", {3, 4}},
                      MoveCase{"BottomBlockUp", false, {3, 4}, "ABDEC", {2, 3}},
                      MoveCase{"SpreadDown", true, {0, 2, 4}, "BADCE", {1, 3, 4}},
                      MoveCase{"SingleUp", false, {3}, "ABDCE", {2}},
                      MoveCase{"NothingSelected", false, {}, "ABCDE", {}}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.label); });

// The two records fill different fields, so a field left out of the exchange shows up on one side
// or the other.
TEST(ConditionMoves, ExchangesEveryField) {
    Rows rows("AB");
    rows.items[0]->tmLast = 1700000000;
    rows.items[0]->nGroup = 2;
    rows.items[0]->strFrom = "/データ/元";
    rows.items[0]->bSync = 1;
    rows.items[1]->nGroup = 1;
    rows.items[1]->strTo = "/バックアップ";
    rows.items[1]->bSubFolder = 1;
    auto selected = Selection(2, {1});
    EXPECT_EQ(MoveSelectionUp(rows.items, selected), 1);
    EXPECT_EQ(rows.items[0]->strName, "B");
    EXPECT_EQ(rows.items[0]->nGroup, 1);
    EXPECT_EQ(rows.items[0]->strTo, "/バックアップ");
    EXPECT_EQ(rows.items[0]->bSubFolder, 1);
    // Unset values must cross over as well: B's zero time replaces A's, and A's empty target
    // replaces B's.
    EXPECT_EQ(rows.items[0]->tmLast, 0);
    EXPECT_EQ(rows.items[1]->tmLast, 1700000000);
    EXPECT_EQ(rows.items[1]->nGroup, 2);
    EXPECT_EQ(rows.items[1]->strFrom, "/データ/元");
    EXPECT_EQ(rows.items[1]->bSync, 1);
    EXPECT_TRUE(rows.items[1]->strTo.empty());
}

} // namespace
