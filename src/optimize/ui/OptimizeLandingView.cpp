/*
 * Shows the landing for the state last given to setState. The constructor builds three detail
 * widgets once; each state then picks one of them, the texts and the buttons by its phase. The
 * timer is a flag as well as a tick: while it is active, the running task is one that can take
 * minutes and the elapsed line is visible. Button presses leave through the actions given at
 * construction, and the view changes phase only when the next state arrives.
 */
#include "optimize/ui/OptimizeLandingView.h"

#include "optimize/controller/OptimizeTaskNotes.h"
#include "optimize/ui/OptimizeTaskList.h"
#include "ui/QVElidedLabel.h"
#include "ui/QVStyle.h"
#include "ui/QVText.h"
#include "ui/QVWrappedLabel.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace quarnvel {

using Phase = OptimizeLandingState::Phase;

namespace {

// One tick a second matches the whole seconds that showElapsed passes on.
constexpr int tickMilliseconds = 1000;

QVBoxLayout *stacked(QWidget *detail, int spacing)
{
    // Built with the widget as its parent, the layout installs itself there and is owned by it, so
    // callers only add rows.
    auto *layout = new QVBoxLayout(detail);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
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

OptimizeLandingView::OptimizeLandingView(OptimizeLandingActions actions, QWidget *parent, Clock clock)
    : QVFeatureLanding(QVPlanet::Style::optimize, QStringLiteral("qv-optimize-detail"), parent)
    , m_actions(std::move(actions))
    , m_clock(std::move(clock))
    , m_idleDetail(new QWidget(this))
    , m_tasks(new OptimizeTaskList(m_idleDetail))
    , m_runningDetail(new QWidget(this))
    , m_step(new QVElidedLabel(m_runningDetail))
    , m_elapsed(new QLabel(m_runningDetail))
    , m_tick(new QTimer(this))
    , m_summary(new QVWrappedLabel(560, this))
{
    // What a run does, task by task: a run starts without a review, so each task that moves
    // files or keeps the run waiting says so on its row first.
    auto *lead = new QVWrappedLabel(560, m_idleDetail);
    lead->setObjectName(QStringLiteral("qv-optimize-idle-detail"));
    lead->setText(tr("Refresh stuck services and run routine maintenance."));
    lead->setFont(QVStyle::systemFont(14));
    setTextColour(lead, QVStyle::text());
    QVBoxLayout *idle = stacked(m_idleDetail, 10);
    idle->addWidget(lead, 0, Qt::AlignHCenter);
    idle->addWidget(m_tasks, 0, Qt::AlignHCenter);
    m_idleDetail->hide();

    m_step->setObjectName(QStringLiteral("qv-optimize-running-step"));
    m_step->setFont(QVStyle::systemFont(14));
    m_step->setColour(QVStyle::text());
    // A long detail loses its middle, so its beginning and its end both stay readable.
    m_step->setElideMode(Qt::ElideMiddle);
    m_step->setMaximumTextWidth(460);
    m_elapsed->setObjectName(QStringLiteral("qv-optimize-running-elapsed"));
    m_elapsed->setTextFormat(Qt::PlainText);
    m_elapsed->setAlignment(Qt::AlignCenter);
    m_elapsed->setFont(QVStyle::systemFont(13));
    setTextColour(m_elapsed, QVStyle::secondaryText());
    QVBoxLayout *running = stacked(m_runningDetail, 4);
    running->addWidget(m_step);
    running->addWidget(m_elapsed);
    m_runningDetail->hide();

    m_tick->setObjectName(QStringLiteral("qv-optimize-elapsed-tick"));
    m_tick->setInterval(tickMilliseconds);
    connect(m_tick, &QTimer::timeout, this, &OptimizeLandingView::showElapsed);

    m_summary->setObjectName(QStringLiteral("qv-optimize-summary"));
    m_summary->setFont(QVStyle::systemFont(13));
    setTextColour(m_summary, QVStyle::secondaryText());
    m_summary->hide();
    // Applies the default idle state, so that texts, buttons and detail agree before a first state
    // is given.
    setState(m_state);
}

void OptimizeLandingView::setState(const OptimizeLandingState &state)
{
    // The old state is kept for one comparison. followSlowTask must come before showPhaseDetail,
    // because showElapsed reads whether the timer is active.
    const OptimizeLandingState previous = std::exchange(m_state, state);
    followSlowTask(previous);
    showTexts(title(m_state), footer(m_state), m_state.isBusy());
    showActions();
    showPhaseDetail();
}

void OptimizeLandingView::followSlowTask(const OptimizeLandingState &previous)
{
    const bool slow = m_state.isBusy() && m_state.currentTask && OptimizeTaskNotes::takesMinutes(*m_state.currentTask);
    if (!slow) {
        m_tick->stop();
        return;
    }
    // The count starts anew when a run begins or the task changes, not on each state. If one slow
    // task starts at 0 s and another follows at 130 s, the second counts from 130 s; going from
    // running to stopping within it keeps that start.
    if (!previous.isBusy() || previous.currentTask != m_state.currentTask)
        m_slowSince = m_clock();
    // Starting an active QTimer again would restart its interval, so frequent states could hold
    // back the tick.
    if (!m_tick->isActive())
        m_tick->start();
}

void OptimizeLandingView::showElapsed()
{
    // Reached from the tick and from each busy state, so the time is right at once and not only
    // after the first second. The cast drops fractions: 61.9 s is passed on as 61.
    const bool slow = m_tick->isActive();
    m_elapsed->setVisible(slow);
    if (slow)
        m_elapsed->setText(OptimizeTaskNotes::whileRunning(
            std::chrono::duration_cast<std::chrono::seconds>(m_clock() - m_slowSince)));
}

void OptimizeLandingView::showPhaseDetail()
{
    if (m_state.phase == Phase::idle) {
        // An unchanged list returns early in setTasks, so repeated idle states do not rebuild the
        // rows.
        m_tasks->setTasks(m_state.tasks);
        showDetailWidget(m_idleDetail);
    } else if (m_state.isBusy()) {
        m_step->setText(m_state.runningDetail);
        showElapsed();
        showDetailWidget(m_runningDetail);
    } else {
        // The summary may hold why a task did not run, and what to do: whole, never cut.
        m_summary->setText(m_state.summary);
        showDetailWidget(m_summary);
    }
}

// Idle fills only the first place and a busy run only the second, so start and stop are never
// offered together.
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
