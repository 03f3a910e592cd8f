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
