/*
 * Checks the sheet's wording for fan readings, battery charge and the stay-awake modes, mostly at
 * values that do not convert cleanly to a whole number.
 */
#include "desktoptools/ui/DesktopToolsTexts.h"

#include "support/qt/ViewQueries.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quarnvel {
namespace {

TEST(DesktopToolsTexts, FanLinesTruncateReadingsAndShowUnknownSpeeds)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // A fan holds its index, lowest speed, highest speed and reading. Index 0 shows as Fan 1, and
    // 2400.9 as 2400, cut rather than rounded. A reading of -0.7 gives 0 without a sign. 1e300
    // fits no integer, so the speed is unknown; 0x1p63 is one above the largest signed 64-bit
    // value, so the range is dropped.
    const struct {
        DesktopFanCapability fan;
        QString line;
    } cases[] = {
        {{0, 1200, 5779.6, 2400.9}, "Fan 1: 2400 RPM \u00b7 1200\u20135779 RPM"},
        {{1, 1200, 5779.6, std::nullopt}, "Fan 2: Speed unknown \u00b7 1200\u20135779 RPM"},
        {{0, 1200, 5779.6, nan}, "Fan 1: Speed unknown \u00b7 1200\u20135779 RPM"},
        {{0, 1200, 5779.6, 1e300}, "Fan 1: Speed unknown \u00b7 1200\u20135779 RPM"},
        {{0, 1200, 5779.6, -inf}, "Fan 1: Speed unknown \u00b7 1200\u20135779 RPM"},
        {{7, 0, 12345, 12345.99}, "Fan 8: 12345 RPM \u00b7 0\u201312345 RPM"},
        {{0, 0, 0, -0.7}, "Fan 1: 0 RPM \u00b7 0\u20130 RPM"},
        // A range that no number shows is left out, never guessed.
        {{0, nan, 5000, 2000}, "Fan 1: 2000 RPM"},
        {{0, 1000, 0x1p63, 2000}, "Fan 1: 2000 RPM"},
    };
    for (const auto &row : cases)
        EXPECT_EQ(DesktopToolsTexts::fanLine(row.fan), row.line) << row.line.toStdString();
}

TEST(DesktopToolsTexts, BatteryLineAndStayAwakeCaptions)
{
    EXPECT_EQ(DesktopToolsTexts::batteryLine(80), "Battery 80%");
    EXPECT_EQ(DesktopToolsTexts::batteryLine(100), "Battery 100%");
    // Three modes share two captions: both modes that keep tasks running read the same, whether or
    // not the screen stays on too.
    const QString screen = "Keeps the screen on. Closing the lid still puts your computer to sleep.";
    const QString tasks = "Keeps tasks running, even with the lid closed.";
    EXPECT_EQ(DesktopToolsTexts::stayAwakeCaption(KeepAwakeMode::screenOnly), screen);
    EXPECT_EQ(DesktopToolsTexts::stayAwakeCaption(KeepAwakeMode::screenAndTasks), tasks);
    EXPECT_EQ(DesktopToolsTexts::stayAwakeCaption(KeepAwakeMode::tasksOnly), tasks);
}

} // namespace
} // namespace quarnvel
