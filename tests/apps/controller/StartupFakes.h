/*
 * Provides startup dependencies that log their calls and answer from a State shared with the test.
 * The lambdas own the State jointly with the fake, so answers and holds can be changed while a
 * controller has the dependencies. Scan and execute can be held; the other steps answer at once.
 * The mutex guards the call log and the application counts, while the hold flags are atomic
 * because waiting steps poll them without it.
 */
#pragma once

#include "apps/controller/AppsStartupDependencies.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quarnvel::test {

// A startup item as the scan would list it.
inline AppsStartupItem startupItem(std::string name, AppsStartupGroup group = AppsStartupGroup::backgroundServices,
    AppsStartupStatus status = AppsStartupStatus::enabled, bool canToggle = true)
{
    AppsStartupItem item;
    item.id = "launchd:/agents/" + name + ".plist";
    item.url = "/agents/" + name + ".plist";
    // The name is moved only after id and url were built from it; the label then reads it back
    // from displayName.
    item.displayName = std::move(name);
    item.label = "com.example." + item.displayName;
    item.kind = AppsStartupKind::launchAgent;
    item.group = group;
    item.status = status;
    item.canToggle = canToggle;
    // Removal follows the toggle, so canToggle = false gives an item that can be neither switched
    // nor removed.
    item.canRemove = canToggle;
    return item;
}

// Engines that answer what a test sets and record each call. A held step waits until it
// is released or its task is stopped, and a stopped step answers as cancelled.
struct StartupFakes {
    struct State {
        std::mutex mutex;
        std::vector<std::string> calls;
        std::vector<std::size_t> scannedApplications;
        // The three results start as empty successes; a test stores an error in one to make that
        // step fail.
        AppsResult<AppsInventoryResult> inventory = AppsInventoryResult {};
        AppsResult<AppsStartupScanResult> scan = AppsStartupScanResult {};
        AppsResult<AppsStartupActionResult> execute = AppsStartupActionResult {};
        std::optional<AppsError> planError;
        OptimizePrivilegePreparation preparation {OptimizePrivilegePreparation::Outcome::ready, {}};
        std::atomic<bool> holdScan = false;
        std::atomic<bool> holdExecute = false;

        void record(std::string call)
        {
            std::lock_guard guard(mutex);
            calls.push_back(std::move(call));
        }
        // false: stopped while held.
        static bool wait(const std::atomic<bool> &hold, const std::stop_token &stop)
        {
            // Lifting a hold is a plain store with no notification, hence the polling every
            // millisecond. A stop takes precedence: the step counts as stopped even if it was
            // never held.
            while (hold && !stop.stop_requested())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return !stop.stop_requested();
        }
    };
    std::shared_ptr<State> state = std::make_shared<State>();

    [[nodiscard]] std::vector<std::string> calls() const
    {
        std::lock_guard guard(state->mutex);
        return state->calls;
    }
    // Replaces the whole answer, so a scan error set earlier is gone as well.
    void setItems(std::vector<AppsStartupItem> items, AppsStartupBackgroundAccess access = {}) const
    {
        AppsStartupScanResult result;
        result.items = std::move(items);
        result.backgroundAccess = access;
        state->scan = std::move(result);
    }

    [[nodiscard]] AppsStartupDependencies dependencies() const
    {
        AppsStartupDependencies dependencies;
        // The init-capture copies the shared pointer. Capturing this instead would tie the lambdas
        // to the lifetime of the fake.
        dependencies.inventory = [state = state](std::stop_token) {
            state->record("inventory");
            return state->inventory;
        };
        dependencies.scan
            = [state = state](const std::vector<AppsApplication> &applications, const AppsStartup::Progress &,
                  std::stop_token stop) -> AppsResult<AppsStartupScanResult> {
            state->record("scan");
            {
                // Noted before the wait, so a test can see how many applications a held scan was
                // given. record() has already let go of the mutex, so this doesn't lock it twice.
                std::lock_guard guard(state->mutex);
                state->scannedApplications.push_back(applications.size());
            }
            if (!State::wait(state->holdScan, stop))
                return std::unexpected(AppsError::cancelled());
            if (!state->scan)
                return state->scan;
            // Each successful scan gets a new id, so two scans with the same items can still be
            // told apart.
            AppsStartupScanResult fresh = *state->scan;
            fresh.id = Uuid::random();
            return fresh;
        };
        dependencies.plan
            = [state = state](const AppsStartupItem &item, AppsStartupAction action) -> AppsResult<AppsStartupPlan> {
            state->record("plan");
            if (state->planError)
                return std::unexpected(*state->planError);
            // Item and action travel in the plan, and execute takes them from there for its
            // receipt.
            return AppsStartupPlan {Uuid::random(), "fixture", item, action, {}};
        };
        dependencies.execute = [state = state](const AppsStartupPlan &plan, std::stop_token stop,
                                   const AppsTrashClaim &) -> AppsResult<AppsStartupActionResult> {
            state->record("execute");
            if (!State::wait(state->holdExecute, stop))
                return std::unexpected(AppsError::cancelled());
            // Works on a copy, leaving the stored answer untouched. Filling in the item and action
            // lets one prepared success serve any plan; an error is returned as it was set.
            auto receipt = state->execute;
            if (receipt) {
                receipt->itemID = plan.item.id;
                receipt->action = plan.action;
            }
            return receipt;
        };
        dependencies.authorize = [state = state](std::stop_token) {
            state->record("authorize");
            return state->preparation;
        };
        dependencies.revoke = [state = state] { state->record("revoke"); };
        return dependencies;
    }
};

} // namespace quarnvel::test
