#pragma once

#include "optimize/ui/OptimizeLandingState.h"
#include "ui/QVFeatureLanding.h"

#include <chrono>
#include <functional>

class QLabel;
class QTimer;

namespace quarnvel {

class OptimizeTaskList;
class QVElidedLabel;
class QVWrappedLabel;

// The start screen of the Optimize page, shown in every phase but details.
class OptimizeLandingView : public QVFeatureLanding {
    Q_OBJECT
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    [[nodiscard]] static QString title(const OptimizeLandingState &state);
    [[nodiscard]] static QString footer(const OptimizeLandingState &state);

    explicit OptimizeLandingView(
        OptimizeLandingActions actions, QWidget *parent = nullptr, Clock clock = std::chrono::steady_clock::now);

    void setState(const OptimizeLandingState &state);
    [[nodiscard]] const OptimizeLandingState &state() const { return m_state; }

private:
    void showPhaseDetail();
    void showActions();
    // Since when the task that can take minutes runs, while one does.
    void followSlowTask(const OptimizeLandingState &previous);
    void showElapsed();

    OptimizeLandingActions m_actions;
    Clock m_clock;
    OptimizeLandingState m_state;
    QWidget *m_idleDetail;
    OptimizeTaskList *m_tasks;
    QWidget *m_runningDetail;
    QVElidedLabel *m_step;
    QLabel *m_elapsed;
    QTimer *m_tick;
    std::chrono::steady_clock::time_point m_slowSince {};
    QVWrappedLabel *m_summary;
};

} // namespace quarnvel
