/*
 * Runs a repaint timer for one view while the owner has set it active and the view is visible.
 * Both setActive and the view's show and hide events end in refresh, which brings the timer in
 * line with those two conditions.
 */
#include "ui/QVTimeline.h"

#include <QDateTime>
#include <QEvent>
#include <QWidget>

namespace quarnvel {

namespace {

constexpr qint64 unixSecondsAt2001 = 978307200;

} // namespace

double QVTimeline::wallClock()
{
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - unixSecondsAt2001;
}

QVTimeline::QVTimeline(QWidget *view, Clock clock)
    : QObject(view)
    , m_view(view)
    , m_clock(std::move(clock))
{
    // 34 ms rather than 33 keeps the rate at or under 30 redraws a second.
    m_timer.setInterval(34);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, m_view, qOverload<>(&QWidget::update));
    m_view->installEventFilter(this);
}

void QVTimeline::setActive(bool active)
{
    m_active = active;
    refresh();
}

bool QVTimeline::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        refresh();
    return QObject::eventFilter(watched, event);
}

void QVTimeline::refresh()
{
    const bool run = m_active && m_view->isVisible();
    // Starting a running QTimer would restart its interval, so repeated calls leave it alone.
    if (run && !m_timer.isActive())
        m_timer.start();
    else if (!run && m_timer.isActive())
        m_timer.stop();
}

} // namespace quarnvel
