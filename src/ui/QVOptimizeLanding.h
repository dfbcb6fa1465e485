/*
 * A widget that keeps one state and one set of actions, next to pointers to the landing, the
 * detail label and the buttons it works on. Title and footer text are static functions of a state,
 * so they can be had without building the widget.
 */
#pragma once

#include "ui/OptimizeLandingState.h"

#include <QWidget>

namespace quarnvel {

class QVElidedLabel;
class QVLanding;
class QVLandingActions;

// The start screen of the Optimize page, shown in every phase but details.
class QVOptimizeLanding : public QWidget {
    Q_OBJECT
public:
    [[nodiscard]] static QString title(const OptimizeLandingState &state);
    [[nodiscard]] static QString footer(const OptimizeLandingState &state);

    explicit QVOptimizeLanding(OptimizeLandingActions actions, QWidget *parent = nullptr);

    void setState(const OptimizeLandingState &state);
    void setReduceMotion(bool reduceMotion);
    // Refers to the member itself, so a later setState may change what the caller sees.
    [[nodiscard]] const OptimizeLandingState &state() const { return m_state; }
    [[nodiscard]] QVLanding *landing() const { return m_landing; }
    [[nodiscard]] QVElidedLabel *detail() const { return m_detail; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void showDetail();
    void showActions();
    void primaryClicked();
    void secondaryClicked();

    OptimizeLandingActions m_actions;
    OptimizeLandingState m_state;
    QVLanding *m_landing;
    QVElidedLabel *m_detail;
    QVLandingActions *m_buttons;
};

} // namespace quarnvel
