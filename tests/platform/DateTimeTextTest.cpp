/*
 * Tests the date and time texts against a fixed time zone, so the results don't depend on the
 * machine. The fixture saves TZ, sets Japan's zone and restores the old state afterwards, while
 * single tests switch zones through UseTimeZone. A fake locale format gives each kind of text its
 * own look, which shows which of its methods a formatting function called.
 */
#include "platform/DateTimeText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <optional>

namespace {

// Forms that show which call produced them: the user's time in full, the built-in one short.
class CFakeLocaleFormat final : public ILocaleFormat {
public:
    std::string FormatShortDate(const std::tm& time) const override {
        return FormatTm("%Y-%m-%d", time);
    }
    std::string FormatShortTime(const std::tm& time) const override {
        return FormatTm("%H:%M:%S", time);
    }
    std::string FormatBuiltInTime(const std::tm& time) const override {
        return FormatTm("%H時%M分", time);
    }
};

// Runs each test in a fixed time zone and puts the old one back.
class DateTimeTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* tz = std::getenv("TZ"); tz != nullptr) {
            oldTz = tz;
        }
        UseTimeZone("JST-9");
    }
    void TearDown() override {
        // An empty optional means TZ was not set at all, which differs from being set to an empty
        // value, so it is removed again.
        if (oldTz) {
            setenv("TZ", oldTz->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    static void UseTimeZone(const char* tz) {
        // POSIX zone signs run backwards: JST-9 lies nine hours ahead of UTC. The tzset() call
        // makes the C library take up the changed variable.
        setenv("TZ", tz, 1);
        tzset();
    }

    CFakeLocaleFormat fake;

private:
    std::optional<std::string> oldTz;
};

// 2023-11-15 00:00:01 in Japan, still 2023-11-14 in UTC.
constexpr std::int64_t kJustAfterMidnight = 1699974001;

} // namespace

TEST_F(DateTimeTextTest, ShowsTheLocalDateAndTheRightTimeForms) {
    EXPECT_EQ(FormatDate(kJustAfterMidnight, fake), "2023-11-15");
    EXPECT_EQ(FormatTime(kJustAfterMidnight, fake), "00:00:01");
    // The combined text takes the built-in time form, the time alone the user's.
    EXPECT_EQ(FormatDateTime(kJustAfterMidnight, fake), "2023-11-15 00時00分");
}

TEST_F(DateTimeTextTest, TableOfTimes) {
    struct Case {
        const char* tz;
        std::int64_t tmLast;
        const char* dateTime; // empty when there is no text
    };
    // 2147483648 is one past the largest 32-bit signed value: 03:14:08 UTC plus nine hours gives
    // 12:14. The EST5EDT rows are both noon UTC, shown as 08:00 in July and 07:00 in January.
    // Their string spells out the changeover rules.
    const Case cases[] = {
        {"JST-9", 0, "1970-01-01 09時00分"},
        {"JST-9", 4102444800LL, "2100-01-01 09時00分"}, // beyond 2038
        {"JST-9", 2147483648LL, "2038-01-19 12時14分"},
        {"JST-9", -1, ""},
        {"JST-9", INT64_MIN, ""},
        {"JST-9", INT64_MAX, ""},
        {"EST5EDT,M3.2.0,M11.1.0", 1719835200, "2024-07-01 08時00分"}, // summer time
        {"EST5EDT,M3.2.0,M11.1.0", 1704110400, "2024-01-01 07時00分"},
        {"UTC0", kJustAfterMidnight, "2023-11-14 15時00分"},
    };
    for (const auto& c : cases) {
        UseTimeZone(c.tz);
        EXPECT_EQ(FormatDateTime(c.tmLast, fake), c.dateTime) << c.tz << " " << c.tmLast;
        if (c.dateTime[0] == '\0') {
            EXPECT_EQ(FormatDate(c.tmLast, fake), "");
            EXPECT_EQ(FormatTime(c.tmLast, fake), "");
        }
    }
}

TEST_F(DateTimeTextTest, NothingIsKeptFromOneCallToTheNext) {
    EXPECT_EQ(FormatDate(kJustAfterMidnight, fake), "2023-11-15");
    // Same moment, new zone: a date or zone remembered from the first call would still give the
    // 15th.
    UseTimeZone("UTC0");
    EXPECT_EQ(FormatDate(kJustAfterMidnight, fake), "2023-11-14");
}

TEST_F(DateTimeTextTest, StrftimeFormsFollowTheCLocale) {
    // Copied into a string because the next setlocale() call may overwrite the text behind the
    // returned pointer.
    const std::string old = std::setlocale(LC_TIME, nullptr);
    std::setlocale(LC_TIME, "C");
    const CStrftimeLocaleFormat format;
    EXPECT_EQ(FormatDate(kJustAfterMidnight, format), "11/15/23");
    EXPECT_EQ(FormatTime(kJustAfterMidnight, format), "00:00:01");
    // Without a separate built-in form both times look alike.
    EXPECT_EQ(FormatDateTime(kJustAfterMidnight, format), "11/15/23 00:00:01");
    std::setlocale(LC_TIME, old.c_str());
}

TEST(FormatTmTest, GrowsForLongFormsAndGivesEmptyForEmptyOnes) {
    std::tm time{};
    // Years count from 1900, so 100 is the year 2000.
    time.tm_year = 100;
    time.tm_mday = 1;
    std::string longForm;
    for (int i = 0; i < 40; ++i) {
        longForm += "%Y年";
    }
    // Each piece is four digits plus a three-byte UTF-8 character, seven bytes, so 280 in all. The
    // empty form matters because strftime returns 0 both for a full buffer and for an empty
    // result, so growing until it is nonzero would never end.
    EXPECT_EQ(FormatTm(longForm.c_str(), time).size(), 40u * 7u);
    EXPECT_EQ(FormatTm("", time), "");
}
