#pragma once

#include "desktoptools/app/DesktopToolsOperations.h"
#include "foundation/qt/ControllerTask.h"

#include <QFuture>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <vector>

namespace quarnvel {

class PropertyListStore;

// Stay Awake, Wi-Fi Low Latency, the fan boost and the charge limit as the shell shows
// them, kept in step with the helper's receipts. Lives on the main thread; each operation
// runs off it, one at a time, and its confirmed state is taken back here. While a control
// is active a monitor pass runs every interval.
class DesktopToolsController final : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds monitorInterval {10'000};

    DesktopToolsController(
        DesktopToolsServices services, std::chrono::milliseconds interval = monitorInterval, QObject *parent = nullptr);
    // The installed helper through sudo, the session's keep-awake locks and this machine.
    // systemRoot ("" is "/") is where the helper, the kernel's files and systemd are looked
    // for; requests and the installer always name the system's own paths.
    [[nodiscard]] static std::unique_ptr<DesktopToolsController> production(
        std::shared_ptr<PropertyListStore> store, const std::string &systemRoot = {});

    [[nodiscard]] const DesktopToolsControllerState &state() const { return m_state; }
    [[nodiscard]] bool busy() const { return m_busy; }
    // The installation waits for the administrator prompt.
    [[nodiscard]] bool installing() const { return m_installing; }

    void refresh();
    void installHelper();
    // Ends the prompt of the installation.
    void cancelInstall();
    void requestHelperRemoval();
    void cancelHelperRemoval();
    void confirmHelperRemoval();
    void setKeepAwake(bool on, KeepAwakeMode mode);
    void setWiFiLowLatency(bool on);
    void setFan(DesktopFanMode mode, bool endAfterCooling);
    void setBattery(DesktopBatteryMode mode);
    void clearErrorMessage();
    void clearWifiNotice();

    // Stops the monitor, waits for the running operation, releases the locks and asks the
    // helper to put everything back; true when confirmed or when nothing needed it.
    [[nodiscard]] QFuture<bool> stopAndRestore();
    // One monitor pass now, unless an operation or a pass runs.
    void monitorOnce();

signals:
    void changed();

private:
    using Body = std::function<DesktopToolsResult<void>(DesktopToolsOperations &)>;
    using Step = std::function<void(DesktopToolsOperations &, std::stop_token)>;

    void run(Body body, bool stops = false);
    // Runs step on a worker over a copy of the state and takes the state back here.
    void launch(Step step, std::function<void()> finished);
    void whenIdle(std::function<void()> next);
    void finishWork();
    void startMonitorIfNeeded();
    void wake();
    void publish(DesktopToolsControllerState state);

    std::shared_ptr<const DesktopToolsServices> m_services;
    DesktopToolsControllerState m_state;
    bool m_busy = false;
    bool m_installing = false;
    std::stop_source m_installStop;
    bool m_stopping = false;
    bool m_monitoring = false;
    std::vector<std::function<void()>> m_waiters; // run once the operation or pass in progress ends
    QTimer m_monitor;
    // An operation, pass or restoration; a stop reaches only a monitor pass. Work left running
    // when the controller goes ends on its own, as the helper's receipts need.
    ControllerTask m_work {this};
};

} // namespace quarnvel
