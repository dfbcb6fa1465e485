/*
 * Carries each desktop tools request from the main thread to a worker and back. run() turns
 * requests away by its flags, whenIdle() holds an accepted one until the work in flight ends, and
 * launch() runs it over a snapshot of m_state. On completion the new state is published, the flags
 * are cleared, changed() is emitted and finishWork() starts the next waiter. A single-shot timer
 * drives the monitor passes through the same launch(), so passes and operations do not overlap.
 */
#include "desktoptools/controller/DesktopToolsController.h"

#include "desktoptools/helper/DesktopAWDLInterface.h"
#include "desktoptools/helper/DesktopToolsHelperRemoval.h"
#include "desktoptools/helper/DesktopToolsLayout.h"
#include "foundation/ChildProcessRunner.h"
#include "foundation/CommandAllowList.h"
#include "foundation/SystemTools.h"
#include <QPromise>

#include <unistd.h>

namespace quarnvel {

DesktopToolsController::DesktopToolsController(
    DesktopToolsServices services, std::chrono::milliseconds interval, QObject *parent)
    : QObject(parent)
    , m_services(std::make_shared<const DesktopToolsServices>(std::move(services)))
{
    // Single shot, so the interval counts from the end of one pass to the start of the next, and a
    // slow pass cannot pile up timeouts.
    m_monitor.setSingleShot(true);
    m_monitor.setInterval(interval);
    connect(&m_monitor, &QTimer::timeout, this, &DesktopToolsController::wake);
}

std::unique_ptr<DesktopToolsController> DesktopToolsController::production(
    std::shared_ptr<PropertyListStore> store, const std::string &systemRoot)
{
    DesktopToolsHelperClient::registerRule(*CommandAllowList::shared());
    auto runner = std::make_shared<ChildProcessRunner>(ChildProcessRunner::production());
    DesktopToolsLayout machine = DesktopToolsLayout::production();
    // The prefix has to be in place before the inspector and the systemFacts lambda take the path,
    // since both look under it.
    machine.sysfsRoot = systemRoot + machine.sysfsRoot;
    return std::make_unique<DesktopToolsController>(DesktopToolsServices {
        .helper = std::make_shared<DesktopToolsHelperClient>(
            DesktopToolsHelperClient::production(std::move(runner), std::move(store), systemRoot)),
        .power = DesktopToolsPowerAssertions::production(),
        .inspector = std::make_shared<DesktopToolsHardwareInspector>(DesktopToolsHardwareInspector::forLayout(machine)),
        .accessArtifactsAbsent =
            [] {
                return DesktopToolsHelperRemoval::accessArtifactsAbsent(DesktopToolsRemovalConfiguration::production());
            },
        .systemFacts =
            [systemRoot, sysfs = machine.sysfsRoot] {
                // Filled by position, so the order must follow the struct: service manager,
                // wireless, iw. The lambda holds its own copies of the paths because it is called
                // long after production() has returned.
                return DesktopToolsSystemFacts {
                    DesktopToolsLayout::serviceManagerRuns(
                        systemRoot + std::string(DesktopToolsLayout::serviceManagerMarker)),
                    DesktopAWDLInterface::wirelessInterfaceIn(sysfs).has_value(),
                    ::access((systemRoot + std::string(*systemTool("/usr/sbin/iw"))).c_str(), X_OK) == 0,
                };
            },
    });
}

// A snapshot can be older than the user's latest click: if a pass starts with helperRemovalPending
// false and the user then asks for removal, taking the pass's state whole would close the
// confirmation.
void DesktopToolsController::publish(DesktopToolsControllerState state)
{
    // The confirmation the user is looking at is the shell's, not the finished work's.
    state.helperRemovalPending = m_state.helperRemovalPending;
    m_state = std::move(state);
}

// The snapshot is copied when the work starts, not when it was requested, so a queued operation
// builds on what the previous one published. The worker shares ownership of the services because
// DesktopToolsOperations keeps only a reference to them and may outlive the controller.
void DesktopToolsController::launch(Step step, std::function<void()> finished)
{
    m_work.start({.outlivesOwner = true},
        [services = m_services, snapshot = m_state, step = std::move(step)](std::stop_token stop) {
            DesktopToolsOperations operations(*services, snapshot);
            step(operations, stop);
            return operations.state();
        },
        [this, finished = std::move(finished)](DesktopToolsControllerState state) {
            publish(std::move(state));
            // Runs before changed(), so that listeners asking busy() or installing() already see
            // the flags cleared. Waiters start last, after the listeners have seen this result.
            finished();
            emit changed();
            finishWork();
        });
}

void DesktopToolsController::whenIdle(std::function<void()> next)
{
    if (m_work.inFlight())
        m_waiters.push_back(std::move(next));
    else
        next();
}

// Starts waiters in order of arrival until one of them launches work. If setFan() and then
// stopAndRestore() queued behind a pass, the pass's end launches the fan change, and the end of
// that launches the restoration. Each waiter is taken out of the list before it is called, as it
// may itself lead to a change of the list.
void DesktopToolsController::finishWork()
{
    while (!m_work.inFlight() && !m_waiters.empty()) {
        auto next = std::move(m_waiters.front());
        m_waiters.erase(m_waiters.begin());
        next();
    }
}

// A request that arrives while another is pending is dropped, not queued. m_busy is set before the
// wait for idle, so no more than one operation can stand behind a monitor pass. With stops set,
// the monitor is halted and a pass in flight is asked to end early.
void DesktopToolsController::run(Body body, bool stops)
{
    if (m_busy || m_stopping || m_state.helperRemovalPending)
        return;
    m_busy = true;
    m_state.errorMessage.reset();
    if (stops) {
        m_stopping = true;
        m_monitor.stop();
        m_work.requestStop();
    }
    emit changed();
    whenIdle([this, body = std::move(body), stops] {
        // The task's stop token is left unused: an operation that has begun runs to its end. The
        // installation watches a token of its own instead.
        launch(
            [body](DesktopToolsOperations &operations, std::stop_token) {
                if (auto done = body(operations); !done)
                    operations.report(done.error());
            },
            [this, stops] {
                m_busy = false;
                m_installing = false;
                if (stops)
                    m_stopping = false;
                // Must follow the clearing of m_stopping, which would otherwise keep the monitor
                // off.
                startMonitorIfNeeded();
            });
    });
}

void DesktopToolsController::refresh()
{
    run([](DesktopToolsOperations &operations) { return operations.refresh(); });
}

void DesktopToolsController::installHelper()
{
    // The same test as in run(), needed earlier here: a refused call would otherwise replace
    // m_installStop, and cancelInstall() could no longer reach the prompt in progress.
    if (m_busy || m_stopping || m_state.helperRemovalPending)
        return;
    // A stop source stays stopped once asked, so each installation gets a new one; with the old
    // one, an attempt after a cancelled attempt would end at once.
    m_installStop = {};
    m_installing = true;
    run([stop = m_installStop.get_token()](
            DesktopToolsOperations &operations) { return operations.installHelper(stop); });
}

void DesktopToolsController::cancelInstall()
{
    m_installStop.request_stop();
}

void DesktopToolsController::requestHelperRemoval()
{
    if (m_busy || m_stopping || !m_state.helperInstalled)
        return;
    // Starts no work. While this is set, run() refuses operations until the user confirms or
    // cancels.
    m_state.helperRemovalPending = true;
    emit changed();
}

void DesktopToolsController::cancelHelperRemoval()
{
    m_state.helperRemovalPending = false;
    emit changed();
}

void DesktopToolsController::confirmHelperRemoval()
{
    if (!m_state.helperRemovalPending || m_busy || m_stopping)
        return;
    // Cleared first, because run() would refuse the removal itself while the confirmation is open.
    m_state.helperRemovalPending = false;
    run([](DesktopToolsOperations &operations) { return operations.removeHelper(); }, true);
}

void DesktopToolsController::setKeepAwake(bool on, KeepAwakeMode mode)
{
    run([on, mode](DesktopToolsOperations &operations) { return operations.setKeepAwake(on, mode); });
}

void DesktopToolsController::setWiFiLowLatency(bool on)
{
    // Tested before the notice is cleared, so a refused call leaves the notice on show.
    if (m_busy || m_stopping || m_state.helperRemovalPending)
        return;
    m_state.wifiNotice.reset();
    run([on](DesktopToolsOperations &operations) { return operations.setWiFiLowLatency(on); });
}

void DesktopToolsController::setFan(DesktopFanMode mode, bool endAfterCooling)
{
    run([mode, endAfterCooling](
            DesktopToolsOperations &operations) { return operations.setFan(mode, endAfterCooling); });
}

void DesktopToolsController::setBattery(DesktopBatteryMode mode)
{
    run([mode](DesktopToolsOperations &operations) { return operations.setBattery(mode); });
}

void DesktopToolsController::clearErrorMessage()
{
    if (!m_state.errorMessage)
        return;
    m_state.errorMessage.reset();
    emit changed();
}

void DesktopToolsController::clearWifiNotice()
{
    if (!m_state.wifiNotice)
        return;
    m_state.wifiNotice.reset();
    emit changed();
}

// An active timer is left alone: starting it again would restart its interval, and frequent
// operations could keep putting the pass off. A pass in flight starts the timer itself when it
// ends.
void DesktopToolsController::startMonitorIfNeeded()
{
    if (m_stopping || m_monitor.isActive() || m_monitoring || !m_state.needsMonitoring())
        return;
    m_monitor.start();
}

void DesktopToolsController::wake()
{
    if (m_stopping || !m_state.needsMonitoring())
        return; // idle until the next operation starts it again
    if (m_busy || m_work.inFlight()) {
        m_monitor.start(); // an operation runs: this wake-up does nothing
        return;
    }
    monitorOnce();
}

void DesktopToolsController::monitorOnce()
{
    if (m_busy || m_monitoring || m_work.inFlight())
        return;
    m_monitoring = true;
    launch([](DesktopToolsOperations &operations, std::stop_token stop) { operations.monitorOnce(stop); },
        [this] {
            m_monitoring = false;
            // Started without asking whether a control is still active; wake() asks that when the
            // timer fires and lets the monitor rest if none is.
            if (!m_stopping)
                m_monitor.start();
        });
}

// Sets m_stopping at once so that run() takes nothing new, and ends an open installation prompt so
// that the wait for idle is not held up by it. The future finishes only after the restored state
// has been published.
QFuture<bool> DesktopToolsController::stopAndRestore()
{
    // Shared because QPromise can only be moved, while the std::function callbacks holding it must
    // be copyable.
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    m_state.helperRemovalPending = false;
    m_stopping = true;
    m_monitor.stop();
    m_work.requestStop();
    m_installStop.request_stop();
    emit changed();
    whenIdle([this, promise] {
        // Written by the worker and read on the main thread only after the step has ended.
        auto confirmed = std::make_shared<bool>(false);
        launch([confirmed](DesktopToolsOperations &operations,
                   std::stop_token) { *confirmed = operations.stopAndRestore(); },
            [this, promise, confirmed] {
                m_stopping = false;
                promise->addResult(*confirmed);
                promise->finish();
            });
    });
    return promise->future();
}

} // namespace quarnvel
