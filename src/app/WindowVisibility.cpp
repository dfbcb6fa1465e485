/*
 * Works out from the top-level widgets whether the user can see the application, and reports
 * changes. An application-wide event filter notices window events and schedules update, which
 * takes a new look and calls back only if it differs from m_last.
 */
#include "app/WindowVisibility.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace quarnvel {

namespace {

// Windows the user works in; menus, tool tips and the like come and go with them.
bool isWorkWindow(const QWidget &widget)
{
    const Qt::WindowType type = widget.windowType();
    return type == Qt::Window || type == Qt::Dialog || type == Qt::Sheet;
}

bool isSeen(const QWidget &widget)
{
    // A widget has no window handle until its native window is created.
    const QWindow *window = widget.windowHandle();
    return widget.isVisible() && !widget.isMinimized() && window != nullptr && window->isExposed();
}

} // namespace

WindowsSeen currentWindowsSeen()
{
    // Hidden until a work window proves otherwise, so having none counts as hidden.
    WindowsSeen seen {.applicationHidden = true, .mainWindowSeen = std::nullopt};
    for (const QWidget *widget : QApplication::topLevelWidgets()) {
        if (!isWorkWindow(*widget))
            continue;
        if (widget->isVisible() && !widget->isMinimized())
            seen.applicationHidden = false;
        if (!seen.mainWindowSeen && widget->objectName() == QStringLiteral("quarnvel-main-window"))
            seen.mainWindowSeen = isSeen(*widget);
    }
    return seen;
}

WindowVisibility::WindowVisibility(Changed changed, QObject *parent)
    : QObject(parent)
    , m_changed(std::move(changed))
    , m_last(currentWindowsSeen())
{
    qApp->installEventFilter(this);
    // This first report runs inside the constructor, before the caller has the object.
    m_changed(m_last);
}

WindowVisibility::~WindowVisibility()
{
    qApp->removeEventFilter(this);
}

bool WindowVisibility::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowStateChange:
    case QEvent::Expose:
        // Looked at once the event has done its work; a burst of them gives one look.
        if (!m_pending) {
            m_pending = true;
            QTimer::singleShot(0, this, &WindowVisibility::update);
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void WindowVisibility::update()
{
    // Cleared before the callback, so window events it causes can schedule another look.
    m_pending = false;
    const WindowsSeen seen = currentWindowsSeen();
    if (seen == m_last)
        return;
    m_last = seen;
    m_changed(seen);
}

} // namespace quarnvel
