#pragma once

#include "optimize/ui/OptimizeLandingState.h"
#include "ui/QVFeatureLanding.h"

namespace quarnvel {

class QVWrappedLabel;

// The start screen of the Optimize page, shown in every phase but details.
class OptimizeLandingView : public QVFeatureLanding {
    Q_OBJECT
public:
    [[nodiscard]] static QString title(const OptimizeLandingState &state);
    [[nodiscard]] static QString footer(const OptimizeLandingState &state);

    explicit OptimizeLandingView(OptimizeLandingActions actions, QWidget *parent = nullptr);

    void setState(const OptimizeLandingState &state);
    [[nodiscard]] const OptimizeLandingState &state() const { return m_state; }

private:
    void showPhaseDetail();
    void showActions();

    OptimizeLandingActions m_actions;
    OptimizeLandingState m_state;
    QWidget *m_idleDetail;
    QVWrappedLabel *m_summary;
};

} // namespace quarnvel
