/*
 * Checks how machine readings become the rows, issues and text of a diagnostics report. Most tests
 * start from empty readings, set the fields they are about, build the report through make() and
 * read a row back with value(), by section and id. Rows and issues are compared separately,
 * because a finding can show in its row without raising an issue. The last test calls the
 * formatter directly.
 */
#include "status/engine/DiagnosticsPresentation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace quarnvel {
namespace {

using namespace std::chrono;

// The first test compares these values with the rows that show them, and en_US decides the comma
// in figures such as 1,234.5.
DiagnosticsContext context()
{
    DiagnosticsContext context;
    context.localeIdentifier = "en_US";
    context.bundleIdentifier = "com.quarnvel.app";
    context.appVersion = "1.2";
    context.installPath = "/opt/quarnvel/bin/quarnvel";
    return context;
}

// The default argument is qualified because the parameter context is already in scope there and
// would hide the function. The current time is passed, so a test can't compare it with a fixed
// text.
DiagnosticsReport make(const DiagnosticsReadings &readings, const DiagnosticsContext &context = quarnvel::context(),
    const std::optional<DiagnosticsJournalSnapshot> &journal = std::nullopt)
{
    return DiagnosticsPresentation::make(readings, context, {}, journal, std::nullopt, system_clock::now());
}

// A missing row gives (no row), unlike the Unavailable of a row without a reading, so a failure
// tells a lost id from an unread value.
std::string value(const DiagnosticsReport &report, const char *section, const char *id)
{
    const DiagnosticsRow *row = report.row(section, id);
    return row ? row->value : "(no row)";
}

TEST(DiagnosticsPresentation, NothingReadStillGivesEveryRowAndNoIssue)
{
    const DiagnosticsReport report = make({});
    EXPECT_TRUE(report.issues.empty());
    // Ids are gathered in report order and compared element by element, so a row that is added,
    // dropped or moved fails until the list below changes with it.
    std::vector<std::pair<std::string, std::vector<std::string>>> shape;
    for (const DiagnosticsSection &section : report.sections) {
        std::vector<std::string> ids;
        for (const DiagnosticsRow &row : section.rows)
            ids.push_back(row.id);
        shape.emplace_back(section.id, ids);
    }
    const decltype(shape) expected {
        {"ENVIRONMENT", {"macOS", "Chip", "Model", "Architecture", "Locale", "Bundle", "Display", "Install"}},
        {"SYSTEM",
            {"CPU", "Load avg", "Memory", "Memory load", "Thermal state", "Temperatures", "Fans", "Disk /", "Battery",
                "Low Power Mode", "Uptime", "Volumes", "Network tunnels"}},
        {"PERMISSIONS", {"Full Disk Access"}},
        {"CONFIGURATION", {"Fan & Battery", "Delete mode", "Menu bar tools"}},
        {"SECURITY", {"SIP", "Flatpak sandbox"}},
        {"QUARNVEL RUNTIME", {"App version", "Operations log", "Recent activity"}},
    };
    EXPECT_EQ(shape, expected);
    for (const auto &[section, ids] : expected) {
        for (const std::string &id : ids) {
            // Rows that have a text even with nothing read; the others must say Unavailable. The
            // lookup leaves out the section, which works because no id occurs in two sections.
            static const std::map<std::string, std::string> fromContext {{"Locale", "en_US"},
                {"Bundle", "com.quarnvel.app"}, {"Install", "/opt/quarnvel/bin/quarnvel"},
                {"Full Disk Access", "not verified"}, {"Fan & Battery", "Not checked"},
                {"Delete mode", "Delete permanently"}, {"App version", "1.2"}, {"Operations log", "Not configured"}};
            const auto own = fromContext.find(id);
            EXPECT_EQ(
                value(report, section.c_str(), id.c_str()), own == fromContext.end() ? "Unavailable" : own->second)
                << id;
        }
    }
}

TEST(DiagnosticsPresentation, LabelsAreThePlatformWordingOfStableIds)
{
    const DiagnosticsReport report = make({});
    EXPECT_EQ(report.row("SECURITY", "SIP")->label, "Secure Boot");
    EXPECT_EQ(report.row("ENVIRONMENT", "macOS")->label, "The system");
    EXPECT_EQ(report.row("SYSTEM", "CPU")->label, "CPU");
    EXPECT_EQ(report.row("ENVIRONMENT", "Bundle")->label, "Desktop entry");
    EXPECT_EQ(report.row("SYSTEM", "Low Power Mode")->label, "Power saver");
    EXPECT_EQ(report.row("CONFIGURATION", "Menu bar tools")->label, "System tray tools");
    // The newline pins the label to the start of a line, and the match shows that the text carries
    // the label, not the id SIP.
    EXPECT_NE(report.text().find("\nSecure Boot: Unavailable"), std::string::npos);
}

TEST(DiagnosticsPresentation, FiguresAndTheirLimits)
{
    struct Case {
        const char *name;
        DiagnosticsReadings readings;
        const char *section;
        const char *id;
        std::string value;
    };
    DiagnosticsReadings base;
    const auto with = [&](auto change) {
        DiagnosticsReadings readings = base;
        change(readings);
        return readings;
    };
    // A share above 100 is refused even when rounding to one decimal would hide the excess, as
    // with 100.04, while 0 is a reading. Uptime changes form at 86,400 seconds: one second less
    // gives 23h 59m, with the seconds dropped.
    const Case cases[] = {
        {"cpu over 100", with([](auto &r) { r.cpuPercent = 100.04; }), "SYSTEM", "CPU", "Unavailable"},
        {"cpu zero", with([](auto &r) { r.cpuPercent = 0; }), "SYSTEM", "CPU", "0%"},
        {"cpu rounded", with([](auto &r) { r.cpuPercent = 12.34; }), "SYSTEM", "CPU", "12.3%"},
        {"uptime under a day", with([](auto &r) { r.uptime = 86'399; }), "SYSTEM", "Uptime", "23h 59m"},
        {"uptime a day", with([](auto &r) { r.uptime = 86'400; }), "SYSTEM", "Uptime", "1d 0h"},
        {"load", with([](auto &r) {
             // Trailing zeros are dropped and thousands grouped: 1.4 stays 1.4, and 1234.5 becomes
             // 1,234.5.
             r.load = std::vector {1.52, 1.4, 1234.5};
             r.cores = 8;
         }),
            "SYSTEM", "Load avg", "1.52, 1.4, 1,234.5 (8 cores)"},
        {"load of two", with([](auto &r) {
             r.load = std::vector {1.0, 2.0};
         }),
            "SYSTEM", "Load avg", "Unavailable"},
        {"memory", with([](auto &r) {
             // Binary units: 5 << 29 bytes are 2.5 GiB. The zero is a reading and shows as 0 GiB,
             // unlike the missing zswap of the next case.
             r.memory = DiagnosticsMemory {16ull << 30, 5ull << 29, 0, 1ull << 30, 1ull << 28};
         }),
            "SYSTEM", "Memory",
            "16 GiB total \u00b7 2.5 GiB active \u00b7 0 GiB unevictable \u00b7 1 GiB zswap \u00b7 0.25 GiB free"},
        {"memory of a kernel without zswap", with([](auto &r) {
             r.memory = DiagnosticsMemory {16ull << 30, 5ull << 29, 1ull << 29, std::nullopt, 1ull << 28};
         }),
            "SYSTEM", "Memory",
            "16 GiB total \u00b7 2.5 GiB active \u00b7 0.5 GiB unevictable \u00b7 zswap unavailable \u00b7 0.25 GiB "
            "free"},
        {"disk", with([](auto &r) {
             // Used is 994 - 582 = 412 GB, in decimal units. 412 / 994 is 41.4%, shown as 42%
             // because the row rounds up.
             r.startupVolume = DiagnosticsVolume {"/", true, 994'000'000'000, 582'000'000'000};
         }),
            "SYSTEM", "Disk /", "412 GB / 994 GB (42%)"},
        {"battery absent, known", with([](auto &r) { r.batteryPresenceKnown = true; }), "SYSTEM", "Battery",
            "No internal battery"},
        {"battery", with([](auto &r) {
             r.battery = DiagnosticsBattery {84, "Charging", std::nullopt};
         }),
            "SYSTEM", "Battery", "84% \u00b7 Charging \u00b7 Health unavailable"},
        {"volumes", with([](auto &r) {
             r.volumes = std::vector {DiagnosticsVolume {"/", true, 1, 0}, DiagnosticsVolume {"stick", false, 1, 0}};
         }),
            "SYSTEM", "Volumes", "/ \u00b7 stick (external)"},
        {"no volumes", with([](auto &r) { r.volumes = std::vector<DiagnosticsVolume> {}; }), "SYSTEM", "Volumes",
            "None reported"},
        {"tunnels", with([](auto &r) {
             // An empty list means none were found and gives None active below; a list that was
             // not read gives Unavailable.
             r.tunnels = std::vector<std::string> {"utun3", "wg0"};
         }),
            "SYSTEM", "Network tunnels", "utun3, wg0 (active)"},
        {"no tunnels", with([](auto &r) { r.tunnels = std::vector<std::string> {}; }), "SYSTEM", "Network tunnels",
            "None active"},
        {"pressure", with([](auto &r) { r.memoryPressure = DiagnosticsMemoryPressure::critical; }), "SYSTEM",
            "Memory load", "critical"},
        {"in a flatpak", with([](auto &r) { r.sandboxed = true; }), "SECURITY", "Flatpak sandbox", "yes"},
        {"outside one", with([](auto &r) { r.sandboxed = false; }), "SECURITY", "Flatpak sandbox", "no"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(value(make(c.readings), c.section, c.id), c.value) << c.name;
}

// The warning counts the disk as its row does, as df does: the root reserve is neither used
// nor available, so a disk whose reserve makes up the last tenth is not yet 90% full.
TEST(DiagnosticsPresentation, TheDiskWarningCountsAsTheDiskRow)
{
    struct Case {
        const char *name;
        // free includes the root reserve and available doesn't, so the difference between them is
        // the reserve.
        std::int64_t size, free, available; // in GB
        const char *row;
        bool warned;
    };
    // The row rounds up, the warning doesn't. With size 1000, free 150 and available 100, used is
    // 850 and the share 850 / (850 + 100) = 89.5%: the row says 90%, without a warning. With free
    // 160 and available 90 it is 840 / 930 = 90.3%, shown as 91% and warned about.
    const Case cases[] = {
        {"no reserve, exactly 90%", 1000, 100, 100, "900 GB / 1,000 GB (90%)", true},
        {"no reserve, under 90%", 1000, 101, 101, "899 GB / 1,000 GB (90%)", false},
        {"the reserve makes up the last tenth", 1000, 150, 100, "850 GB / 1,000 GB (90%)", false},
        {"a reserve of a tenth", 1000, 200, 100, "800 GB / 1,000 GB (89%)", false},
        {"over 90% beside a reserve", 1000, 160, 90, "840 GB / 1,000 GB (91%)", true},
    };
    constexpr std::int64_t gigabyte = 1'000'000'000;
    for (const Case &c : cases) {
        DiagnosticsReadings readings;
        readings.startupVolume = DiagnosticsVolume {
            "/", true, c.size * gigabyte, c.available * gigabyte, (c.free - c.available) * gigabyte};
        const DiagnosticsReport report = make(readings);
        EXPECT_EQ(value(report, "SYSTEM", "Disk /"), c.row) << c.name;
        const bool warned = std::ranges::any_of(report.issues, [](const auto &issue) { return issue.id == "disk"; });
        EXPECT_EQ(warned, c.warned) << c.name;
    }
}

TEST(DiagnosticsPresentation, IssuesOnlyOnPositiveFindings)
{
    const auto ids = [](const DiagnosticsReport &report) {
        std::vector<std::string> ids;
        for (const DiagnosticsIssue &issue : report.issues)
            ids.push_back(issue.id);
        return ids;
    };
    DiagnosticsReadings full;
    // 900 of 1000 used is exactly 90% and raises the issue; with 101 available it is 89.9% and the
    // issue goes.
    full.startupVolume = DiagnosticsVolume {"/", true, 1000, 100};
    EXPECT_EQ(ids(make(full)), std::vector<std::string> {"disk"});
    full.startupVolume->available = 101;
    EXPECT_TRUE(ids(make(full)).empty());

    DiagnosticsReadings pressed;
    pressed.memoryPressure = DiagnosticsMemoryPressure::warn;
    DiagnosticsContext denied = context();
    denied.fullDiskAccess = DiagnosticsPermissionState::notGranted;
    const DiagnosticsReport report = make(pressed, denied, DiagnosticsJournalSnapshot {3, "The log is damaged."});
    // No setting gives folders back on Linux: the row says it, no issue sends to Settings.
    EXPECT_EQ(ids(report), (std::vector<std::string> {"memory", "journal"}));
    EXPECT_EQ(value(report, "PERMISSIONS", "Full Disk Access"), "some home folders can't be read");
    DiagnosticsContext readable = context();
    readable.fullDiskAccess = DiagnosticsPermissionState::granted;
    EXPECT_EQ(value(make({}, readable), "PERMISSIONS", "Full Disk Access"), "home folders readable");
    EXPECT_EQ(value(report, "QUARNVEL RUNTIME", "Operations log"), "The log is damaged.");
    EXPECT_EQ(value(report, "QUARNVEL RUNTIME", "Recent activity"), "3 in last log window");
    // A snapshot without an error text gives ok even with 0 entries; no snapshot at all gives Not
    // configured, as in the first test.
    EXPECT_EQ(
        value(make({}, context(), DiagnosticsJournalSnapshot {0, std::nullopt}), "QUARNVEL RUNTIME", "Operations log"),
        "ok");
}

TEST(DiagnosticsPresentation, NumbersFollowTheReportLocale)
{
    const DiagnosticsFormat german("de_DE");
    // The second argument is an upper limit on decimals, not a fixed count: 1234.5 with 2 keeps
    // one decimal, and 2.0 with 1 has none.
    EXPECT_EQ(german.number(1234.5, 2), "1.234,5");
    const DiagnosticsFormat english("en_US");
    EXPECT_EQ(english.number(2.0, 1), "2");
    EXPECT_EQ(english.number(std::nan(""), 1), "Unavailable");
    EXPECT_EQ(english.uptime(-1), "Unavailable");
    EXPECT_EQ(english.volume({"x", true, 100, 101}), "Unavailable");
    // df's figures: the root reserve is neither used nor available.
    EXPECT_EQ(english.volume({"x", true, 270'553'174'016, 54'640'939'008, 167'807'893'504}), "48 GB / 271 GB (47%)");
}

} // namespace
} // namespace quarnvel
