/*
 * Lets the user record or clear one shortcut, with the controller as the only holder of the
 * binding. A click on the record button starts recording, which puts an event filter on the whole
 * application; the filter ends it again on Escape or on a key that makes a binding. The result
 * goes to the controller, and its changed signal brings the widget back to refresh, which derives
 * the texts and visibility from the controller, m_recording and m_hint.
 */
#include "app/ShortcutRecorder.h"

#include "app/GlobalShortcutController.h"
#include "ui/QVStyle.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quarnvel {

ShortcutRecorder::ShortcutRecorder(GlobalShortcutController &shortcuts, DesktopShortcutAction action, QWidget *parent)
    : QWidget(parent)
    , m_shortcuts(shortcuts)
    , m_action(action)
    , m_button(new QPushButton(this))
    , m_clear(new QPushButton(tr("Clear"), this))
    , m_note(new QLabel(this))
{
    setObjectName("qv-shortcut-" + QString::number(static_cast<std::uint32_t>(action)));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_button->setObjectName("qv-shortcut-record");
    m_button->setAccessibleName(accessibilityLabel(action));
    // In a dialog, an auto-default button could be pressed by Return.
    m_button->setAutoDefault(false);
    m_clear->setObjectName("qv-shortcut-clear");
    m_clear->setAutoDefault(false);
    buttons->addWidget(m_button, 0, Qt::AlignVCenter);
    buttons->addWidget(m_clear, 0, Qt::AlignVCenter);
    column->addLayout(buttons);
    m_note->setObjectName("qv-shortcut-note");
    m_note->setFont(QVStyle::systemFont(11));
    m_note->setWordWrap(true);
    m_note->setMaximumWidth(280);
    m_note->setAlignment(Qt::AlignRight);
    QPalette secondary = m_note->palette();
    secondary.setColor(QPalette::WindowText, QVStyle::secondaryText());
    m_note->setPalette(secondary);
    column->addWidget(m_note, 0, Qt::AlignRight);

    connect(m_button, &QPushButton::clicked, this, &ShortcutRecorder::begin);
    connect(m_clear, &QPushButton::clicked, this, [this] {
        // Recording ends first, so the filter is gone and the hint cleared before the binding is
        // removed.
        end();
        m_shortcuts.set(std::nullopt, m_action);
    });
    connect(&m_shortcuts, &GlobalShortcutController::changed, this, &ShortcutRecorder::refresh);
    refresh();
}

ShortcutRecorder::~ShortcutRecorder()
{
    qApp->removeEventFilter(this);
}

void ShortcutRecorder::refresh()
{
    const auto binding = m_shortcuts.binding(m_action);
    m_button->setText(m_recording ? tr("Press shortcut…") : (binding ? binding->title() : tr("Off")));
    m_clear->setVisible(binding.has_value());
    QString note;
    // While recording, the hint hides a failure reported for this action; the failure shows again
    // once end() resets the hint.
    if (m_hint)
        note = *m_hint;
    else if (const auto failure = m_shortcuts.failures().find(m_action); failure != m_shortcuts.failures().end())
        note = failure->second;
    m_note->setText(note);
    m_note->setVisible(!note.isEmpty());
}

void ShortcutRecorder::begin()
{
    end();
    m_recording = true;
    m_hint = tr("Use at least two of Ctrl, Alt and Super. Escape cancels.");
    qApp->installEventFilter(this);
    refresh();
}

void ShortcutRecorder::end()
{
    // Removing a filter that is not installed does nothing, so begin() and Clear may call this at
    // any time.
    qApp->removeEventFilter(this);
    m_recording = false;
    m_hint.reset();
    refresh();
}

void ShortcutRecorder::hideEvent(QHideEvent *event)
{
    // Otherwise the filter would go on swallowing the application's keys with no widget in view.
    if (m_recording)
        end();
    QWidget::hideEvent(event);
}

bool ShortcutRecorder::eventFilter(QObject *, QEvent *event)
{
    if (!m_recording)
        return false;
    if (event->type() == QEvent::ShortcutOverride) {
        // Accepted, so no menu or window shortcut acts on the key; the press follows.
        event->accept();
        return true;
    }
    if (event->type() == QEvent::KeyRelease)
        return true;
    // Mouse events pass through, so both buttons still work while recording.
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto &key = static_cast<const QKeyEvent &>(*event);
    // Shift is left out: Shift+Escape still cancels, while Ctrl+Escape goes on to be tried as a
    // binding.
    const Qt::KeyboardModifiers counted = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    if (key.key() == Qt::Key_Escape && !(key.modifiers() & counted)) {
        end();
        return true;
    }
    if (const auto binding = DesktopShortcutBinding::from(key)) {
        m_shortcuts.set(*binding, m_action);
        end();
    }
    // A key that makes no binding is swallowed too, and recording goes on.
    return true;
}

} // namespace quarnvel
