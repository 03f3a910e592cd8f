#include "ui/rules/DesktopRules.h"

#include <gtest/gtest.h>

// The window grew at every start when the stored outer rectangle was applied as the inner
// size: stored 802 x 625 came back as 804 x 650 with a 2 x 25 frame.
TEST(DesktopRulesTest, StoredOuterRectangleComesBackAsTheSameOuterRectangle) {
    const FrameExtent frame{2, 25};
    WindowRect stored{10, 20, 812, 645}; // 802 x 625
    for (int nStart = 0; nStart < 3; ++nStart) {
        const ClientSize client = ClientSizeForOuter(stored, frame);
        EXPECT_EQ(client, (ClientSize{800, 600}));
        stored = OuterRect(stored.left, stored.top, client, frame);
        EXPECT_EQ(stored, (WindowRect{10, 20, 812, 645})) << "start " << nStart;
    }
}

TEST(DesktopRulesTest, MinimumHoldsForTheOuterSize) {
    const struct {
        FrameExtent frame;
        ClientSize minimum;
    } cases[] = {
        {{0, 0}, {625, 411}},   // no window manager, or not framed yet
        {{2, 25}, {623, 386}},  // openbox's frame
        {{10, 40}, {615, 371}}, // a wide frame
        {{700, 500}, {0, 0}},   // a frame larger than the minimum asks nothing of the inside
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MinimumClientSize(c.frame), c.minimum) << c.frame.nWidth;
        const ClientSize inner = MinimumClientSize(c.frame);
        if (inner.nWidth > 0) {
            EXPECT_EQ(inner.nWidth + c.frame.nWidth, MAIN_MIN_WIDTH);
            EXPECT_EQ(inner.nHeight + c.frame.nHeight, MAIN_MIN_HEIGHT);
        }
    }
}

TEST(DesktopRulesTest, ATinyOrEmptyRectangleStillGivesAWindow) {
    EXPECT_EQ(ClientSizeForOuter({0, 0, 1, 1}, {2, 25}), (ClientSize{1, 1}));
    EXPECT_EQ(ClientSizeForOuter({5, 5, 5, 5}, {0, 0}), (ClientSize{1, 1}));
}

TEST(DesktopRulesTest, NotificationOnlyForALongRunOutOfSight) {
    const struct {
        std::int64_t nElapsedMs;
        bool bMinimized;
        bool bHidden;
        bool bActive;
        bool bNotify;
    } cases[] = {
        {LONG_RUN_MS, true, false, false, true},        // minimised
        {LONG_RUN_MS + 1, false, true, false, true},    // hidden (the condition dialog, or a tray)
        {LONG_RUN_MS - 1, true, false, false, false},   // a short run
        {LONG_RUN_MS * 10, false, false, false, false}, // visible behind other windows
        {LONG_RUN_MS * 10, false, false, true, false},  // the user is looking at it
        {LONG_RUN_MS * 10, true, false, true, false},   // active although minimised: never
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShouldNotifyRunEnd(c.nElapsedMs, LONG_RUN_MS, c.bMinimized, c.bHidden, c.bActive),
                  c.bNotify)
            << c.nElapsedMs << " " << c.bMinimized << c.bHidden << c.bActive;
    }
}

// The template built in IPAPGothic 9 pt needs 618 x 408 inside; under openbox's 2 x 25 frame
// the fixed 625 x 411 outside left 386 pixels, and the bottom row was cut.
TEST(DesktopRulesTest, MinimumShowsTheWholeTemplate) {
    const struct {
        FrameExtent frame;
        ClientSize shown;
        ClientSize minimum;
    } cases[] = {
        {{2, 25}, {618, 408}, {623, 408}},
        {{0, 0}, {618, 408}, {625, 411}},
        {{2, 25}, {500, 300}, {623, 386}}, // a small font: the figure still holds
        {{2, 25}, {700, 450}, {700, 450}}, // longer texts of another language
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MinimumClientSize(c.frame, c.shown), c.minimum) << c.shown.nHeight;
    }
}

TEST(DesktopRulesTest, WindowsAreFittedWhollyIntoTheWorkArea) {
    const WindowRect work{0, 0, 1280, 1000};
    const struct {
        const char* what;
        WindowRect rect;
        WindowRect fitted;
    } cases[] = {
        {"inside", {100, 100, 700, 600}, {100, 100, 700, 600}},
        {"below the bottom edge", {100, 700, 662, 1209}, {100, 491, 662, 1000}},
        {"past the right edge", {1000, 10, 1562, 519}, {718, 10, 1280, 519}},
        {"above and left", {-50, -20, 512, 489}, {0, 0, 562, 509}},
        {"larger than the work area", {-10, 200, 1400, 1300}, {0, 0, 1280, 1000}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FitIntoWorkArea(c.rect, work), c.fitted) << c.what;
    }
}

// Help opened from the option dialog was placed partly below the screen's bottom edge.
TEST(DesktopRulesTest, AWindowOpensBesideItsOwnerOnTheOwnersScreen) {
    const WindowRect work{0, 0, 1280, 1000};
    const struct {
        const char* what;
        WindowRect owner;
        WindowRect placed;
    } cases[] = {
        {"room on the right", {100, 100, 500, 400}, {500, 100, 1062, 609}},
        {"room on the left only", {800, 100, 1200, 400}, {238, 100, 800, 609}},
        {"low on the screen: moved up along the owner's side",
         {100, 800, 500, 990},
         {500, 491, 1062, 1000}},
        {"wide owner: below", {0, 100, 1280, 400}, {0, 400, 562, 909}},
        {"wide owner low on the screen: above", {0, 600, 1280, 900}, {0, 91, 562, 600}},
        {"no room beside: over it, on the screen", {0, 0, 1280, 1000}, {718, 0, 1280, 509}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PlaceBesideOwner(c.owner, 562, 509, work), c.placed) << c.what;
    }
    // An owner on a second screen to the right: the window stays on that screen.
    const WindowRect second{1280, 0, 2560, 1000};
    const WindowRect placed = PlaceBesideOwner({2300, 100, 2560, 300}, 562, 509, second);
    EXPECT_EQ(placed, (WindowRect{1738, 100, 2300, 609}));
}
