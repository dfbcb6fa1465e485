/*
 * Measures how far a window's content area starts below the top of a view and reports changes
 * through a callback. An event filter on the view and its window triggers measure(), which stores
 * the newest value and queues deliver() once, and deliver() makes the call.
 */
#include "analyze/ui/AnalyzeWindowInset.h"

#include <QEvent>
#include <QMainWindow>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace quarnvel {

namespace {

constexpr double unusable = 32;

// Needed ahead of the sign checks, because comparisons with NaN are false and would let it
// through.
bool finite(const QRectF &rect)
{
    return std::isfinite(rect.x()) && std::isfinite(rect.y()) && std::isfinite(rect.width())
        && std::isfinite(rect.height());
}

// The window's content area: below a main window's menu bar and tool bars, else all of it.
QRect contentGeometry(const QWidget &window)
{
    if (const auto *main = qobject_cast<const QMainWindow *>(&window); main && main->centralWidget())
        return main->centralWidget()->geometry();
    return window.rect();
}

} // namespace

// When flipped, y grows downward and the tops are compared directly; otherwise the top is y plus
// height. A view of height 800 with content of height 748, both from y 0 and not flipped, gives
// 52. Results are clamped, so -10 becomes 0 and 200 becomes 128.
double AnalyzeWindowLayout::topInset(const QRectF &viewBounds, const QRectF &layoutRect, bool isFlipped)
{
    if (!finite(viewBounds) || !finite(layoutRect))
        return unusable;
    if (viewBounds.width() <= 0 || viewBounds.height() <= 0 || layoutRect.width() < 0 || layoutRect.height() < 0)
        return unusable;
    const double distance = isFlipped ? layoutRect.y() - viewBounds.y()
                                      : (viewBounds.y() + viewBounds.height()) - (layoutRect.y() + layoutRect.height());
    if (!std::isfinite(distance))
        return unusable;
    return std::clamp(distance, 0.0, 128.0);
}

AnalyzeWindowInsetObserver::AnalyzeWindowInsetObserver(QWidget &view)
    : QObject(&view)
    , m_view(view)
{
    view.installEventFilter(this);
    bindWindow();
}

// Takes no measurement itself: the first value comes with the next watched event or a call to
// measure().
void AnalyzeWindowInsetObserver::setReport(std::function<void(double)> report)
{
    m_report = std::move(report);
}

bool AnalyzeWindowInsetObserver::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ParentChange:
    case QEvent::Show:
        // Binding comes first, since measure() maps from the bound window, which must be an
        // ancestor of the view.
        bindWindow();
        measure();
        break;
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::LayoutRequest:
    case QEvent::WindowStateChange: // full screen in and out
        measure();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void AnalyzeWindowInsetObserver::bindWindow()
{
    QWidget *window = m_view.window();
    // A view that is its own window has nothing around it to measure, so no window is bound and
    // measure() does nothing.
    if (window == &m_view)
        window = nullptr;
    if (window == m_window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    disconnect(m_screen);
    m_window = window;
    if (!window)
        return;
    window->installEventFilter(this);
    if (QWindow *handle = window->windowHandle())
        m_screen = connect(handle, &QWindow::screenChanged, this, &AnalyzeWindowInsetObserver::measure);
}

void AnalyzeWindowInsetObserver::measure()
{
    if (!m_window || !m_report)
        return;
    const QRect content = contentGeometry(*m_window);
    const QRectF layout(m_view.mapFrom(m_window, content.topLeft()), content.size());
    const double value = AnalyzeWindowLayout::topInset(QRectF(m_view.rect()), layout, true);
    // While a delivery is queued, even the value last delivered must be stored. If 28 was
    // delivered, 0 is pending and the inset returns to 28, the 28 has to replace the 0; deliver()
    // then finds no change and stays quiet.
    if (m_delivered == value && !m_scheduled)
        return;
    m_pending = value;
    if (m_scheduled)
        return;
    m_scheduled = true;
    QMetaObject::invokeMethod(this, &AnalyzeWindowInsetObserver::deliver, Qt::QueuedConnection);
}

void AnalyzeWindowInsetObserver::deliver()
{
    m_scheduled = false;
    if (!m_pending || !m_window || !m_report)
        return;
    const double value = *m_pending;
    m_pending.reset();
    if (m_delivered == value)
        return;
    // Recorded before the call, so a measurement made inside the report sees this value as already
    // delivered.
    m_delivered = value;
    m_report(value);
}

} // namespace quarnvel
