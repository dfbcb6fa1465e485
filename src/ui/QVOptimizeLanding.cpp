/*
 * Maps one state value onto a landing: title, footer, motion, detail line and buttons. setState
 * stores the state and then redraws every part from it, and the click handlers read the same
 * stored state to decide which callback to run. The states fall into three groups throughout:
 * idle, busy, and the rest, which show a finished run's summary.
 */
#include "ui/QVOptimizeLanding.h"

#include "ui/QVElidedLabel.h"
#include "ui/QVLanding.h"
#include "ui/QVLandingActions.h"
#include "ui/QVPrimaryButton.h"
#include "ui/QVSecondaryButton.h"
#include "ui/QVStyle.h"

namespace quarnvel {

using Phase = OptimizeLandingState::Phase;

QString QVOptimizeLanding::title(const OptimizeLandingState &state)
{
    return state.phase == Phase::idle ? tr("Speed up your Mac") : state.headline;
}

QString QVOptimizeLanding::footer(const OptimizeLandingState &state)
{
    return state.isBusy() ? tr("You can keep working while maintenance runs.")
                          : tr("Some tasks ask for your Mac password.");
}

QVOptimizeLanding::QVOptimizeLanding(OptimizeLandingActions actions, QWidget *parent)
    : QWidget(parent), m_actions(std::move(actions)), m_landing(new QVLanding(QVPlanet::Style::optimize, this)),
      m_detail(new QVElidedLabel), m_buttons(new QVLandingActions)
{
    m_detail->setObjectName("qv-optimize-detail");
    // Both widgets are made without a parent; the landing takes them over here.
    m_landing->setDetail(m_detail);
    m_landing->setAction(m_buttons);
    // Connecting once is enough, since the same two buttons serve every phase and a click gets its
    // meaning from m_state.
    connect(m_buttons->primary(), &QAbstractButton::clicked, this, &QVOptimizeLanding::primaryClicked);
    connect(m_buttons->secondary(), &QAbstractButton::clicked, this, &QVOptimizeLanding::secondaryClicked);
    // Fills the landing from the default state, so it is complete before the owner sends one.
    setState(m_state);
}

void QVOptimizeLanding::setReduceMotion(bool reduceMotion)
{
    m_landing->setReduceMotion(reduceMotion);
    m_buttons->setReduceMotion(reduceMotion);
}

void QVOptimizeLanding::setState(const OptimizeLandingState &state)
{
    m_state = state;
    m_landing->setTitle(title(m_state));
    m_landing->setFooter(footer(m_state));
    m_landing->setWorking(m_state.isBusy());
    showDetail();
    showActions();
    // Comes last because the detail and the buttons have just changed their size hints, from which
    // the landing computes its geometry.
    m_landing->relayout();
}

// Resizing the landing makes it lay out its own content in turn.
void QVOptimizeLanding::resizeEvent(QResizeEvent *) { m_landing->setGeometry(rect()); }

void QVOptimizeLanding::showDetail()
{
    if (m_state.phase == Phase::idle) {
        m_detail->setFont(QVStyle::systemFont(14));
        m_detail->setColour(QVStyle::text());
        m_detail->setMaximumTextWidth(QWIDGETSIZE_MAX);
        m_detail->setText(tr("Refresh stuck services and run routine maintenance."));
    } else if (m_state.isBusy()) {
        m_detail->setFont(QVStyle::systemFont(14));
        m_detail->setColour(QVStyle::text());
        // Cutting in the middle keeps both the start and the end of a long running detail
        // readable, within 460 points.
        m_detail->setElideMode(Qt::ElideMiddle);
        m_detail->setMaximumTextWidth(460);
        m_detail->setText(m_state.runningDetail);
    } else {
        m_detail->setFont(QVStyle::systemFont(13));
        m_detail->setColour(QVStyle::secondaryText());
        m_detail->setElideMode(Qt::ElideRight);
        m_detail->setMaximumTextWidth(QWIDGETSIZE_MAX);
        m_detail->setText(m_state.summary);
    }
}

void QVOptimizeLanding::showActions()
{
    using Button = QVLandingActions::Button;
    if (m_state.phase == Phase::idle) {
        m_buttons->setButtons(Button {tr("Optimize"), QStringLiteral("qv-optimize-start")}, {});
    } else if (m_state.isBusy()) {
        // While stopping, the button stays in place but disabled, so a second click cannot call
        // stop again.
        const bool stopping = m_state.phase == Phase::stopping;
        m_buttons->setButtons(
            {}, Button {stopping ? tr("Stopping\u2026") : tr("Stop"), QStringLiteral("qv-optimize-stop"), !stopping});
    } else {
        // The label depends on hasNativeFailure, and primaryClicked tests the same flag first:
        // "Try again" has to start a run, "View details" has to open the details. Change both
        // together.
        m_buttons->setButtons(Button {m_state.hasNativeFailure ? tr("Try again") : tr("View details"),
                                      QStringLiteral("qv-optimize-summary-details")},
                              Button {tr("Done"), QStringLiteral("qv-optimize-rest")});
    }
}

void QVOptimizeLanding::primaryClicked()
{
    if (m_state.phase == Phase::idle) {
        m_actions.start();
    } else if (!m_state.isBusy()) {
        // A failure wins over a result: with both flags set the click starts a new run. The
        // details open only when there is a result to show.
        if (m_state.hasNativeFailure)
            m_actions.start();
        else if (m_state.hasResult)
            m_actions.showDetails();
    }
}

void QVOptimizeLanding::secondaryClicked()
{
    // The secondary button is Stop while busy and Done after a run; in idle it is hidden and has
    // no action.
    if (m_state.isBusy())
        m_actions.stop();
    else if (m_state.phase != Phase::idle)
        m_actions.resetToIdle();
}

} // namespace quarnvel
