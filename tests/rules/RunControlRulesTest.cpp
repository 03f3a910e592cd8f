/*
 * Checks that 64-bit ranges and positions are fitted into the int values of a progress bar. The
 * scale is derived once from the range and then applied to each position, so both shrink by the
 * same factor.
 */
#include "ui/rules/RunControlRules.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

TEST(RunControlRulesTest, ProgressFitsTheBarBeyondTwoTebibytes) {
    const struct {
        std::int64_t nRange;
        std::int64_t nProgress;
        int nMax;
        int nValue;
    } cases[] = {
        {0, 0, 0, 0},
        {1000, 500, 1000, 500},
        {1000, 1008, 1000, 1000}, // a created destination root adds 8 beyond the range
        {1000, -5, 1000, 0},
        {INT_MAX, INT_MAX, INT_MAX, INT_MAX},
        {std::int64_t{INT_MAX} + 1, std::int64_t{INT_MAX} + 1, 1 << 30, 1 << 30},
        {std::int64_t{1} << 40, std::int64_t{1} << 39, 1 << 30, 1 << 29},
    };
    for (const auto& c : cases) {
        const ProgressScale scale = ScaleProgressRange(c.nRange);
        EXPECT_EQ(scale.nMax, c.nMax) << c.nRange;
        EXPECT_EQ(ScaleProgressValue(scale, c.nProgress), c.nValue) << c.nRange;
    }
}
