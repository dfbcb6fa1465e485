#include "optimize/ui/OptimizeLandingView.h"

#include "ui/QVStyle.h"
#include "ui/QVText.h"
#include "ui/QVWrappedLabel.h"

#include <QVBoxLayout>

namespace quarnvel {

using Phase = OptimizeLandingState::Phase;

namespace {

// What a run does, and, as a run starts without a review, the one task that moves files:
// to the Trash, from where Recover puts them back.
QWidget *idleDetail(QWidget *parent)
{
    auto *detail = new QWidget(parent);
    auto *lead = new QVWrappedLabel(560, detail);
    lead->setObjectName(QStringLiteral("qv-optimize-idle-detail"));
    lead->setText(OptimizeLandingView::tr("Refresh stuck services and run routine maintenance."));
    lead->setFont(QVStyle::systemFont(14));
    setTextColour(lead, QVStyle::text());
    auto *notice = new QVWrappedLabel(560, detail);
    notice->setObjectName(QStringLiteral("qv-optimize-notice"));
    notice->setText(OptimizeLandingView::tr("Removing background services whose app is gone moves their startup files "
                                            "to the Trash. Recover puts them back."));
    notice->setFont(QVStyle::systemFont(13));
    setTextColour(notice, QVStyle::secondaryText());
    auto *layout = new QVBoxLayout(detail);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(lead);
    layout->addWidget(notice);
    detail->hide();
    return detail;
}

} // namespace

QString OptimizeLandingView::title(const OptimizeLandingState &state)
{
    return state.phase == Phase::idle ? tr("Speed up your computer") : state.headline;
}

QString OptimizeLandingView::footer(const OptimizeLandingState &state)
{
    return state.isBusy() ? tr("You can keep working while maintenance runs.")
                          : tr("Some tasks ask for your administrator password.");
}

OptimizeLandingView::OptimizeLandingView(OptimizeLandingActions actions, QWidget *parent)
    : QVFeatureLanding(QVPlanet::Style::optimize, QStringLiteral("qv-optimize-detail"), parent)
    , m_actions(std::move(actions))
    , m_idleDetail(idleDetail(this))
    , m_summary(new QVWrappedLabel(560, this))
{
    m_summary->setObjectName(QStringLiteral("qv-optimize-summary"));
    m_summary->setFont(QVStyle::systemFont(13));
    setTextColour(m_summary, QVStyle::secondaryText());
    m_summary->hide();
    setState(m_state);
}

void OptimizeLandingView::setState(const OptimizeLandingState &state)
{
    m_state = state;
    showTexts(title(m_state), footer(m_state), m_state.isBusy());
    showActions();
    showPhaseDetail();
}

void OptimizeLandingView::showPhaseDetail()
{
    if (m_state.phase == Phase::idle)
        showDetailWidget(m_idleDetail);
    else if (m_state.isBusy())
        showDetail(m_state.runningDetail, 14, QVStyle::text(), Qt::ElideMiddle, 460);
    else {
        // The summary may hold why a task did not run, and what to do: whole, never cut.
        m_summary->setText(m_state.summary);
        showDetailWidget(m_summary);
    }
}

void OptimizeLandingView::showActions()
{
    using Button = QVLandingActions::Button;
    if (m_state.phase == Phase::idle) {
        setActions(Action {Button {tr("Optimize"), QStringLiteral("qv-optimize-start")}, m_actions.start}, {});
    } else if (m_state.isBusy()) {
        const bool stopping = m_state.phase == Phase::stopping;
        setActions({},
            Action {
                Button {stopping ? tr("Stopping\u2026") : tr("Stop"), QStringLiteral("qv-optimize-stop"), !stopping},
                m_actions.stop});
    } else {
        // The details stay reachable after every run, a failed one above all.
        setActions(Action {Button {tr("View details"), QStringLiteral("qv-optimize-summary-details")},
                       m_state.hasResult ? m_actions.showDetails : nullptr},
            Action {Button {tr("Done"), QStringLiteral("qv-optimize-rest")}, m_actions.resetToIdle});
    }
}

} // namespace quarnvel
