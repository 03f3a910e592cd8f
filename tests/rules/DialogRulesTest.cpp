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

// The main window's bottom row was cut: its minimum was a fixed figure, not the template as
// this font builds it.
TEST(DialogRulesTest, MeasuredSizeShowsEveryControlWhole) {
    // The main window's help button, 56 x 23 at 546,365 in a 618 x 408 template.
    const ControlSpan x{546, 56};
    const ControlSpan y{365, 23};
    const struct {
        const char* what;
        std::vector<ControlExtent> controls;
        DialogSize size;
    } cases[] = {
        {"as placed", {{x, y, x, y}}, {618, 408}},
        {"moved down by a taller text above it", {{x, y, x, {405, 23}}}, {618, 448}},
        {"moved right by a wider caption", {{x, y, {566, 56}, y}}, {638, 408}},
        {"made wider within the dialog", {{x, y, {530, 80}, y}}, {618, 408}},
        {"made wider past the dialog", {{x, y, {546, 90}, y}}, {636, 408}},
        {"made taller past the dialog", {{x, y, x, {390, 40}}}, {618, 430}},
        {"no controls", {}, {618, 408}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MeasuredDialogSize(618, 408, c.controls), c.size) << c.what;
    }
}
