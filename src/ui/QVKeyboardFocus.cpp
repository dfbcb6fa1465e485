#include "ui/QVKeyboardFocus.h"

#include "ui/QVFocusRing.h"
#include "ui/QVSwitch.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QScrollArea>
#include <QTextEdit>

#include <algorithm>
#include <utility>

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

struct Placed {
    QWidget *widget;
    QRect place;
};

// Reading order by cuts: rows split where no sibling crosses the gap between them, top
// first; a row that cannot be split that way gives up its first column (the widgets left of
// the first gap nothing crosses) and the rest is read again, so a sidebar beside a grid
// reads first and the grid still reads row by row. Widgets that overlap every way keep their
// top-left order.
QList<Placed> inReadingOrder(QList<Placed> items, bool rightToLeft)
{
    if (items.size() <= 1)
        return items;
    std::ranges::stable_sort(items, [](const Placed &a, const Placed &b) { return a.place.top() < b.place.top(); });
    QList<QList<Placed>> rows {{items.front()}};
    int bottom = items.front().place.bottom();
    for (qsizetype i = 1; i < items.size(); ++i) {
        if (items[i].place.top() > bottom)
            rows.append(QList<Placed>());
        rows.back() << items[i];
        bottom = std::max(bottom, items[i].place.bottom());
    }
    QList<Placed> ordered;
    if (rows.size() > 1) {
        for (QList<Placed> &row : rows)
            ordered << inReadingOrder(std::move(row), rightToLeft);
        return ordered;
    }
    const auto start = [&](const Placed &item) { return rightToLeft ? -item.place.right() : item.place.left(); };
    const auto end = [&](const Placed &item) { return rightToLeft ? -item.place.left() : item.place.right(); };
    std::ranges::stable_sort(items, [&](const Placed &a, const Placed &b) { return start(a) < start(b); });
    int reach = end(items.front());
    qsizetype cut = 1;
    while (cut < items.size() && start(items[cut]) <= reach)
        reach = std::max(reach, end(items[cut++]));
    if (cut == items.size()) {
        std::ranges::stable_sort(items, [](const Placed &a, const Placed &b) {
            return std::pair(a.place.top(), a.place.left()) < std::pair(b.place.top(), b.place.left());
        });
        return items;
    }
    ordered << inReadingOrder(items.first(cut), rightToLeft) << inReadingOrder(items.sliced(cut), rightToLeft);
    return ordered;
}

void sortInReadingOrder(QList<QWidget *> &siblings, const QWidget &window)
{
    QList<Placed> items;
    for (QWidget *widget : siblings)
        items.append({widget, placeIn(*widget, window)});
    siblings.clear();
    for (const Placed &item : inReadingOrder(std::move(items), window.layoutDirection() == Qt::RightToLeft))
        siblings << item.widget;
}

QList<QWidget *> shownChildren(const QWidget &parent, const QWidget &window)
{
    QList<QWidget *> children;
    for (QObject *object : parent.children()) {
        auto *child = qobject_cast<QWidget *>(object);
        if (child && !child->isWindow() && child->isVisibleTo(&window)
            && child->objectName() != QStringLiteral("qv-focus-ring"))
            children << child;
    }
    return children;
}

// A sibling laid over a larger one (the shell's top links over the page) reads where it
// stands among the larger one's controls: the larger one gives way to its children until
// nothing that holds no focus of its own lies under another.
void spreadLayers(QList<QWidget *> &siblings, const QWidget &window)
{
    const auto area = [](const QRect &place) { return qint64(place.width()) * place.height(); };
    for (qsizetype at = 0; at < siblings.size();) {
        QWidget *under = siblings[at];
        const QRect place = placeIn(*under, window);
        const bool covered = !takesTabFocus(*under) && std::ranges::any_of(siblings, [&](QWidget *other) {
            const QRect over = placeIn(*other, window);
            return other != under && over.intersects(place) && area(over) < area(place);
        });
        if (!covered) {
            ++at;
            continue;
        }
        siblings.removeAt(at);
        siblings << shownChildren(*under, window);
        at = 0;
    }
}

void collect(QWidget &parent, QWidget &window, QList<QWidget *> &chain)
{
    QList<QWidget *> children = shownChildren(parent, window);
    spreadLayers(children, window);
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
    return installed && installed->m_ring && installed->m_ring->widget() ? installed->m_ring : nullptr;
}

bool QVKeyboardFocus::keyboardInUse()
{
    return installed && installed->m_keyboardInUse;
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
        if (auto *area = qobject_cast<QScrollArea *>(ancestor);
            area && area->widget() && area->widget()->isAncestorOf(target))
            area->ensureWidgetVisible(target);
    }
    // Focus that stays where it is (a window with one control) sends no focus event.
    if (target == QApplication::focusWidget())
        showRing(target);
    else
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
    if (!m_ring) {
        m_ring = new QVFocusRing;
        m_ringObject = m_ring;
    }
    m_ring->setWidget(widget);
    m_ring->show();
    m_ring->raise();
}

bool QVKeyboardFocus::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress)
        m_keyboardInUse = false;
    else if (event->type() == QEvent::KeyPress) {
        m_keyboardInUse = true;
        auto *key = static_cast<QKeyEvent *>(event);
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        const auto modifiers = key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
        auto *widget = qobject_cast<QWidget *>(watched);
        if (tab && modifiers == Qt::NoModifier && widget && widget == QApplication::focusWidget() && !typesTab(*widget))
            return moveFocus(*widget, key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter && key->modifiers() == (key->modifiers() & Qt::KeypadModifier) && widget
            && widget == QApplication::focusWidget()) {
            // Return presses the focused button, as Space does (a tab of the sidebar or of a
            // segmented control too); a check box, radio button or switch keeps Space alone, and
            // a held key presses once.
            auto *button = qobject_cast<QAbstractButton *>(widget);
            if (button && button->isEnabled() && !qobject_cast<QCheckBox *>(button)
                && !qobject_cast<QRadioButton *>(button) && !qobject_cast<QVSwitch *>(button)) {
                if (!key->isAutoRepeat())
                    button->click();
                return true;
            }
        }
    } else if (event->type() == QEvent::Destroy) {
        // The ring goes with the parent it was put in; the frame keeps a plain pointer to its
        // control, so it lets go before the control is gone.
        if (watched == m_ringObject) {
            m_ring = nullptr;
            m_ringObject = nullptr;
        } else if (m_ring && watched == m_ring->widget())
            m_ring->setWidget(nullptr);
    } else if (event->type() == QEvent::WindowActivate) {
        // A window that opens with no control chosen starts at its first control in reading
        // order, as Tab goes on from there; Qt would choose the control made first.
        auto *window = qobject_cast<QWidget *>(watched);
        if (window && window->isWindow() && !(window->focusWidget() && window->focusWidget()->isVisible())) {
            const QList<QWidget *> chain = readingOrder(*window);
            if (!chain.isEmpty())
                chain.front()->setFocus(Qt::ActiveWindowFocusReason);
        }
    } else if (event->type() == QEvent::FocusIn) {
        // Qt passes focus on with the Tab reason also when the focused control hides or turns
        // off, as after a click on Stop: only the keyboard in use makes that a keyboard move.
        auto *widget = qobject_cast<QWidget *>(watched);
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        const bool byKeyboard = m_keyboardInUse && (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason);
        if (widget && widget == QApplication::focusWidget())
            showRing(byKeyboard ? widget : nullptr);
    }
    return QObject::eventFilter(watched, event);
}

} // namespace quarnvel
