#pragma once

#include "clean/ui/CleanLandingView.h"
#include "optimize/ui/OptimizeLandingView.h"

#include <QStackedWidget>

namespace quarnvel {

// A feature page that shows its results view in one phase and its landing in every other.
template <typename Landing, auto resultsPhase> class LandingRoute : public QStackedWidget {
public:
    // Takes ownership of both views.
    LandingRoute(Landing *landing, QWidget *results, QWidget *parent = nullptr)
        : QStackedWidget(parent)
        , m_landing(landing)
        , m_results(results)
    {
        addWidget(m_landing);
        addWidget(m_results);
        setState(m_landing->state());
    }

    template <typename State> void setState(const State &state)
    {
        m_landing->setState(state);
        setCurrentWidget(state.phase == resultsPhase ? m_results : static_cast<QWidget *>(m_landing));
    }

    [[nodiscard]] Landing *landing() const { return m_landing; }
    [[nodiscard]] QWidget *results() const { return m_results; }

private:
    Landing *m_landing;
    QWidget *m_results;
};

// The Clean review list in the review phase.
using CleanRoute = LandingRoute<CleanLandingView, CleanLandingState::Phase::review>;
// The Optimize run's details in the details phase.
using OptimizeRoute = LandingRoute<OptimizeLandingView, OptimizeLandingState::Phase::details>;

} // namespace quarnvel
