// Times the Fan & Battery sheet offscreen: built, shown and painted once (open), and brought
// up to date and painted again after the desktop tools publish a change (update). Two shapes
// of state, 8 fans each: a regular machine whose readings all arrive, and a varied one with
// readings missing or unusable, long texts, an error and no charge route; the updates there
// alternate busy, the fan count and the helper's state, and now and then the texts. No common tool shows this sheet, so
// there is nothing to run beside it.
//
//   QT_QPA_PLATFORM=offscreen desktop_sheets [rounds]
#include "../support/Median.h"
#include "desktoptools/ui/DesktopToolsView.h"
#include "foundation/qt/AppPreferences.h"
#include "platform/PropertyListStore.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <vector>

using namespace quarnvel;

namespace {

// The main thread's own CPU time: what the sheet costs, apart from waiting on a busy machine.
double threadMilliseconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct Tools {
    DesktopToolsControllerState state;
    bool busy = false;
    std::function<void()> update;

    DesktopToolsSheetModel model()
    {
        const auto nothing = [] {};
        return {.state = [this]() -> const DesktopToolsControllerState & { return state; },
            .busy = [this] { return busy; },
            .installing = [] { return false; },
            .subscribe = [this](QObject *, std::function<void()> changed) { update = std::move(changed); },
            .refresh = nothing,
            .installHelper = nothing,
            .cancelInstall = nothing,
            .requestHelperRemoval = nothing,
            .cancelHelperRemoval = nothing,
            .confirmHelperRemoval = nothing,
            .setKeepAwake = [](bool, KeepAwakeMode) {},
            .setWiFiLowLatency = [](bool) {},
            .clearWifiNotice = nothing,
            .setFan = [](DesktopFanMode, bool) {},
            .setBattery = [](DesktopBatteryMode) {},
            .turnEverythingOff = nothing};
    }
};

DesktopToolsControllerState regular(int round)
{
    DesktopToolsControllerState state;
    state.helperInstalled = true;
    DesktopToolsCapabilities capabilities;
    capabilities.hardwareAccess = DesktopToolsCapabilities::HardwareAccess::available;
    for (int fan = 0; fan < 8; ++fan)
        capabilities.fans.push_back({fan, 1200, 5779.6, 2000.0 + 37 * fan + round});
    capabilities.hasInternalBattery = true;
    capabilities.batteryPercent = 40 + round % 60;
    capabilities.chargingControlAvailable = true;
    capabilities.detail = "Fan and battery controls are ready.";
    state.capabilities = capabilities;
    state.fanMode = round % 2 ? DesktopFanMode::cool : DesktopFanMode::automatic;
    state.batteryMode = DesktopBatteryMode::limit80;
    return state;
}

DesktopToolsControllerState varied(int round)
{
    DesktopToolsControllerState state = regular(round);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::optional<double> readings[] = {std::nullopt, nan, 1e300, 0.4, 9999999.9, std::nullopt, 3100, -1};
    auto &fans = state.capabilities->fans;
    for (std::size_t fan = 0; fan < fans.size(); ++fan)
        fans[fan].currentRPM = readings[(fan + static_cast<std::size_t>(round)) % 8];
    fans.resize(round % 3 == 0 ? 8 : 5 + static_cast<std::size_t>(round) % 3); // fans come and go
    state.capabilities->chargingControlAvailable = false;
    state.capabilities->batteryPercent.reset();
    // Long texts that change from time to time, not with every reading.
    state.capabilities->detail = std::string(400, 'x') + " \u00e9\u00e8 \u4e2d\u6587 " + std::to_string(round / 10);
    state.helperOutdated = round % 2;
    state.awakeActive = true;
    state.awakePaused = round % 2;
    state.errorMessage = "sudo: a password is required (" + std::to_string(round / 5) + ")";
    return state;
}

void measure(const char *shape, DesktopToolsControllerState (*make)(int), int rounds, AppPreferences &preferences)
{
    std::vector<double> opens;
    std::vector<double> updates;
    std::vector<double> openCpu;
    std::vector<double> updateCpu;
    for (int round = 0; round < rounds; ++round) {
        Tools tools;
        tools.state = make(round);
        const auto started = bench::Steady::now();
        const double startedCpu = threadMilliseconds();
        auto *view = new DesktopToolsView(tools.model(), preferences, {.onClose = [] {}, .openBatterySettings = [] {}});
        view->show();
        QApplication::processEvents();
        view->repaint();
        opens.push_back(bench::millisecondsSince(started));
        openCpu.push_back(threadMilliseconds() - startedCpu);
        for (int change = 1; change <= 10; ++change) {
            tools.state = make(round + change);
            tools.busy = shape[0] == 'v' && change % 2;
            const auto again = bench::Steady::now();
            const double againCpu = threadMilliseconds();
            tools.update();
            QApplication::processEvents();
            view->repaint();
            updates.push_back(bench::millisecondsSince(again));
            updateCpu.push_back(threadMilliseconds() - againCpu);
        }
        delete view;
        QApplication::processEvents();
    }
    std::printf("| %s | %d | %.2f | %.2f | %.2f | %zu | %.2f | %.2f | %.2f |\n", shape, rounds, bench::median(opens),
        *std::ranges::max_element(opens), bench::median(openCpu), updates.size(), bench::median(updates),
        *std::ranges::max_element(updates), bench::median(updateCpu));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 30;
    QTemporaryDir folder;
    AppPreferences preferences(
        std::make_shared<PropertyListStore>(QDir(folder.path()).filePath("settings.plist").toStdString()));
    std::printf("load average %s\n", bench::loadAverage().c_str());
    std::printf("| shape | opens | median open ms | worst open ms | median open CPU ms | updates | median update ms | "
                "worst update ms | median update CPU ms |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    measure("regular", regular, rounds, preferences);
    measure("varied", varied, rounds, preferences);
    std::printf("load average %s\n", bench::loadAverage().c_str());
    return 0;
}
