#pragma once

#include "clean/controller/CleanController.h"
#include "foundation/qt/AppOperationCoordinator.h"
#include "platform/PropertyListStore.h"
#include "support/TemporaryFolder.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

namespace quarnvel::test {

// An engine call the test controls: each call blocks until the test answers it. One that
// honours cancellation ends as cancelled on a stop request; one that ignores it runs on
// until answered. Reports go through the call's own callback, from the test's thread.
template <typename Result, typename Report> class FakeEngineCalls {
public:
    using Outcome = CleanPipelineResult<Result>;
    using Reporter = std::function<void(const Report &)>;
    enum class Cancellation { honoured, ignored };

    FakeEngineCalls() = default;
    FakeEngineCalls(const FakeEngineCalls &) = delete;
    FakeEngineCalls &operator=(const FakeEngineCalls &) = delete;
    ~FakeEngineCalls() { releaseAll(); }

    void setCancellation(Cancellation cancellation)
    {
        std::lock_guard guard(m_state->mutex);
        m_state->cancellation = cancellation;
    }

    // The engine side; blocks the calling worker thread.
    [[nodiscard]] std::function<Outcome(const Reporter &, std::stop_token)> function() const
    {
        return [state = m_state](const Reporter &report, std::stop_token stop) {
            std::unique_lock lock(state->mutex);
            const std::size_t index = state->calls.size();
            state->calls.push_back({report, stop, std::nullopt});
            state->changed.notify_all();
            if (state->cancellation == Cancellation::honoured) {
                state->changed.wait(lock, stop, [&] { return state->calls[index].answer.has_value(); });
                if (!state->calls[index].answer)
                    return Outcome(std::unexpected(CleanEngineError::cancelled()));
            } else {
                state->changed.wait(lock, [&] { return state->calls[index].answer.has_value(); });
            }
            return *state->calls[index].answer;
        };
    }

    [[nodiscard]] std::size_t count() const
    {
        std::lock_guard guard(m_state->mutex);
        return m_state->calls.size();
    }
    [[nodiscard]] bool stopRequested(std::size_t index) const
    {
        std::lock_guard guard(m_state->mutex);
        return m_state->calls.at(index).stop.stop_requested();
    }
    void answer(std::size_t index, Outcome outcome)
    {
        std::lock_guard guard(m_state->mutex);
        m_state->calls.at(index).answer = std::move(outcome);
        m_state->changed.notify_all();
    }
    void report(std::size_t index, const Report &value)
    {
        Reporter reporter;
        {
            std::lock_guard guard(m_state->mutex);
            reporter = m_state->calls.at(index).report;
        }
        reporter(value);
    }
    // Ends every call still waiting, as cancelled.
    void releaseAll()
    {
        std::lock_guard guard(m_state->mutex);
        for (Call &call : m_state->calls) {
            if (!call.answer)
                call.answer = Outcome(std::unexpected(CleanEngineError::cancelled()));
        }
        m_state->changed.notify_all();
    }

private:
    struct Call {
        Reporter report;
        std::stop_token stop;
        std::optional<Outcome> answer;
    };
    struct State {
        std::mutex mutex;
        std::condition_variable_any changed;
        std::vector<Call> calls;
        Cancellation cancellation = Cancellation::honoured;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

using FakeScans = FakeEngineCalls<CleanScanResult, CleanScanProgress>;
using FakeRemovals = FakeEngineCalls<CleanRemovalResult, CleanRemovalItemResult>;

// Drives the event loop until ready() holds, for at most a generous while.
[[nodiscard]] bool waitUntil(const std::function<bool()> &ready);

// The supplemental scan's environment of a fixture home: this account and the system clock,
// every application installed and none running.
[[nodiscard]] CleanSupplementalEnvironment everythingInstalled(std::vector<std::string> projectSearchRoots);

// A Clean item of the fixture home; the identifier follows the engine's form.
[[nodiscard]] CleanItem cleanItem(const std::string &url, std::int64_t bytes,
    CleanCategory category = CleanCategory::appCachesAndLogs, CleanSafety safety = CleanSafety::recommended);

// A controller over a temporary home with fake engines, a fake process table and a real
// coordinator, operation journal and preferences file.
class CleanControllerFixture {
public:
    CleanControllerFixture();
    ~CleanControllerFixture();

    // Builds the controller; dependencies may be adjusted before.
    CleanController &make();
    [[nodiscard]] CleanController &controller() { return *m_controller; }
    void destroyController() { m_controller.reset(); }

    // A scan answered with result, then the controller in review or summary.
    [[nodiscard]] bool scanTo(CleanScanResult result);
    [[nodiscard]] CleanScanResult result(std::vector<CleanItem> items) const;
    // A scan of items, then their plan waiting for confirmation.
    [[nodiscard]] bool reviewPlan(std::vector<CleanItem> items);
    // Exclusive admissions of kind so far: (granted, given back).
    [[nodiscard]] std::pair<int, int> admissions(AppOperationKind kind) const;
    // The background work has ended and its last steps have run.
    void settle();

    TemporaryFolder root;
    HomeLayout layout;
    std::shared_ptr<PropertyListStore> store;
    AppOperationCoordinator operations;
    FakeScans scans;
    FakeRemovals removals;
    CleanController::RunningNames running;
    int snapshots = 0;
    std::atomic<int> revocations = 0;
    std::vector<std::string> openedURLs;
    std::vector<CleanScanConfiguration> planConfigurations;
    // What each scan and removal was given; written by their worker threads.
    std::mutex scanMutex;
    std::vector<CleanScanConfiguration> scanConfigurations;
    std::mutex removalMutex;
    std::vector<std::pair<CleanScanConfiguration, CleanRemovalPlan>> removalCalls;
    std::optional<CleanEngineError> planError;
    std::optional<Uuid> planScanID; // a plan that names another scan
    std::vector<CleanControllerDependencies::FolderChoice> folderChoices;
    std::function<OptimizePrivilegePreparation(std::stop_token)> prepare;
    CleanControllerDependencies dependencies;

private:
    std::map<AppOperationKind, std::pair<int, int>> m_admissions;
    std::optional<AppOperationKind> m_exclusive;
    std::unique_ptr<CleanController> m_controller;
};

} // namespace quarnvel::test
