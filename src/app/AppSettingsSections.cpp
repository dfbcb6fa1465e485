/*
 * Builds the Tools and System tray pages of the settings sheet, the Launch at login row and the
 * Never clean pane. The page builders return a fresh, unparented widget that the sheet's present()
 * puts in place, so they may run many times in the life of one sheet. Preference rows are bound by
 * handing a getter, a setter and a change signal to a shared helper. Launch at login is different:
 * its state is held in m_loginStatus, m_loginBusy and m_error, which outlive the page and let a
 * rebuilt switch show the right state.
 */
#include "app/AppSettingsView.h"
#include "app/NeverCleanList.h"
#include "app/SettingsRows.h"
#include "app/ShortcutRecorder.h"
#include "foundation/FriendlyMessage.h"
#include "foundation/qt/AppPreferences.h"
#include "ui/QVSheetParts.h"
#include "ui/QVSwitch.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace quarnvel {

namespace {

// Titles are paired with allScreenCleaningDurations by position: titles[2] names the duration at
// index 2. The array's size of 4 sets the loop's bound, so a change in the number of durations
// must be made here too.
std::array<QString, 4> durationTitles()
{
    std::array<QString, 4> titles;
    for (std::size_t i = 0; i < titles.size(); ++i)
        titles[i] = QString::fromUtf8(title(allScreenCleaningDurations[i]));
    return titles;
}

QPushButton *rowButton(const QString &text, const QString &identifier)
{
    auto *button = new QPushButton(text);
    button->setObjectName(identifier);
    // In a dialog, push buttons are auto-default unless told otherwise, and Enter could then press
    // one of them.
    button->setAutoDefault(false);
    return button;
}

} // namespace

QWidget *AppSettingsView::tools()
{
    AppPreferences &preferences = m_inputs.preferences;
    GlobalShortcutController &shortcuts = m_inputs.shortcuts;
    // Stays null when no callback for the battery settings was given, and the section is then left
    // out of the page.
    QWidget *battery = nullptr;
    if (m_inputs.openBatterySettings) {
        QPushButton *open = rowButton(tr("Battery settings…"), "qv-settings-battery");
        connect(open, &QPushButton::clicked, this, [this] { m_inputs.openBatterySettings(); });
        battery = settingsSection(
            tr("Battery"), {new SettingsRow(tr("Battery charging"), tr("The system may also limit charging on its own."), open)});
    }
    // The row that leads to an accessibility permission is left out: the keyboard grab
    // of Wipe Mode needs no permission here. Stay Awake, the fan rows and the Fan & Battery
    // sheet wait for the desktop tools: until they exist those controls would change nothing.
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(16);
    column->addWidget(settingsSection(tr("Screen"),
        {new SettingsRow(tr("Wipe Mode duration"), tr("Press the shortcut or Escape to finish sooner."),
             preferencePicker(tr("Wipe Mode duration"), allScreenCleaningDurations, durationTitles(), preferences,
                 &AppPreferences::screenDuration, &AppPreferences::setScreenDuration,
                 &AppPreferences::screenDurationChanged)),
            new SettingsRow(tr("Wipe Mode shortcut"), tr("Covers the screen and ignores input while you wipe it."),
                new ShortcutRecorder(shortcuts, DesktopShortcutAction::cleanScreen))}));
    if (battery)
        column->addWidget(battery);
    // Takes up the spare height, so the cards stay at the top.
    column->addStretch(1);
    return page;
}

