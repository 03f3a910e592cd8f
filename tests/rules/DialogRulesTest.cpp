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

// English texts are longer than the Japanese ones the templates were laid out for.
TEST(DialogRulesTest, ATextThatNeedsMoreRoomGetsItWithoutCuttingOrOverlapping) {
    const auto button = [](int x, int y, int nNeeded = 0) {
        return GrowBox{x, y, 50, 20, nNeeded, false, false, false};
    };
    const auto field = [](int x, int y, int cx) {
        return GrowBox{x, y, cx, 20, 0, false, false, true};
    };
    const struct {
        const char* what;
        std::vector<GrowBox> boxes;
        int nWidth;
        std::vector<GrowBox> expected;
        int nExpectedWidth;
    } cases[] = {
        {"a text that fits",
         {button(10, 10, 40), button(64, 10)},
         200,
         {button(10, 10, 40), button(64, 10)},
         200},
        {"free room beside it",
         {button(10, 10, 70), button(100, 10)},
         200,
         {{10, 10, 70, 20, 70, false, false, false}, button(100, 10)},
         200},
        // The row keeps its gap of 4; the list across the row widens with it, the button
        // below it that lies across the new column moves, the one left of it stays.
        {"a row of buttons",
         {button(10, 10, 80), button(64, 10), field(10, 40, 104), button(40, 70), button(0, 70)},
         200,
         {{10, 10, 80, 20, 80, false, false, false},
          button(94, 10),
          field(10, 40, 134),
          button(70, 70),
          button(0, 70)},
         230},
        {"the room ends at the frame around it, less its margin",
         {{0, 0, 100, 60, 0, true, false, true}, {10, 10, 50, 20, 96, false, false, true}},
         300,
         {{0, 0, 116, 60, 0, true, false, true}, {10, 10, 96, 20, 96, false, false, true}},
         316},
        {"the dialog's edge",
         {button(140, 10, 70)},
         200,
         {{140, 10, 70, 20, 70, false, false, false}},
         220},
        {"a wrapping text takes the free room only",
         {{10, 10, 50, 20, 200, false, true, true}, button(100, 10)},
         200,
         {{10, 10, 80, 20, 200, false, true, true}, button(100, 10)},
         200},
    };
    for (const auto& c : cases) {
        std::vector<GrowBox> boxes = c.boxes;
        int nWidth = c.nWidth;
        GrowForTexts(boxes, nWidth, 10);
        EXPECT_EQ(boxes, c.expected) << c.what;
        EXPECT_EQ(nWidth, c.nExpectedWidth) << c.what;
    }
}
