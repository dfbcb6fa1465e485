// Times the main thread's longest stretch between two turns of its event loop while the
// desktop tools controller runs each operation and one monitor pass. The helper answers
// every request after 50 ms with a receipt carrying the inspection of a generated kernel
// tree (regular and varied shapes, 8 fans); the local inspection reads the same tree.
// No common tool does this job, so there is nothing to run beside it.
//
//   desktop_controller [rounds]
#include "../support/DesktopSysfsShapes.h"
#include "../support/Median.h"
#include "desktoptools/controller/DesktopToolsController.h"
#include "desktoptools/helper/DesktopToolsLayout.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <thread>
#include <unistd.h>

using namespace quarnvel;
namespace fs = std::filesystem;

namespace {

// Confirms every action after 50 ms, as the helper through sudo would.
class SlowHelper final : public DesktopToolsPrivilegedServing {
public:
    explicit SlowHelper(std::shared_ptr<DesktopToolsInspecting> inspector)
        : m_inspector(std::move(inspector))
    {
    }
    bool installed() override { return true; }
    bool current() override { return true; }
    DesktopToolsResult<void> install(std::stop_token) override { return {}; }
    DesktopToolsResult<DesktopToolsReceipt> perform(DesktopToolsAction action, const Uuid &, bool) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        DesktopToolsReceipt receipt;
        receipt.succeeded = true;
        receipt.capabilities = m_inspector->inspect();
        receipt.awakeActive = action == DesktopToolsAction::awakeStart;
        receipt.wifiLowLatency = action == DesktopToolsAction::awdlStart;
        receipt.fanMode = action == DesktopToolsAction::fanCool ? DesktopFanMode::cool : DesktopFanMode::automatic;
        receipt.batteryMode
            = action == DesktopToolsAction::batteryLimit ? DesktopBatteryMode::limit80 : DesktopBatteryMode::off;
        return receipt;
    }

private:
    std::shared_ptr<DesktopToolsInspecting> m_inspector;
};

class NoLocks final : public DesktopToolsPowerAsserting {
public:
    DesktopToolsResult<void> set(std::optional<KeepAwakeMode>) override { return {}; }
};

double threadMilliseconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct Stretch {
    double wall = 0; // includes time the loaded machine gave the main thread to others
    double cpu = 0; // the main thread's own work
};

// The longest turn of the main thread's loop while start's work runs.
Stretch longestStretch(DesktopToolsController &controller, const std::function<void()> &start)
{
    QElapsedTimer turn;
    Stretch longest;
    bool changed = false;
    const auto connection = QObject::connect(&controller, &DesktopToolsController::changed, [&] { changed = true; });
    turn.start();
    double cpu = threadMilliseconds();
    start();
    while (!changed || controller.busy()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        const double cpuNow = threadMilliseconds();
        longest.wall = std::max(longest.wall, static_cast<double>(turn.nsecsElapsed()) / 1e6);
        longest.cpu = std::max(longest.cpu, cpuNow - cpu);
        turn.restart();
        std::this_thread::yield();
        cpu = threadMilliseconds();
    }
    QObject::disconnect(connection);
    return longest;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    std::printf("| shape | step | longest stretch ms, median (wall) | worst (wall) | median (main thread CPU) | worst "
                "(main thread CPU) |\n|---|---|---|---|---|---|\n");
    for (const auto &[shapeName, shape] :
        {std::pair<const char *, void (*)(const bench::Tree &)> {"regular", bench::regular},
            {"varied", bench::varied}}) {
        const fs::path folder = fs::temp_directory_path() / ("desktop_controller." + std::to_string(::getpid()));
        fs::create_directories(folder / "sys");
        shape(bench::Tree(folder / "sys"));
        DesktopToolsLayout layout {(folder / "sys").string(), (folder / "state").string(), ::getuid(), {}};
        auto inspector
            = std::make_shared<DesktopToolsHardwareInspector>(DesktopToolsHardwareInspector::forLayout(layout));
        DesktopToolsController controller(DesktopToolsServices {std::make_shared<SlowHelper>(inspector),
                                              std::make_shared<NoLocks>(), inspector, [] { return true; }},
            std::chrono::hours(1));
        const std::pair<const char *, std::function<void()>> steps[] = {
            {"refresh", [&] { controller.refresh(); }},
            {"Stay Awake on (tasks)", [&] { controller.setKeepAwake(true, KeepAwakeMode::tasksOnly); }},
            {"fan cool", [&] { controller.setFan(DesktopFanMode::cool, true); }},
            {"charge limit", [&] { controller.setBattery(DesktopBatteryMode::limit80); }},
            {"Wi-Fi Low Latency on", [&] { controller.setWiFiLowLatency(true); }},
            {"monitor pass", [&] { controller.monitorOnce(); }},
            {"Stay Awake off", [&] { controller.setKeepAwake(false, KeepAwakeMode::tasksOnly); }},
        };
        for (const auto &[stepName, step] : steps) {
            std::vector<double> wall;
            std::vector<double> cpu;
            for (int round = 0; round < rounds; ++round) {
                const Stretch stretch = longestStretch(controller, step);
                wall.push_back(stretch.wall);
                cpu.push_back(stretch.cpu);
            }
            std::printf("| %s | %s | %.3f | %.3f | %.3f | %.3f |\n", shapeName, stepName, bench::median(wall),
                *std::ranges::max_element(wall), bench::median(cpu), *std::ranges::max_element(cpu));
        }
        fs::remove_all(folder);
    }
    return 0;
}
