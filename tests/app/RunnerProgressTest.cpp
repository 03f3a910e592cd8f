#include "app/RunnerProgress.h"
#include "platform/Utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

ProgressView CopyView() {
    ProgressView view;
    view.strName = "文書";
    view.strStatus = "更新データコピー中...";
    view.nFilesDone = 3;
    view.nFilesTotal = 10;
    view.nBytesDone = 25 * 1024 * 1024 / 2;
    view.nBytesTotal = 40 * 1024 * 1024;
    view.fRate = 8.2 * 1024 * 1024;
    view.fSecondsLeft = 3.4;
    return view;
}

bool Has(const std::string& line, const std::string& part) {
    return line.find(part) != std::string::npos;
}

} // namespace

TEST(RunnerProgressTest, ShowsConditionCountsRateAndTimeLeft) {
    EXPECT_EQ(FormatProgressLine(CopyView(), 200),
              "文書  更新データコピー中...  12.5MiB/40.0MiB  31%  8.2MiB/s  0:00:03  (3/10)");

    // Removal counts files alone.
    ProgressView removal = CopyView();
    removal.strStatus = "同期データ削除中...";
    removal.nBytesTotal = 0;
    removal.nBytesDone = 0;
    removal.fRate = 41.6;
    EXPECT_EQ(FormatProgressLine(removal, 200),
              "文書  同期データ削除中...  3/10  30%  42/s  0:00:03");

    // Before a rate is known, and while verifying.
    ProgressView early = CopyView();
    early.fRate = -1;
    early.fSecondsLeft = -1;
    EXPECT_TRUE(Has(FormatProgressLine(early, 200), "31%  --/s  -:--:--  (3/10)"));
    ProgressView verify;
    verify.strName = "n";
    verify.strStatus = "更新データ検証中...";
    EXPECT_EQ(FormatProgressLine(verify, 80), "n  更新データ検証中...");
}

TEST(RunnerProgressTest, FitsTheWidthCuttingNamesByDisplayWidth) {
    const ProgressView view = CopyView();
    const std::string full = FormatProgressLine(view, 200);
    for (int nColumns = 0; nColumns <= Utf8::DisplayWidth(full) + 2; ++nColumns) {
        const std::string line = FormatProgressLine(view, nColumns);
        EXPECT_LE(Utf8::DisplayWidth(line), nColumns) << line;
        // Never a broken character: the line is the fitted prefix of itself.
        EXPECT_EQ(Utf8::FitWidth(line, nColumns), line);
    }
    // The name is cut first, a whole wide character at a time, down to ten columns; then the
    // status text gives way to the name; the numbers stay.
    ProgressView named = view;
    named.strName = "とても長い名前のバックアップ条件"; // 32 columns
    const std::string wide = FormatProgressLine(named, 200);
    const std::string cut = FormatProgressLine(named, Utf8::DisplayWidth(wide) - 3);
    EXPECT_EQ(cut.rfind("とても長い名前のバックアップ  更新データコピー中...  12.5MiB/40.0MiB", 0),
              0u)
        << cut;
    const int nNumbers = Utf8::DisplayWidth(wide) - 32 - 2 - 21 - 2;
    const std::string least = FormatProgressLine(named, nNumbers + 2 + 10 + 2 + 21);
    EXPECT_EQ(least.rfind("とても長い  更新データコピー中...  12.5MiB", 0), 0u) << least;
    const std::string statusGone = FormatProgressLine(named, nNumbers + 2 + 10 + 2 + 20);
    EXPECT_EQ(statusGone.rfind("とても長い名前のバックアップ条件  12.5MiB", 0), 0u) << statusGone;
    EXPECT_EQ(FormatProgressLine(named, nNumbers + 2 + 9).rfind("とても長  12.5MiB", 0), 0u);
    // Narrower still: the file count, then the rate, then the time left give way.
    const std::string narrow = FormatProgressLine(view, 40);
    EXPECT_TRUE(Has(narrow, "12.5MiB/40.0MiB  31%")) << narrow;
    EXPECT_FALSE(Has(narrow, "(3/10)")) << narrow;
    const std::string tiny = FormatProgressLine(view, 20);
    EXPECT_EQ(tiny, "12.5MiB/40.0MiB  31%");
}

TEST(RunnerProgressTest, ANameOfEmojiFitsTheLine) {
    // Twenty emoji, two columns each on a terminal; most lie outside the block of the first
    // emoji, which a table of wide characters easily misses.
    const std::string emoji[] = {"🚀",    "🤖", "✅",    "⌚",    "🥝",
                                 "🧡", "🦀", "🛸", "🪐", "🫠"};
    std::string name;
    for (int i = 0; i < 20; ++i) {
        name += emoji[i % 10];
    }
    const auto first = [&emoji](int n) {
        std::string text;
        for (int i = 0; i < n; ++i) {
            text += emoji[i % 10];
        }
        return text;
    };
    ProgressView view = CopyView();
    view.strName = name;
    // 47 columns of numbers and two of space leave eleven: five emoji.
    EXPECT_EQ(FormatProgressLine(view, 60),
              first(5) + "  12.5MiB/40.0MiB  31%  8.2MiB/s  0:00:03  (3/10)");
    ProgressView verify;
    verify.strName = name;
    verify.strStatus = "更新データ検証中...";
    EXPECT_EQ(FormatProgressLine(verify, 60), first(19) + "  更新データ検証中...");
}

TEST(RunnerProgressTest, LargeAndOddCountsStaySane) {
    ProgressView view = CopyView();
    // Beyond 32 bits, and a counter past its total (a file that grew while copied).
    view.nBytesTotal = 1LL << 40;
    view.nBytesDone = 1LL << 50;
    const std::string line = FormatProgressLine(view, 200);
    EXPECT_TRUE(Has(line, "1.0PiB/1.0TiB  100%")) << line;

    struct Case {
        std::int64_t nBytes;
        const char* text;
    };
    const Case bytes[] = {
        {-5, "0B"},       {0, "0B"},           {1023, "1023B"},       {1024, "1.0KiB"},
        {1536, "1.5KiB"}, {1048575, "1.0MiB"}, {1LL << 62, "4.0EiB"}, {1073741824, "1.0GiB"}};
    for (const Case& c : bytes) {
        EXPECT_EQ(FormatBytes(c.nBytes), c.text) << c.nBytes;
    }
    EXPECT_EQ(FormatDuration(0), "0:00:00");
    EXPECT_EQ(FormatDuration(3725.4), "1:02:05");
    EXPECT_EQ(FormatDuration(1e12), "99:59:59+");
    EXPECT_EQ(FormatDuration(-1), "-:--:--");
}

TEST(RunnerProgressTest, RateFollowsTheLastSeconds) {
    using namespace std::chrono;
    CRateMeter meter;
    const auto t0 = steady_clock::now();
    EXPECT_LT(meter.Rate(), 0);
    meter.Sample(t0, 0);
    meter.Sample(t0 + milliseconds(50), 100);
    EXPECT_LT(meter.Rate(), 0) << "too short to tell";
    meter.Sample(t0 + seconds(1), 1000);
    EXPECT_DOUBLE_EQ(meter.Rate(), 1000.0);
    // After a stall the old fast seconds drop out of the window.
    for (int s = 2; s <= 10; ++s) {
        meter.Sample(t0 + seconds(s), 1000);
    }
    EXPECT_DOUBLE_EQ(meter.Rate(), 0.0);
    meter.Reset();
    EXPECT_LT(meter.Rate(), 0);
}
