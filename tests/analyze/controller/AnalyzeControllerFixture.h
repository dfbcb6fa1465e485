#pragma once

#include "analyze/controller/AnalyzeController.h"
#include "analyze/engine/AnalyzeError.h"
#include "foundation/qt/AppOperationCoordinator.h"

#include "../engine/AnalyzeFixture.h"
#include "support/TemporaryFolder.h"

#include <QTest>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

namespace quarnvel::test {

[[nodiscard]] inline bool waitUntil(const std::function<bool()> &ready)
{
    return QTest::qWaitFor(ready, 20'000);
}

// Scans the test controls. With an answer function every call returns at once; without
// one each call blocks until the test answers it, or ends cancelled when stop is requested.
template <typename Result> class FakeAnalyzeScans {
public:
    using Outcome = std::expected<Result, AnalyzeError>;
    using Answer = std::function<Outcome(const AnalyzeScanConfiguration &, const AnalyzeLocation &)>;

    struct Call {
        AnalyzeScanConfiguration configuration;
        AnalyzeLocation location;
        AnalyzeControllerDependencies::Progress progress;
        std::stop_token stop;
        std::optional<Outcome> answer;
    };

    FakeAnalyzeScans() = default;
    FakeAnalyzeScans(const FakeAnalyzeScans &) = delete;
    FakeAnalyzeScans &operator=(const FakeAnalyzeScans &) = delete;
    ~FakeAnalyzeScans() { cancelAll(); }

    void answerWith(Answer answer)
    {
        std::lock_guard guard(m_state->mutex);
        m_state->immediate = std::move(answer);
    }

    [[nodiscard]] AnalyzeControllerDependencies::Scan<Result> function() const
    {
        return [state = m_state](const AnalyzeScanConfiguration &configuration, const AnalyzeLocation &location,
                   const AnalyzeControllerDependencies::Progress &progress, std::stop_token stop) -> Outcome {
            std::unique_lock lock(state->mutex);
            const std::size_t index = state->calls.size();
            state->calls.push_back({configuration, location, progress, stop, std::nullopt});
            state->changed.notify_all();
            if (state->immediate)
                return state->immediate(configuration, location);
            state->changed.wait(lock, stop, [&] { return state->calls[index].answer.has_value(); });
            if (!state->calls[index].answer)
                return std::unexpected(AnalyzeError::cancelled());
            return *state->calls[index].answer;
        };
    }

    [[nodiscard]] std::size_t count() const
    {
        std::lock_guard guard(m_state->mutex);
        return m_state->calls.size();
    }
    [[nodiscard]] Call call(std::size_t index) const
    {
        std::lock_guard guard(m_state->mutex);
        return m_state->calls.at(index);
    }
    void answer(std::size_t index, Outcome outcome)
    {
        std::lock_guard guard(m_state->mutex);
        m_state->calls.at(index).answer = std::move(outcome);
        m_state->changed.notify_all();
    }
    void report(std::size_t index, const AnalyzeScanProgress &progress) const { call(index).progress(progress); }
    void cancelAll()
    {
        std::lock_guard guard(m_state->mutex);
        for (Call &call : m_state->calls) {
            if (!call.answer)
                call.answer = Outcome(std::unexpected(AnalyzeError::cancelled()));
        }
        m_state->changed.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable_any changed;
        std::vector<Call> calls;
        Answer immediate;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// An entry at path of bytes, measured and fingerprinted.
AnalyzeEntry measuredEntry(const std::string &path, std::int64_t bytes);
// A folder result of entries (by name below the location's folder, or "/w" for the whole disk).
AnalyzeScanResult folderResult(const AnalyzeLocation &location, std::size_t entries, bool limitReached = false);

// A controller over a fixture configuration with fake scans, a fake clock and a real
// coordinator.
class AnalyzeControllerFixture {
public:
    AnalyzeControllerFixture();
    ~AnalyzeControllerFixture();

    AnalyzeController &make(std::optional<AnalyzeResultCache> cache = std::nullopt);
    [[nodiscard]] AnalyzeController &controller() { return *m_controller; }
    void destroyController() { m_controller.reset(); }

    [[nodiscard]] AnalyzeLocation folder(const std::string &name) const;
    // The scan has ended and its admission is back.
    [[nodiscard]] bool settled();
    // Navigates and answers the scan with result (when one is asked for).
    [[nodiscard]] bool visit(const AnalyzeLocation &location, const std::function<AnalyzeScanResult()> &result);

    AnalyzeFixture fixture;
    AnalyzeScanLimits limits; // the configuration's budget
    FakeClock clock;
    AppOperationCoordinator operations;
    FakeAnalyzeScans<AnalyzeScanResult> scans;
    FakeAnalyzeScans<AnalyzeLargestFilesResult> biggest;
    std::vector<FileUrl> revealed;
    TemporaryFolder support; // the recovery journal and the activity history
    AnalyzeControllerDependencies dependencies;

private:
    std::unique_ptr<AnalyzeController> m_controller;
};

} // namespace quarnvel::test
