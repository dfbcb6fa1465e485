/*
 * Builds update dependencies that answer from one State instead of doing real work, so controller
 * tests can script each outcome. The lambdas made by dependencies() own that State through a
 * shared pointer, so a test can still change answers, lift a hold or read the log after the
 * dependencies were moved into a controller. Each call is logged first; scans and executions then
 * wait while held, and after that the answer is looked up. With nothing set, the steps succeed.
 * One mutex guards the whole State.
 */
#pragma once

#include "apps/updates/install/AppsUpdatesDependencies.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quarnvel::test {

// An update row of an in-memory application.
inline AppsUpdateEntry updateEntry(const std::string &name, std::optional<std::string> bundleID = std::nullopt,
    std::int64_t size = 0, AppsUpdateCheckStatus status = AppsUpdateCheckStatus::available)
{
    AppsUpdateEntry entry;
    // The path serves as id and url alike, so two entries made with the same name share one slot
    // in the planFailures and executions tables.
    entry.id = "/Applications/" + name + ".app";
    entry.application.id = entry.id;
    entry.application.url = entry.id;
    entry.application.displayName = name;
    entry.application.bundleID = std::move(bundleID);
    entry.application.size.allocatedBytes = size;
    entry.status = status;
    entry.installedVersion = "1.0";
    entry.availableVersion = "2.0";
    entry.source = AppsUpdateSource {};
    return entry;
}

// Marks the result complete whatever it holds; an empty list means a finished check that found
// nothing, which is also the answer when no scan was queued.
inline AppsUpdateScanResult scanResult(std::vector<AppsUpdateEntry> entries)
{
    AppsUpdateScanResult result;
    result.entries = std::move(entries);
    result.isComplete = true;
    return result;
}

// Update work answered from tables; a held check waits until released or stopped. Every
// call is logged in order, so tests see what ran and when.
class AppsUpdatesFake {
public:
    AppsUpdatesFake() = default;

    struct State {
        std::mutex mutex;
        // The _any variant is needed because its wait accepts a stop token, which lets a stop
        // request wake a held call.
        std::condition_variable_any released;
        bool holdScans = false;
        bool holdExecutes = false;
        std::vector<std::string> calls;
        std::deque<AppsUpdateResult<AppsUpdateScanResult>> scans; // the last one repeats
        // The list refresh has neither an entry nor a token and looks under the fixed key "lists".
        std::map<std::string, AppsUpdateResult<AppsUpdateExecutionResult>> executions; // by entry id or token
        std::map<std::string, AppsUpdateFailure> planFailures; // by entry id
        std::optional<AppsUpdateFailure> inventoryFailure;
    };

    void answerScan(AppsUpdateResult<AppsUpdateScanResult> result)
    {
        std::lock_guard lock(m_state->mutex);
        m_state->scans.push_back(std::move(result));
    }
    // Sets both flags together, so hold(true, false) also lets held executions go. Each woken call
    // checks its own flag again.
    void hold(bool scans, bool executes)
    {
        std::lock_guard lock(m_state->mutex);
        m_state->holdScans = scans;
        m_state->holdExecutes = executes;
        m_state->released.notify_all();
    }
    void release() { hold(false, false); }
    // The change runs with the mutex held, so it must work on the State it is given and not call
    // back into the fake: the mutex isn't recursive.
    template <typename Change> void with(Change change)
    {
        std::lock_guard lock(m_state->mutex);
        change(*m_state);
    }
    [[nodiscard]] std::vector<std::string> calls() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->calls;
    }

    [[nodiscard]] AppsUpdatesDependencies dependencies() const
    {
        const auto state = m_state;
        // Waits while held; false when stopped meanwhile.
        const auto wait = [state](bool State::*held, std::stop_token stop, std::unique_lock<std::mutex> &lock) {
            // The mutex is given up while waiting, so a test can read the log or release the hold.
            // The result is the flag's last state, not whether a stop was requested: a stopped
            // call that isn't held goes on and answers normally.
            return state->released.wait(lock, stop, [&] { return !(state.get()->*held); });
        };
        AppsUpdatesDependencies dependencies;
        dependencies.inventory = [state](std::stop_token) -> AppsUpdateResult<AppsInventoryResult> {
            std::lock_guard lock(state->mutex);
            state->calls.push_back("inventory");
            if (state->inventoryFailure)
                return std::unexpected(*state->inventoryFailure);
            return AppsInventoryResult {};
        };
        dependencies.scan = [state, wait](const AppsInventoryResult &, const AppsUpdateProgressCallback &progress,
                                std::stop_token stop) -> AppsUpdateResult<AppsUpdateScanResult> {
            std::unique_lock lock(state->mutex);
            state->calls.push_back("scan");
            // Sent before the wait, so a held scan has already reported progress. The callback
            // runs under the mutex and must not call into the fake.
            progress({0, 1, "Viewer", AppsUpdateProgress::Phase::checkingApps});
            if (!wait(&State::holdScans, stop, lock))
                return std::unexpected(AppsError::cancelled());
            if (state->scans.empty())
                return scanResult({});
            // With answers A and B queued, scans return A, B, B and so on, because an answer is
            // dropped only when another follows it.
            auto result = state->scans.front();
            if (state->scans.size() > 1)
                state->scans.pop_front();
            return result;
        };
        dependencies.plan = [state](const AppsUpdateEntry &entry) -> AppsUpdateResult<AppsUpdatePlan> {
            std::lock_guard lock(state->mutex);
            state->calls.push_back("plan " + entry.application.displayName);
            if (const auto failure = state->planFailures.find(entry.id); failure != state->planFailures.end())
                return std::unexpected(failure->second);
            return AppsUpdatePlan {Uuid::random(), entry, "digest", Date {}};
        };
        const auto run = [state, wait](const std::string &key, const std::string &call,
                             std::stop_token stop) -> AppsUpdateResult<AppsUpdateExecutionResult> {
            std::unique_lock lock(state->mutex);
            state->calls.push_back(call);
            if (!wait(&State::holdExecutes, stop, lock))
                return std::unexpected(AppsError::cancelled());
            // A key without an entry counts as a successful update, so tests fill in only the
            // results that differ.
            if (const auto found = state->executions.find(key); found != state->executions.end())
                return found->second;
            return AppsUpdateExecutionResult {AppsUpdateExecutionStatus::updated, "Updated to 2.0."};
        };
        dependencies.execute = [run](const AppsUpdatePlan &plan, std::stop_token stop) {
            // The answer is found by id but the log shows the name: "execute Viewer" is answered
            // from the key "/Applications/Viewer.app".
            return run(plan.entry.id, "execute " + plan.entry.application.displayName, stop);
        };
        dependencies.formula = [run](const AppsFormulaUpdate &formula, std::stop_token stop) {
            return run(formula.token, "formula " + formula.token, stop);
        };
        dependencies.refreshLists = [run](std::stop_token stop) { return run("lists", "refresh lists", stop); };
        return dependencies;
    }

private:
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace quarnvel::test
