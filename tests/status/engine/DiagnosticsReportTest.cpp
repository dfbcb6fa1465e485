/*
 * Pins down the exact wording of a diagnostics report, the processor share worked out from two
 * tick samples, and the reading of permission and memory pressure values. The tests share only a
 * fixed collection time and read nothing from the machine. Report texts are compared whole, so a
 * changed separator or line break fails.
 */
#include "status/engine/DiagnosticsReport.h"

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

using namespace std::chrono;

constexpr sys_seconds collected = sys_days(2025y / March / 1) + 9h + 30min + 5s;

TEST(DiagnosticsReport, TextLayoutIsExact)
{
    struct Case {
        const char *name;
        DiagnosticsReport report;
        std::string text;
    };
    // A blank line precedes each section and nothing follows the last one. The heading for issues
    // appears only when there is one, and an entry with an empty value keeps its colon and space.
    const Case cases[] = {
        {"nothing", {collected, {}, {}}, "Quarnvel \u00b7 Diagnostics\nCollected: 2025-03-01T09:30:05Z"},
        {"fractional seconds dropped", {collected + 999ms, {}, {}},
            "Quarnvel \u00b7 Diagnostics\nCollected: 2025-03-01T09:30:05Z"},
        {"empty section", {collected, {{"SYSTEM", {}}}, {}},
            "Quarnvel \u00b7 Diagnostics\nCollected: 2025-03-01T09:30:05Z\n\nSYSTEM"},
        {"no issues", {collected, {{"A", {{"x", "X", "1"}, {"y", "Y", ""}}}}, {}},
            "Quarnvel \u00b7 Diagnostics\nCollected: 2025-03-01T09:30:05Z\n\nA\nX: 1\nY: "},
        {"issue then sections", {collected, {{"A", {{"x", "X", "a & b"}}}, {"B", {}}}, {{"disk", "Full.", false}}},
            "Quarnvel \u00b7 Diagnostics\nCollected: 2025-03-01T09:30:05Z\n\nTHINGS TO CHECK\n\u2022 Full.\n\nA\nX: a "
            "& "
            "b\n\nB"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.report.text(), c.text) << c.name;
}

TEST(DiagnosticsReport, TicksWrapAndAnIdleWindowHasNoShare)
{
    // The user counter passes 2^32: 6 ticks bring it to 0 and 5 more make 11, beside 11 idle
    // ticks.
    const DiagnosticsCPUTicks earlier {.user = 4'294'967'290u, .system = 0, .idle = 100, .nice = 0};
    const DiagnosticsCPUTicks later {.user = 5, .system = 0, .idle = 111, .nice = 0};
    EXPECT_DOUBLE_EQ(*later.percent(earlier), 50.0); // 11 busy of 22
    // The same sample twice leaves a total of 0 ticks to divide by, so there is no share.
    EXPECT_EQ(earlier.percent(earlier), std::nullopt);
}

TEST(DiagnosticsReport, EnumerationsReadOnlyTheirOwnTexts)
{
    EXPECT_EQ(permissionStateFromString("notGranted"), DiagnosticsPermissionState::notGranted);
    EXPECT_EQ(permissionStateFromString("NotGranted"), std::nullopt);
    EXPECT_EQ(memoryPressureFromString("warn"), DiagnosticsMemoryPressure::warn);
    // Unlisted numbers and a missing one give the unknown state, whereas an unlisted permission
    // text gives no value.
    for (const std::uint32_t value : {0u, 3u, 8u})
        EXPECT_EQ(memoryPressureFromDispatchValue(value), DiagnosticsMemoryPressure::unknown) << value;
    EXPECT_EQ(memoryPressureFromDispatchValue(std::nullopt), DiagnosticsMemoryPressure::unknown);
    EXPECT_EQ(memoryPressureFromDispatchValue(4), DiagnosticsMemoryPressure::critical);
}

} // namespace
} // namespace quarnvel
