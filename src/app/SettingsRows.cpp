/*
 * Builds the parts of a settings page: a row of texts and control, a card that stacks rows under a
 * heading, and a switch tied to a preference. The switch writes the user's toggles through the
 * setter and reads the value back when the preference reports a change.
 */
#include "app/SettingsRows.h"

#include "ui/QVFilledPanel.h"
#include "ui/QVStyle.h"
#include "ui/QVSwitch.h"
#include "ui/ReferenceStyle.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace quarnvel {

SettingsRow::SettingsRow(const QString &title, const QString &help, QWidget *control, QWidget *parent)
    : QWidget(parent)
    , m_title(new QLabel(title, this))
    , m_help(new QLabel(help, this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    // Plain text keeps markup characters in the strings visible instead of having them
    // interpreted.
    m_title->setTextFormat(Qt::PlainText);
    m_help->setTextFormat(Qt::PlainText);
    m_help->setWordWrap(true);
    m_help->setFont(QVStyle::systemFont(11));
    QColor faded = QVStyle::text();
    faded.setAlphaF(0.72f);
    QPalette palette = m_help->palette();
    palette.setColor(QPalette::WindowText, faded);
    m_help->setPalette(palette);
    texts->addWidget(m_title);
    texts->addWidget(m_help);
    // The texts take all the spare width, which keeps the control at the right edge.
    row->addLayout(texts, 1);
    row->addSpacing(12);
    control->setParent(this);
    row->addWidget(control, 0, Qt::AlignVCenter);
}

// The layout makes the card the parent of each row. The card itself is returned without a parent,
// so the caller must place or delete it.
QWidget *settingsSection(const QString &title, std::initializer_list<QWidget *> rows)
{
    auto *card = new QVFilledPanel(ReferenceStyle::navFill(), 12);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);
    auto *heading = new QLabel(title, card);
    heading->setFont(QVStyle::systemFont(13, QFont::Bold));
    column->addWidget(heading);
    for (QWidget *row : rows)
        column->addWidget(row);
    return card;
}

QVSwitch *preferenceSwitch(const QString &title, AppPreferences &preferences, bool (AppPreferences::*get)() const,
    void (AppPreferences::*set)(bool), void (AppPreferences::*changed)())
{
    auto *control = new QVSwitch(title);
    control->setChecked((preferences.*get)());
    // The control is the context of both connections, so they end with it. The preferences are
    // held by reference and must outlive the control.
    QObject::connect(control, &QVSwitch::toggled, control, [&preferences, set](bool on) { (preferences.*set)(on); });
    QObject::connect(&preferences, changed, control, [control, &preferences, get] {
        // Without the blocker setChecked() would emit toggled and write the value just read back
        // into the preferences.
        const QSignalBlocker quiet(control);
        control->setChecked((preferences.*get)());
    });
    return control;
}

} // namespace quarnvel
