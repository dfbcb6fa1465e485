#pragma once

#include "foundation/Uuid.h"
#include "foundation/qt/BackgroundWork.h"
#include "foundation/qt/ContinueOn.h"

#include <QFuture>
#include <QObject>
#include <QPromise>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>

namespace quarnvel {

class AppOperationCoordinator;

// An admission the task hands back to its coordinator once it has landed, even after the
// owner is gone; the landing then runs in the coordinator's context.
struct TaskLease {
    enum class Return { afterLanding, beforeLanding };

    AppOperationCoordinator *operations = nullptr;
    Uuid id;
    Return order = Return::afterLanding;
    // Runs once the admission is back, while the task lives, whether the result landed or not:
    // what needs the coordinator free again.
    std::function<void()> returned = nullptr;
};

// A dropped result needs nothing more by default.
struct IgnoreResult {
    template <typename T> void operator()(T &&) const {}
};

struct TaskOptions {
    TaskPriority priority = TaskPriority::userInitiated;
    std::optional<TaskLease> lease = std::nullopt;
    // The work goes on when the owner is destroyed (a removal that must finish its records).
    bool outlivesOwner = false;
};

// The one background task a main-thread controller runs at a time. Each start is a new
// generation of one or more steps; a step's result lands on the main thread, through
// continueOn, only while that generation is current and the task lives. Anything else (an
// abandoned or superseded run, a gone owner) is handed to dropped instead, so nothing late
// reaches the controller's state, and the run ends there.
class ControllerTask {
public:
    explicit ControllerTask(QObject *owner);
    ~ControllerTask();
    ControllerTask(const ControllerTask &) = delete;
    ControllerTask &operator=(const ControllerTask &) = delete;

    [[nodiscard]] bool running() const { return m_run.has_value(); }
    // The work is off the main thread: started and not yet landing.
    [[nodiscard]] bool inFlight() const { return m_run && !m_run->landing; }
    [[nodiscard]] bool stopRequested() const { return m_run && m_run->stop.stop_requested(); }
    // Ends once the last run's last step has landed and its admission is back; ready when
    // nothing ever ran.
    [[nodiscard]] QFuture<void> done() const { return m_done; }

    // Stops the work after the item in hand; its result still lands.
    void requestStop();
    // Stops the work and drops its result: the task is idle at once.
    void abandon();
    // Stops the work after the item in hand; ends once its last step has run, at once when
    // nothing runs.
    [[nodiscard]] QFuture<void> stopAndWait();

    // Runs work(stop) off the main thread unless a task runs (false, and nothing starts).
    // landed(result) runs on the main thread while this generation is current and may start
    // the next run or proceed with this one; the task is idle once it returns, unless it did.
    template <typename Work, typename Landed, typename Dropped = IgnoreResult>
    bool start(TaskOptions options, Work work, Landed landed, Dropped dropped = {})
    {
        if (m_run && !m_run->landing)
            return false;
        ++m_generation;
        auto run = std::make_shared<Chain>(std::move(options.lease));
        run->done.start();
        m_done = run->done.future();
        m_run = Run {std::stop_source(), options.outlivesOwner, false, std::move(run)};
        step(options.priority, std::move(work), std::move(landed), std::move(dropped));
        return true;
    }

    // From a landing of the running generation: its next step, under the same stop and
    // admission. The run ends when a step lands without proceeding.
    template <typename Work, typename Landed, typename Dropped = IgnoreResult>
    void proceed(TaskPriority priority, Work work, Landed landed, Dropped dropped = {})
    {
        m_run->landing = false;
        step(priority, std::move(work), std::move(landed), std::move(dropped));
    }

private:
    // What the steps of one run share, also after the task is gone.
    struct Chain {
        explicit Chain(std::optional<TaskLease> held)
            : lease(std::move(held))
            , returned(lease ? lease->returned : nullptr)
        {
        }
        std::optional<TaskLease> lease; // until it goes back
        std::function<void()> returned;
        int steps = 0; // in flight
        QPromise<void> done;
    };
    struct Run {
        std::stop_source stop;
        bool outlivesOwner = false;
        bool landing = false; // its result is being applied: the next run may start
        std::shared_ptr<Chain> chain;
    };

    template <typename Work, typename Landed, typename Dropped>
    void step(TaskPriority priority, Work work, Landed landed, Dropped dropped)
    {
        const std::shared_ptr<Chain> &chain = m_run->chain;
        ++chain->steps;
        auto future = backgroundWork(priority, m_run->stop.get_token(), std::move(work));
        (void)continueOn(contextOf(*chain), std::move(future),
            [self = std::weak_ptr(m_self), generation = m_generation, chain, landed = std::move(landed),
                dropped = std::move(dropped)](auto result) mutable {
                if (chain->lease && chain->lease->order == TaskLease::Return::beforeLanding)
                    returnLease(*chain);
                if (ControllerTask *task = current(self, generation)) {
                    task->m_run->landing = true;
                    landed(std::move(result));
                    if (current(self, generation) && chain->steps == 1)
                        task->m_run.reset();
                } else {
                    dropped(std::move(result));
                }
                if (--chain->steps == 0)
                    end(self, *chain);
            });
    }

    // Where the step lands: the coordinator of its admission, else the owner.
    [[nodiscard]] QObject *contextOf(const Chain &chain) const;
    static void returnLease(Chain &chain);
    static void end(const std::weak_ptr<ControllerTask *> &self, Chain &chain);
    [[nodiscard]] static bool alive(const std::weak_ptr<ControllerTask *> &self);
    [[nodiscard]] static ControllerTask *current(const std::weak_ptr<ControllerTask *> &self, std::uint64_t generation);

    QObject *m_owner;
    std::uint64_t m_generation = 0;
    std::optional<Run> m_run;
    QFuture<void> m_done;
    // Cleared when the task is destroyed, so a landing that outlives it drops its result.
    std::shared_ptr<ControllerTask *> m_self;
};

} // namespace quarnvel
