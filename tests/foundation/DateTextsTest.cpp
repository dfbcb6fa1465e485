/*
 * Checks the wording of dates against one fixed instant, so no result depends on the day the test
 * runs; locale and time zone are given to each DateTexts explicitly.
 */
#include "foundation/DateTexts.h"

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

using namespace std::chrono_literals;

const Date now = *parseIso8601("2026-03-04T12:00:00Z");

TEST(DateTexts, RelativeUsesTheLargestWholeUnit)
{
    struct Case {
        Date date;
        const char *text;
    };
    // The count is cut, not rounded: 90 minutes is 1 hour, and 8 days is one week, worded "last
    // week".
    const Case cases[] = {
        {now, "now"},
        {now - 59s, "59 seconds ago"},
        {now - 61s, "1 minute ago"},
        {now - 90min, "1 hour ago"},
        {now - 25h, "yesterday"},
        {now - 6 * 24h, "6 days ago"},
        {now - 8 * 24h, "last week"},
        {now - 21 * 24h, "3 weeks ago"},
        {now - 65 * 24h, "2 months ago"},
        {now - 800 * 24h, "2 years ago"},
        {now + 2h, "in 2 hours"},
    };
    const DateTexts texts("en_US", "UTC");
    for (const Case &c : cases)
        EXPECT_EQ(texts.relative(c.date, now), c.text) << c.text;
}

TEST(DateTexts, DatesFollowTheLocaleAndTimeZone)
{
    const DateTexts american("en_US", "UTC");
    EXPECT_EQ(american.abbreviated(now), "Mar 4, 2026");
    EXPECT_EQ(american.dayAndMonth(now), "Mar 4");
    EXPECT_EQ(american.abbreviatedWithTime(now), "Mar 4, 2026, 12:00\u202fPM");
    EXPECT_EQ(american.shortTime(now), "12:00\u202fPM");

    // Berlin is one hour ahead of UTC in early March, before summer time, so noon reads 13:00.
    const DateTexts german("de_DE", "Europe/Berlin");
    EXPECT_EQ(german.dayAndMonth(now), "4. März");
    EXPECT_EQ(german.abbreviatedWithTime(now), "4. März 2026, 13:00");
    EXPECT_EQ(german.shortTime(now), "13:00");
    EXPECT_EQ(german.relative(now - 25h, now), "gestern");
}

} // namespace
} // namespace quarnvel
