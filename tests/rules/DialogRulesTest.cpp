#include "ui/rules/DialogRules.h"

#include <gtest/gtest.h>

TEST(DialogRulesTest, CaptionRoomLeavesSpaceForTheTitleBarsButtons) {
    // The name dialog: "名称入力" was cut to "名…力" in its 125-pixel title bar.
    EXPECT_GT(CaptionRoomWidth(52, 15), 125);
    EXPECT_EQ(CaptionRoomWidth(0, 10), 100);
}

TEST(DialogRulesTest, WideningKeepsButtonsAndStretchesFields) {
    const struct {
        ControlSpan span;
        bool bStretch;
        ControlSpan widened;
    } cases[] = {
        {{6, 113}, true, {8, 151}},   // the name field across the dialog
        {{17, 48}, false, {31, 48}},  // OK keeps its size, its centre moves with the dialog
        {{71, 48}, false, {103, 48}}, // ｷｬﾝｾﾙ likewise
        {{0, 125}, true, {0, 167}},   // a full-width frame stays full width
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WidenControl(c.span, 125, 167, c.bStretch), c.widened) << c.span.x;
    }
}

TEST(DialogRulesTest, NothingMovesWhenTheDialogIsWideEnough) {
    EXPECT_EQ(WidenControl({10, 20}, 200, 200, true), (ControlSpan{10, 20}));
    EXPECT_EQ(WidenControl({10, 20}, 200, 150, false), (ControlSpan{10, 20}));
    EXPECT_EQ(WidenControl({10, 20}, 0, 150, false), (ControlSpan{10, 20}));
}
