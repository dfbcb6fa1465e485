#include "ui/QVKeyboardFocus.h"

#include "ui/QVFocusRing.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTextEdit>

#include <algorithm>

namespace quarnvel {

namespace {

QPointer<QVKeyboardFocus> installed;

bool takesTabFocus(const QWidget &widget)
{
    return widget.isEnabled() && (widget.focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !widget.focusProxy();
}

// Where a widget stands in the window, for ordering siblings.
QRect placeIn(const QWidget &widget, const QWidget &window)
{
    return QRect(widget.mapTo(&window, QPoint(0, 0)), widget.size());
}

// Siblings in reading order: a row is the widgets whose middles lie within the height of the
// row's first (topmost) widget; rows from the top, each from the left, and right to left
// where the layout runs that way.
void sortInReadingOrder(QList<QWidget *> &siblings, const QWidget &window)
{
    std::ranges::stable_sort(siblings, [&](QWidget *a, QWidget *b) {
        return placeIn(*a, window).top() < placeIn(*b, window).top();
    });
    QList<QWidget *> ordered;
    while (!siblings.isEmpty()) {
        const QRect first = placeIn(*siblings.front(), window);
        QList<QWidget *> row;
        for (auto it = siblings.begin(); it != siblings.end();) {
            const int middle = placeIn(**it, window).center().y();
            if (middle >= first.top() && middle <= first.bottom()) {
                row << *it;
                it = siblings.erase(it);
            } else {
                ++it;
            }
        }
        std::ranges::stable_sort(row, [&](QWidget *a, QWidget *b) {
            const int left = placeIn(*a, window).left();
            const int right = placeIn(*b, window).left();
            return window.layoutDirection() == Qt::RightToLeft ? left > right : left < right;
        });
        ordered << row;
    }
    siblings = ordered;
}

void collect(QWidget &parent, QWidget &window, QList<QWidget *> &chain)
{
    QList<QWidget *> children;
    for (QObject *object : parent.children()) {
        auto *child = qobject_cast<QWidget *>(object);
        if (child && !child->isWindow() && child->isVisibleTo(&window)
            && child->objectName() != QStringLiteral("qv-focus-ring"))
            children << child;
    }
    sortInReadingOrder(children, window);
    for (QWidget *child : children) {
        if (takesTabFocus(*child))
            chain << child;
        collect(*child, window, chain);
    }
}

// A text editor that types Tab keeps it.
bool typesTab(const QWidget &widget)
{
    if (const auto *edit = qobject_cast<const QPlainTextEdit *>(&widget))
        return !edit->tabChangesFocus() && !edit->isReadOnly();
    if (const auto *edit = qobject_cast<const QTextEdit *>(&widget))
        return !edit->tabChangesFocus() && !edit->isReadOnly();
    return false;
}

} // namespace

QVKeyboardFocus::QVKeyboardFocus(QObject *parent)
    : QObject(parent)
{
}

void QVKeyboardFocus::install(QApplication &application)
{
    if (installed)
        return;
    installed = new QVKeyboardFocus(&application);
    application.installEventFilter(installed);
}

QVFocusRing *QVKeyboardFocus::ring()
{
    return installed && installed->m_ring && installed->m_ring->widget() ? installed->m_ring.data() : nullptr;
}

QList<QWidget *> QVKeyboardFocus::readingOrder(QWidget &window)
{
    QList<QWidget *> chain;
    collect(window, window, chain);
    return chain;
}

bool QVKeyboardFocus::moveFocus(QWidget &from, bool forward)
{
    QWidget *window = from.window();
    const QList<QWidget *> chain = readingOrder(*window);
    if (chain.isEmpty())
        return false;
    // From a widget outside the chain (a part of a control, or nothing focusable), the
    // nearest control that holds it, else the window's first or last control.
    QWidget *current = &from;
    while (current && current != window && !chain.contains(current))
        current = current->parentWidget();
    const qsizetype at = current ? chain.indexOf(current) : -1;
    const qsizetype count = chain.size();
    const qsizetype next = at < 0 ? (forward ? 0 : count - 1) : (at + (forward ? 1 : count - 1)) % count;
    QWidget *target = chain.at(next);
    for (QWidget *ancestor = target->parentWidget(); ancestor && ancestor != window;
         ancestor = ancestor->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(ancestor); area && area->widget()
            && area->widget()->isAncestorOf(target))
            area->ensureWidgetVisible(target);
    }
    target->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void QVKeyboardFocus::showRing(QWidget *widget)
{
    if (!widget || widget->property(noRingProperty).toBool() || widget->isWindow()) {
        if (m_ring)
            m_ring->setWidget(nullptr);
        return;
    }
    if (!m_ring)
        m_ring = new QVFocusRing;
    m_ring->setWidget(widget);
    m_ring->show();
    m_ring->raise();
}

bool QVKeyboardFocus::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        const auto modifiers = key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
        auto *widget = qobject_cast<QWidget *>(watched);
        if (tab && modifiers == Qt::NoModifier && widget && widget == QApplication::focusWidget() && !typesTab(*widget))
            return moveFocus(*widget, key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
    } else if (event->type() == QEvent::Destroy) {
        // The frame keeps a plain pointer to its control: let go before the control is gone.
        if (m_ring && watched == m_ring->widget())
            m_ring->setWidget(nullptr);
    } else if (event->type() == QEvent::FocusIn) {
        auto *widget = qobject_cast<QWidget *>(watched);
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (widget && widget == QApplication::focusWidget())
            showRing(reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ? widget : nullptr);
    }
    return QObject::eventFilter(watched, event);
}

} // namespace quarnvel