QWidget *AppSettingsView::menuBar()
{
    AppPreferences &preferences = m_inputs.preferences;
    QVSwitch *showMenuBar = preferenceSwitch(tr("Show in the system tray"), preferences, &AppPreferences::showMenuBar,
        &AppPreferences::setShowMenuBar, &AppPreferences::showMenuBarChanged);
    // The Dock setting has no counterpart here, so it has no row.
    QVSwitch *closeOnQuit = preferenceSwitch(tr("Ctrl+Q closes the window instead of quitting"), preferences,
        &AppPreferences::closeOnQuit, &AppPreferences::setCloseOnQuit, &AppPreferences::closeOnQuitChanged);
    // Captures the switch by pointer, which is sound because the connection below has that same
    // switch as its context and ends with it. Rebuilding the page therefore leaves no stale
    // handlers behind.
    auto follow = [&preferences, closeOnQuit] { closeOnQuit->setEnabled(preferences.showMenuBar()); };
    // Sets the starting state; the signal reports later changes only.
    follow();
    // Switching the item off takes the two settings that need it along.
    connect(&preferences, &AppPreferences::showMenuBarChanged, closeOnQuit, [&preferences, follow] {
        if (!preferences.showMenuBar()) {
            preferences.setHideDock(false);
            preferences.setCloseOnQuit(false);
        }
        follow();
    });
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 4, 0, 4);
    column->addWidget(settingsSection(tr("Startup and system tray"),
        {loginRow(), new SettingsRow(tr("Show in the system tray"), tr("Quick access to Quarnvel's tools."), showMenuBar),
            new SettingsRow(tr("Ctrl+Q closes the window instead of quitting"),
                tr("To quit, choose Quit Quarnvel from the system tray icon."), closeOnQuit),
            new SettingsRow(tr("Warn when space is low"),
                tr("A notice, once a day at most, when less than 10 GB is left on the home disk."),
                preferenceSwitch(tr("Warn when space is low"), preferences, &AppPreferences::lowSpaceAlert,
                    &AppPreferences::setLowSpaceAlert, &AppPreferences::lowSpaceAlertChanged)),
            new SettingsRow(tr("Weekly cleanup reminder"), tr("A notice a week after your last cleanup."),
                preferenceSwitch(tr("Weekly cleanup reminder"), preferences, &AppPreferences::weeklyReminder,
                    &AppPreferences::setWeeklyReminder, &AppPreferences::weeklyReminderChanged)),
            new SettingsRow(tr("Open Quarnvel shortcut"), tr("Bring Quarnvel forward from any app."),
                new ShortcutRecorder(m_inputs.shortcuts, DesktopShortcutAction::mainWindow))}));
    column->addStretch(1);
    return page;
}

// The switch is filled from the stored status and busy flag, not from a new query. Both are set
// before toggled is connected, so building the row doesn't itself ask for a change of the login
// item.
QWidget *AppSettingsView::loginRow()
{
    auto *control = new QVSwitch(tr("Launch at login"));
    control->setObjectName("qv-settings-login");
    control->setChecked(m_loginStatus == LoginItem::Status::enabled);
    control->setEnabled(!m_loginBusy);
    connect(control, &QVSwitch::toggled, this, &AppSettingsView::setLogin);
    return new SettingsRow(tr("Launch at login"), tr("Open Quarnvel when you log in."), control);
}

// Marks the change as busy, then does the work on a later turn of the event loop, once the
// switch's own signal has been handled. The timer is tied to this view, so nothing runs if the
// sheet is destroyed first.
void AppSettingsView::setLogin(bool wanted)
{
    m_loginBusy = true;
    // Looked up by name each time because switching sections replaces the control, or leaves none
    // at all. A switch built in the meantime is disabled through m_loginBusy.
    if (auto *control = findChild<QVSwitch *>("qv-settings-login"))
        control->setEnabled(false);
    QTimer::singleShot(0, this, [this, wanted] {
        const SysResult<void> changed = wanted ? m_inputs.loginItem.registerItem() : m_inputs.loginItem.unregisterItem();
        if (!changed)
            m_error = QString::fromStdString(changed.error().message());
        m_loginBusy = false;
        // The status is read back whether or not the call succeeded. If switching on fails and the
        // item is still not enabled, the switch returns to off.
        m_loginStatus = m_inputs.loginItem.status();
        if (auto *control = findChild<QVSwitch *>("qv-settings-login")) {
            // Without the blocker, putting the switch back would emit toggled and start another
            // setLogin with the opposite value.
            const QSignalBlocker quiet(control);
            control->setChecked(m_loginStatus == LoginItem::Status::enabled);
            control->setEnabled(true);
        }
        if (m_error)
            showLoginError();
    });
}

// Needs m_error to hold a value, since it is dereferenced here.
void AppSettingsView::showLoginError()
{
    QMessageBox *alert = sheetAlert(tr("Couldn't change Launch at login"),
        QString::fromStdString(FriendlyMessage::text(m_error->toStdString(), FriendlyMessage::Context::action)), this);
    alert->setObjectName("qv-settings-login-alert");
    alert->addButton(QMessageBox::Ok);
    // setLogin sets m_error on failure but doesn't clear it on success, so a message kept after
    // the alert closes would show up again after the next change that works.
    connect(alert, &QDialog::finished, this, [this] { m_error.reset(); });
    alert->open();
}

// The callback leads back through showExclusions(false), which rebuilds the section and drops this
// pane.
QWidget *AppSettingsView::exclusionList()
{
    return new NeverCleanList(m_inputs.clean, [this] { showExclusions(false); });
}

} // namespace quarnvel
