/*
 * Checks where the condition dialog is placed on the screen and when its OK buttons are enabled.
 * Placement takes a wanted corner, a size and a work area, and the whole resulting rectangle is
 * compared. The OK rule takes the field texts and a flag that it may clear.
 */
#include "ui/rules/ConditionDlgRules.h"

#include <gtest/gtest.h>

namespace {

const ScreenRect kWork{0, 0, 1920, 1040};
constexpr int kW = 480;
constexpr int kH = 320;
constexpr int kCaption = 30;

struct PlaceCase {
    const char* label;
    int left;
    int top;
    ScreenRect expected;
};

// At the sides 64 pixels stay in view: far left, the left edge is 64 - 480 = -416 and the right
// edge 64. At the bottom the caption stays visible, so the top is at most 1040 - 30 = 1010.
TEST(ConditionDlgRules, PlacementKeepsTheDialogReachable) {
    const PlaceCase cases[] = {
        {"inside", 100, 100, {100, 100, 580, 420}},
        {"farLeft", -2000, 100, {64 - kW, 100, 64, 420}},
        {"farRight", 5000, 100, {1920 - 64, 100, 1920 - 64 + kW, 420}},
        {"above", 100, -500, {100, 0, 580, 320}},
        {"below", 100, 5000, {100, 1040 - kCaption, 580, 1040 - kCaption + kH}},
        {"offCorner", -9999, -9999, {64 - kW, 0, 64, 320}},
    };
    for (const PlaceCase& c : cases) {
        EXPECT_EQ(PlaceConditionDialog(c.left, c.top, kW, kH, kWork, kCaption), c.expected)
            << c.label;
    }
}

TEST(ConditionDlgRules, PlacementOnAnOffsetWorkArea) {
    const ScreenRect work{100, 50, 1100, 850};
    // Left stays 0 although the area begins at 100, because 380 pixels are still visible; only the
    // top is raised to 50.
    EXPECT_EQ(PlaceConditionDialog(0, 0, kW, kH, work, kCaption), (ScreenRect{0, 50, 480, 370}));
    EXPECT_EQ(PlaceConditionDialog(-500, 0, kW, kH, work, kCaption),
              (ScreenRect{164 - kW, 50, 164, 370}));
}

TEST(ConditionDlgRules, LargerThanTheWorkAreaIsCut) {
    const ScreenRect work{0, 0, 400, 300};
    EXPECT_EQ(PlaceConditionDialog(-10, -10, 600, 500, work, kCaption),
              (ScreenRect{0, 0, 400, 300}));
}

TEST(ConditionDlgRules, OkState) {
    struct Case {
        const char* name;
        const char* from;
        const char* to;
        int bPickedTo;
        bool enabled;
        int pickedAfter;
    };
    const Case cases[] = {
        {"", "", "", 0, false, 0},    {"n", "", "", 0, false, 0},
        {"n", "/a", "", 0, false, 0}, {"n", "/a", "/b", 0, true, 0},
        {"n", "/a", "", 1, true, 0},  {"", "/a", "/b", 1, false, 1},
        {" ", " ", " ", 0, true, 0},  {"名前", "/元", "/先", 0, true, 0},
    };
    for (const Case& c : cases) {
        // The flag is passed by reference, so each case needs its own copy. It stands in for an
        // empty target once and is then cleared; where the name is missing it stays set.
        int picked = c.bPickedTo;
        EXPECT_EQ(UpdateOkState(c.name, c.from, c.to, picked), c.enabled)
            << c.name << "|" << c.from << "|" << c.to;
        EXPECT_EQ(picked, c.pickedAfter);
    }
}

TEST(ConditionDlgRules, NameOk) {
    EXPECT_FALSE(IsNameOkEnabled(""));
    // A space counts as text; nothing is trimmed.
    EXPECT_TRUE(IsNameOkEnabled(" "));
    EXPECT_TRUE(IsNameOkEnabled("写真"));
}

} // namespace
