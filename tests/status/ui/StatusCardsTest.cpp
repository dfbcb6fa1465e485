/*
 * Feeds hand-made readings to the functions that turn them into the cards' figures, units, badges,
 * footers and colours, and to those that word the tooltip and the quit question. The functions
 * take plain values and return texts or figures, so no widget is needed. Many tests run a table of
 * rows through one loop, with rows at the edges of a range, with readings left out and with values
 * that make no sense. The remaining checks change one field at a time, so their order matters:
 * each builds on the state left by the one before.
 */
#include "status/ui/StatusCards.h"

#include "foundation/DateTexts.h"
#include "status/ui/StatusCardText.h"
#include "status/ui/StatusStyle.h"
#include "support/qt/ViewQueries.h"

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

using namespace std::chrono_literals;

// What a card shows in place of a figure it has no reading for, converted from UTF-8 once for the
// comparisons below.
const QString dash = QString::fromUtf8(StatusCards::dash);

TEST(StatusCards, WholeNumbersAndLoadWords)
{
    // The word is chosen from the exact usage and not from the rounded figure: 14.9 is shown as 15
    // but is still idle, and 59.99 is shown as 60 but is still normal. The marks 15 and 60
    // themselves belong to the higher word.
    const struct {
        double usage;
        const char *shown;
        const char *word;
    } cases[] = {
        {0, "0", "idle"},
        {14.9, "15", "idle"},
        {15, "15", "normal"},
        {42.5, "43", "normal"},
        {59.99, "60", "normal"},
        {60, "60", "busy"},
        {100, "100", "busy"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(StatusCards::wholeNumber(c.usage), c.shown) << c.usage;
        EXPECT_EQ(StatusCards::loadWord(c.usage), c.word) << c.usage;
    }
    // Halves round away from zero, as 42.5 does to 43 above, so -2.5 becomes -3 and not -2.
    EXPECT_EQ(StatusCards::wholeNumber(-2.5), "-3");
    EXPECT_EQ(StatusCards::wholeNumber(std::nan("")), dash);
}

TEST(StatusCards, CpuAndGpu)
{
    // The footer joins the parts that exist, and a missing part takes its separator with it.
    // Without a usage there is no load word either, so the third row starts with the cores. The
    // load average keeps one decimal, 3.24 becoming 3.2, and the temperature none.
    const struct {
        std::optional<double> usage;
        std::optional<double> load;
        std::optional<double> temperature;
        const char *value;
        const char *footer;
        QStringList badges;
    } cases[] = {
        {42.5, 3.24, 54.4, "43", "normal · 10 cores · Load avg 3.2", {"54°C"}},
        {60, std::nullopt, std::nullopt, "60", "busy · 10 cores", {}},
        {std::nullopt, 0.5, std::nullopt, "\u2014", "10 cores · Load avg 0.5", {}},
    };
    for (const auto &c : cases) {
        StatusCPU cpu;
        cpu.usage = c.usage;
        cpu.coreCount = 10;
        cpu.loadAverage = c.load;
        cpu.temperature = c.temperature;
        const StatusCardFigures figures = StatusCards::cpu(cpu);
        EXPECT_EQ(figures.value, QString::fromUtf8(c.value));
        EXPECT_EQ(figures.unit, "%") << "the CPU keeps its unit without a figure";
        EXPECT_EQ(figures.footer, QString::fromUtf8(c.footer));
        EXPECT_EQ(figures.badges, c.badges);
    }

    // Unlike the CPU, a GPU without a reading loses its unit as well and says so in the footer.
    StatusGPU gpu;
    StatusCardFigures figures = StatusCards::gpu(gpu);
    EXPECT_EQ(figures.value, dash);
    EXPECT_EQ(figures.unit, "");
    EXPECT_EQ(figures.footer, "Usage unavailable");
    gpu.usage = 14.9;
    gpu.temperature = 61.5;
    figures = StatusCards::gpu(gpu);
    EXPECT_EQ(figures.value, "15");
    EXPECT_EQ(figures.unit, "%");
    EXPECT_EQ(figures.footer, "idle");
    EXPECT_EQ(figures.badges, QStringList {"62°C"});
}

TEST(StatusCards, HealthBeforeAndAfterTheFirstScore)
{
    StatusSnapshot snapshot;
    snapshot.machine.chip = "AMD Ryzen 7";
    // This is 16 * 2^30 bytes, shown as 16 GiB in the second badge.
    snapshot.machine.memoryBytes = 17'179'869'184;
    snapshot.machine.osVersion = "Debian GNU/Linux 12 (bookworm)";
    const StatusDate now = std::chrono::system_clock::now();
    const DateTexts dates = DateTexts::current();

    // Before the first score the card is already green and shows the machine's badges, with the
    // dash standing in for the score.
    StatusCardFigures figures = StatusCards::health(snapshot, std::nullopt, now, dates);
    EXPECT_EQ(figures.value, dash);
    EXPECT_EQ(figures.unit, "");
    EXPECT_EQ(figures.middle, "");
    EXPECT_EQ(figures.tint, StatusStyle::green());
    EXPECT_EQ(figures.badges, (QStringList {"AMD Ryzen 7", "16 GiB"}));
    EXPECT_EQ(figures.footer, "Debian GNU/Linux 12 (bookworm)") << "no uptime without a boot time";

    // 73 hours are three days and one hour; the footer names the whole days alone.
    snapshot.machine.bootTime = now - 73h;
    // 85 is the lowest green score and 70 the lowest amber one; one point less gives the next
    // colour.
    const struct {
        int score;
        QColor tint;
    } scores[] = {{92, StatusStyle::green()}, {85, StatusStyle::green()}, {84, StatusStyle::amber()},
        {70, StatusStyle::amber()}, {69, StatusStyle::red()}};
    for (const auto &s : scores) {
        figures = StatusCards::health(snapshot, StatusHealth {s.score, "Excellent", "All systems normal"}, now, dates);
        EXPECT_EQ(figures.value, QString::number(s.score));
        EXPECT_EQ(figures.tint, s.tint) << s.score;
    }
    // The figures are still those of the last row, with a score of 69. Word and message are passed
    // on as given and are not derived from the score.
    EXPECT_EQ(figures.unit, "Excellent");
    EXPECT_EQ(figures.middle, "All systems normal");
    // Only the beginning is fixed, since what follows "started" depends on when the test runs.
    EXPECT_TRUE(figures.footer.startsWith("Debian GNU/Linux 12 (bookworm) · up 3 days · started "))
        << figures.footer.toStdString();
}

TEST(StatusCards, MemoryPercentAndPressure)
{
    // A total of zero gives 0 rather than a division by zero, and more used than there is stops at
    // 100. 1 of 8 is 12.5 % and is shown as 13. Without a pressure reading there is no badge, and
    // a normal one leaves the badges untinted.
    const struct {
        std::uint64_t used;
        std::uint64_t total;
        std::optional<StatusMemoryPressure> pressure;
        const char *value;
        QStringList badges;
        bool amberBadge;
    } cases[] = {
        {50, 0, std::nullopt, "0", {}, false},
        {300, 200, StatusMemoryPressure::normal, "100", {"Memory OK"}, false},
        {1, 8, StatusMemoryPressure::warning, "13", {"Memory low"}, true},
        {1, 2, StatusMemoryPressure::critical, "50", {"Memory very low"}, true},
    };
    for (const auto &c : cases) {
        StatusMemory memory;
        memory.usedBytes = c.used;
        memory.totalBytes = c.total;
        memory.pressure = c.pressure;
        const StatusCardFigures figures = StatusCards::memory(memory);
        EXPECT_EQ(figures.value, c.value);
        EXPECT_EQ(figures.unit, "%");
        EXPECT_EQ(figures.badges, c.badges);
        EXPECT_EQ(figures.tagTint.has_value(), c.amberBadge);
    }
    StatusMemory memory;
    memory.usedBytes = 13'314'398'618; // 12.4 GiB
    // The largest value the field can hold must still come out as a figure in GiB.
    memory.swapUsedBytes = UINT64_MAX;
    EXPECT_TRUE(StatusCards::memory(memory).footer.startsWith("12.40 GiB · "))
        << StatusCards::memory(memory).footer.toStdString();
    EXPECT_TRUE(StatusCards::memory(memory).footer.endsWith(" GiB swap"));
}

TEST(StatusCards, BatteryStatusLine)
{
    // Names the fields by position so that each row below fits on one line; the result is wrapped
    // so that it can stand beside the row without a battery.
    const auto battery
        = [](std::optional<int> percent, bool charging, bool charged, bool ac, std::optional<int> minutes) {
              StatusBattery b;
              b.percent = percent;
              b.isCharging = charging;
              b.isCharged = charged;
              b.onACPower = ac;
              b.minutesRemaining = minutes;
              return std::optional(b);
          };
    // The rows fix which state wins. A full battery on the adapter counts as charged even without
    // the flag, while 99 % does not. Charging comes before the adapter and before the time left,
    // so the 20 minutes are not shown. Running on battery, 185 minutes read as 3h 5m; zero minutes
    // is a reading like any other, and only a missing one gives "On battery".
    const struct {
        std::optional<StatusBattery> battery;
        const char *line;
    } cases[] = {
        {std::nullopt, ""},
        {battery(80, false, true, false, std::nullopt), "Charged"},
        {battery(100, false, false, true, std::nullopt), "Charged"},
        {battery(99, false, false, true, std::nullopt), "On power adapter"},
        {battery(99, true, false, true, std::nullopt), "Charging"},
        {battery(std::nullopt, false, false, true, std::nullopt), "On power adapter"},
        {battery(50, true, false, false, 20), "Charging"},
        {battery(50, false, false, false, std::nullopt), "On battery"},
        {battery(50, false, false, false, 185), "3h 5m remaining"},
        {battery(50, false, false, false, 0), "0h 0m remaining"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StatusCardText::battery(c.battery), c.line);
}

TEST(StatusCards, BatteryFooterAndFigures)
{
    StatusProcessGroup drain;
    drain.name = "Firefox";
    StatusCardFigures figures = StatusCards::battery(std::nullopt, std::nullopt);
    EXPECT_EQ(figures.value, dash);
    EXPECT_EQ(figures.unit, "");
    EXPECT_EQ(figures.middle, "");
    EXPECT_TRUE(figures.badges.isEmpty());
    EXPECT_EQ(figures.footer, "No internal battery");
    // The app that draws the most power is named even on a machine without a battery.
    EXPECT_EQ(StatusCards::battery(std::nullopt, drain).footer, "Using most power: Firefox");

    StatusBattery battery;
    battery.healthPercent = 91;
    // A battery that reports its health but no charge still gets its badge; only the figure falls
    // back to the dash.
    figures = StatusCards::battery(battery, std::nullopt);
    EXPECT_EQ(figures.value, dash) << "no percent";
    EXPECT_EQ(figures.badges, QStringList {"91% health"});
    EXPECT_EQ(figures.footer, "No app is using much power");
    battery.percent = 77;
    figures = StatusCards::battery(battery, std::nullopt);
    EXPECT_EQ(figures.value, "77");
    EXPECT_EQ(figures.unit, "%");
}

TEST(StatusCards, FreeSpace)
{
    // A disk is given as total, free and, in the last row, reserved bytes. The percent is rounded
    // up: 412 of 994 is 0.4145 and reads 42 %. More free than total gives nothing used rather than
    // a negative amount, and a negative free amount counts as zero. In the last row used is 270.6
    // - 54.6 - 167.8 = 48.1 GB, and its share is taken of used plus free, 48.1 of 102.7. Amounts
    // of 100 and more lose their decimal.
    const struct {
        std::optional<StatusDisk> disk;
        const char *badge;
        const char *value;
        const char *unit;
        double fraction;
        const char *footer;
    } cases[] = {
        {std::nullopt, nullptr, "\u2014", "", 0, "Disk unavailable"},
        {StatusDisk {0, 0}, "0.0 GB", "0.0", "GB", 0, "0.0 GB used · 0%"},
        {StatusDisk {994'000'000'000, 582'000'000'000}, "994 GB", "582", "GB", 412.0 / 994, "412 GB used · 42%"},
        {StatusDisk {2'000'000'000'000, 3'000'000'000'000}, "2.0 TB", "3.0", "TB", 0, "0.0 GB used · 0%"},
        {StatusDisk {1'000'000'000, -5}, "1.0 GB", "0.0", "GB", 1, "1.0 GB used · 100%"},
        // The root reserve is neither used nor free: df's 47%, not 80%.
        {StatusDisk {270'553'174'016, 54'640'939'008, 167'807'893'504}, "271 GB", "54.6", "GB", 0.468190,
            "48.1 GB used · 47%"},
    };
    for (const auto &c : cases) {
        const StatusCardFigures figures = StatusCards::disk(c.disk);
        EXPECT_EQ(figures.badges, c.badge ? QStringList {c.badge} : QStringList {});
        EXPECT_EQ(figures.value, QString::fromUtf8(c.value));
        EXPECT_EQ(figures.unit, c.unit);
        // The expected fraction of the last row is written out to six digits, so an exact
        // comparison would fail.
        EXPECT_NEAR(figures.fraction, c.fraction, 1e-6);
        EXPECT_EQ(figures.footer, QString::fromUtf8(c.footer));
    }
}

TEST(StatusCards, NetworkRatesAndBadges)
{
    const struct {
        std::optional<double> down;
        std::optional<double> up;
        bool wifi;
        std::optional<std::string> interface;
        const char *value;
        const char *unit;
        const char *footer;
        QStringList badges;
    } cases[] = {
        {999, 120'000, false, "en0", "<1", "KB/s", "Upload 120 KB/s", {"en0"}},
        {1'500'000, std::nullopt, true, "wlan0", "1.5", "MB/s", "Upload \u2014 ", {"Wi-Fi"}},
        {std::nullopt, 0, false, std::nullopt, "\u2014", "", "Upload <1 KB/s", {}},
    };
    for (const auto &c : cases) {
        StatusNetwork network;
        network.downloadRate = c.down;
        network.uploadRate = c.up;
        network.isWiFi = c.wifi;
        network.interfaceName = c.interface;
        const StatusCardFigures figures = StatusCards::network(network);
        EXPECT_EQ(figures.value, QString::fromUtf8(c.value));
        EXPECT_EQ(figures.unit, c.unit);
        EXPECT_EQ(figures.footer, QString::fromUtf8(c.footer));
        EXPECT_EQ(figures.badges, c.badges);
    }
    // The scale does not go below 1, even for an empty or idle history, because a sparkline with a
    // maximum of zero draws nothing.
    EXPECT_EQ(StatusCards::networkMaximum({}), 1);
    EXPECT_EQ(StatusCards::networkMaximum({0.2, 0.5}), 1);
    EXPECT_EQ(StatusCards::networkMaximum({3, 7, 5}), 7);
}

TEST(StatusCards, FanSpeedAndWhoControlsIt)
{
    // The badge is the speed's share of the maximum, 1200 of 6000 being 20 %, kept within 0 and
    // 100. With no maximum, or one of zero, there is nothing to divide by and no badge.
    const struct {
        double rpm;
        std::optional<double> maximum;
        const char *badge;
    } speeds[] = {
        {1200, 6000, "Speed 20%"},
        {7000, 6000, "Speed 100%"},
        {-10, 6000, "Speed 0%"},
        {1200, std::nullopt, nullptr},
        {1200, 0, nullptr},
    };
    StatusDesktopState desktop;
    for (const auto &s : speeds) {
        const StatusCardFigures figures = StatusCards::fan({StatusFan {0, s.rpm, s.maximum}}, desktop);
        EXPECT_EQ(figures.badges, s.badge ? QStringList {s.badge} : QStringList {}) << s.rpm;
        EXPECT_EQ(figures.unit, "RPM");
    }

    StatusCardFigures none = StatusCards::fan({}, desktop);
    EXPECT_EQ(none.value, dash);
    EXPECT_EQ(none.unit, "");
    EXPECT_EQ(none.middle, "No fans reported");
    EXPECT_EQ(none.footer, "No fan found");

    const std::vector<StatusFan> fan {StatusFan {0, 2400.4, 6000}};
    EXPECT_EQ(StatusCards::fan(fan, desktop).value, "2400");
    // From here the footer follows the state step by step: no helper, then a helper with the fan
    // mode untouched, then a mode that Quarnvel has set.
    EXPECT_EQ(StatusCards::fan(fan, desktop).footer, "Set up in Fan & Battery");
    desktop.helperInstalled = true;
    EXPECT_EQ(StatusCards::fan(fan, desktop).footer, "The system controls the fans");
    desktop.fanMode = StatusFanMode::cool;
    EXPECT_EQ(StatusCards::fan(fan, desktop).footer, "Quarnvel controls the fans");
}

TEST(StatusCards, LowLatencyHelpAndQuitQuestion)
{
    // The tooltip names what a click would do, so it says "off" while low latency is on, and it
    // points to the setup as long as the helper is missing.
    StatusDesktopState desktop;
    EXPECT_EQ(StatusCards::lowLatencyHelp(desktop), "Set up in Fan & Battery");
    desktop.helperInstalled = true;
    EXPECT_EQ(StatusCards::lowLatencyHelp(desktop), "Turn Wi-Fi Low Latency on");
    desktop.wifiLowLatency = true;
    EXPECT_EQ(StatusCards::lowLatencyHelp(desktop), "Turn Wi-Fi Low Latency off");

    StatusProcessGroup group;
    group.name = "Maps";
    EXPECT_EQ(StatusCards::confirmationTitle(std::nullopt), "");
    // The title depends on the kind and the name, so the action's third field can be left out
    // here.
    EXPECT_EQ(
        StatusCards::confirmationTitle(StatusPendingAction {StatusPendingAction::Kind::quit, group}), "Quit Maps?");
    EXPECT_EQ(StatusCards::confirmationTitle(StatusPendingAction {StatusPendingAction::Kind::forceQuit, group}),
        "Force quit Maps?");
    // The question says what happens here: windows asked to close, else a signal most apps end on.
    EXPECT_EQ(StatusCards::confirmationMessage({StatusPendingAction::Kind::forceQuit, group, true}),
        "Unsaved changes in this app will be lost.");
    // For an ordinary quit the third field chooses the message: true when there are windows that
    // can be asked to close, false when a signal is sent.
    EXPECT_EQ(StatusCards::confirmationMessage({StatusPendingAction::Kind::quit, group, true}),
        "Quarnvel will ask its windows to close, so the app can ask to save changes first.");
    EXPECT_EQ(StatusCards::confirmationMessage({StatusPendingAction::Kind::quit, group, false}),
        "Quarnvel will send it the signal to end. Most apps end at once, so unsaved changes may be lost.");
}

} // namespace
} // namespace quarnvel
