/*
 * Builds the dialog for staying awake, fans and battery, and keeps it in step with the desktop
 * tools. Click handlers change no widget themselves: they call the model, an action or a
 * preference, and the resulting change notice runs showState(), which rewrites the widgets from
 * the current state. Uninstalling follows the same path, as a request makes the state pending, the
 * pending state opens a question, and the answer goes back to the model. The constructor creates
 * the widgets before it subscribes and calls showState(), because that method uses nearly all of
 * them without a null test.
 */
#include "desktoptools/ui/DesktopToolsView.h"

#include "desktoptools/ui/DesktopModeButton.h"
#include "desktoptools/ui/DesktopSheetParts.h"
#include "desktoptools/ui/DesktopToolsTexts.h"
#include "desktoptools/ui/KeptLayoutLabel.h"
#include "foundation/FriendlyMessage.h"
#include "foundation/qt/AppPreferences.h"
#include "ui/QVSheetParts.h"
#include "ui/QVStyle.h"
#include "ui/QVSwitch.h"
#include "ui/ReferenceStyle.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace quarnvel {

namespace {

// The order is also the order of the combo box entries, and both directions between index and mode
// go through this array.
constexpr std::array keepAwakeModes {
    KeepAwakeMode::screenAndTasks, KeepAwakeMode::tasksOnly, KeepAwakeMode::screenOnly};
constexpr std::array fanModes {DesktopFanMode::automatic, DesktopFanMode::cool, DesktopFanMode::max};
constexpr std::array batteryModes {
    DesktopBatteryMode::off, DesktopBatteryMode::limit80, DesktopBatteryMode::chargeToFull};

QLabel *headline(const QString &text, QWidget *parent)
{
    KeptLayoutLabel *label = sheetLabel(text, KeptLayoutLabel::Wrap::none, parent);
    label->setFont(QVStyle::systemFont(13, QFont::DemiBold));
    return label;
}

QLabel *caption(const QString &text, QWidget *parent)
{
    QLabel *label = secondaryLine(text, parent);
    label->setFont(QVStyle::systemFont(10));
    return label;
}

// Buttons in a QDialog are auto-default unless told otherwise, so without the setAutoDefault call
// pressing Enter in the sheet could trigger one of them.
QPushButton *button(const QString &text, const QString &identifier, QWidget *parent)
{
    auto *pushButton = new QPushButton(text, parent);
    fillSheetBackground(pushButton);
    pushButton->setObjectName(identifier);
    pushButton->setAutoDefault(false);
    return pushButton;
}

// A row of one choice button per mode, named after the group and the mode; a click, also on
// the selected one, runs choose.
template <typename Mode, std::size_t count, typename Choose>
QHBoxLayout *modeRow(const std::array<Mode, count> &modes, const char *group,
    std::array<DesktopModeButton *, count> &buttons, QWidget *parent, Choose choose)
{
    // The row has no parent yet; the caller's addLayout takes it over. The buttons do belong to
    // parent from the start.
    auto *row = new QHBoxLayout;
    for (std::size_t at = 0; at < count; ++at) {
        // Copied by value for the click handler, which runs long after this loop has ended.
        const Mode mode = modes.at(at);
        auto *choice = new DesktopModeButton(DesktopToolsTexts::title(mode), parent);
        fillSheetBackground(choice);
        choice->setObjectName(
            QStringLiteral("qv-tools-%1-%2").arg(QString::fromUtf8(group), QString::fromUtf8(toString(mode))));
        // A click does not move the selection, since the button leaves its own checked state
        // alone. Clicking Max asks for that mode, and the row keeps showing Auto until showState()
        // finds Max in the state.
        QObject::connect(choice, &DesktopModeButton::clicked, parent, [choose, mode] { choose(mode); });
        row->addWidget(choice);
        // Stored at the same index as its mode, which is how showState() later pairs buttons with
        // modes.
        buttons.at(at) = choice;
    }
    row->addStretch(1);
    return row;
}

// Holds layouts still while the sheet takes a new state. Each widget shown would lay out every
// layout above it at once; held, the changes post one request, and the sheet is laid out once.
class HeldLayouts {
public:
    explicit HeldLayouts(std::initializer_list<QLayout *> layouts)
        : m_layouts(layouts)
    {
        for (QLayout *layout : m_layouts)
            layout->setEnabled(false);
    }
    // Runs on leaving the scope, whichever way that happens, so a layout cannot stay switched off
    // after an early return.
    ~HeldLayouts()
    {
        for (QLayout *layout : m_layouts)
            layout->setEnabled(true);
    }
    // A copy would switch the layouts on again when it ended, while the original still meant to
    // hold them.
    HeldLayouts(const HeldLayouts &) = delete;
    HeldLayouts &operator=(const HeldLayouts &) = delete;

private:
    // A vector rather than the initializer list itself, whose backing array is gone once the
    // constructor call has finished.
    std::vector<QLayout *> m_layouts;
};

// Returned without a parent: it has to be added to another layout or set on a widget, which then
// owns it. Widgets placed in it are given their parent explicitly by the callers.
QVBoxLayout *section(int spacing = 12)
{
    auto *stack = new QVBoxLayout;
    stack->setSpacing(spacing);
    return stack;
}

} // namespace

// The model's callbacks are used from here on, with state, busy and installing already called by
// the first showState(). Actions::onClose has to be set, since it is called without a test;
// openBatterySettings may be empty, and its button then stays hidden. The preferences are held by
// reference and have to outlive the view.
DesktopToolsView::DesktopToolsView(
    DesktopToolsSheetModel desktop, AppPreferences &preferences, Actions actions, QWidget *parent)
    : QDialog(parent)
    , m_desktop(std::move(desktop))
    , m_preferences(preferences)
    , m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("qv-overlay-hardware"));
    QVBoxLayout *column = sheetColumn(this, 660, 24, 16);
    // The sheet keeps one size; when sections appear or fan lines are added, the scrolled part
    // takes up the difference.
    setFixedSize(660, 650);
    fillWithBackgroundBase(this);

    auto *header = new QHBoxLayout;
    header->addWidget(sheetHeading(tr("Fan & Battery"), this));
    header->addStretch(1);
    QPushButton *done = button(tr("Done"), QStringLiteral("qv-tools-close"), this);
    connect(done, &QPushButton::clicked, this, [this] { m_actions.onClose(); });
    header->addWidget(done);
    column->addLayout(header);

    // Created without a parent because the scroll area takes ownership in setWidget() below. The
    // sections get it as their parent, and showState() finds it again as the parent of m_detail,
    // so m_detail has to stay a direct child.
    auto *content = new QWidget;
    content->setBackgroundRole(QPalette::Window);
    auto *items = new QVBoxLayout(content);
    items->setContentsMargins(0, 4, 0, 4);
    items->setSpacing(20);
    items->addWidget(helperBlock(content));
    m_outdated = sheetLabel(tr("Fan and battery controls are from an older Quarnvel version. Update them to keep "
                               "them working."),
        KeptLayoutLabel::Wrap::words, content);
    m_outdated->setObjectName(QStringLiteral("qv-tools-outdated"));
    // Taken from one label, recoloured, and used for the manual removal notice as well, so both
    // warnings share a colour.
    QPalette warning = m_outdated->palette();
    warning.setColor(QPalette::WindowText, ReferenceStyle::warningText());
    m_outdated->setPalette(warning);
    items->addWidget(m_outdated);
    // An earlier version installed the helper without systemd; its guardian never ran, and
    // only an installer that needs systemd could update it.
    m_manualRemoval = sheetLabel(tr("Fan and battery controls were installed where systemd doesn't run, so they "
                                    "can't work or be updated here. Uninstall them; if that fails, remove them as "
                                    "\u201cRemoving the desktop helper by hand\u201d in Quarnvel's README says."),
        KeptLayoutLabel::Wrap::words, content);
    m_manualRemoval->setObjectName(QStringLiteral("qv-tools-manual-removal"));
    m_manualRemoval->setPalette(warning);
    items->addWidget(m_manualRemoval);
    m_detail = secondaryLine({}, content);
    m_detail->setObjectName(QStringLiteral("qv-tools-detail"));
    items->addWidget(m_detail);
    items->addWidget(caption(tr("Settings go back to normal when you quit Quarnvel or after 24 hours."), content));
    items->addLayout(stayAwakeSection(content));
    items->addLayout(fanSection(content));
    items->addLayout(batterySection(content));
    items->addStretch(1);

    auto *scroller = new QScrollArea(this);
    scroller->setObjectName(QStringLiteral("qv-tools-content"));
    scroller->setAccessibleName(tr("Tools"));
    // Lets the content follow the width of the viewport, so long lines wrap; with the horizontal
    // bar off, anything wider could not be reached.
    scroller->setWidgetResizable(true);
    scroller->setFrameShape(QFrame::NoFrame);
    // A bar that is permanently there keeps the viewport equally wide however much content shows,
    // so wrapped lines do not break anew when a section appears.
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setBackgroundRole(QPalette::Window);
    fillSheetBackground(scroller->verticalScrollBar());
    scroller->setWidget(content);
    // The stretch gives the scroll area the height that header, error line and footer leave over.
    column->addWidget(scroller, 1);
    // Below the scrolled part, so a failure shows where it happened on any screen.
    m_error = errorLine(QStringLiteral("qv-tools-error"), this);
    column->addWidget(m_error);

    auto *footer = new QHBoxLayout;
    m_progress = busyIndicator(this);
    m_progress->setObjectName(QStringLiteral("qv-tools-progress"));
    footer->addWidget(m_progress);
    m_refresh = button(tr("Refresh"), QStringLiteral("qv-tools-refresh"), this);
    connect(m_refresh, &QPushButton::clicked, this, [this] { m_desktop.refresh(); });
    footer->addWidget(m_refresh);
    footer->addStretch(1);
    m_turnOff = button(tr("Turn everything off"), QStringLiteral("qv-tools-turn-off"), this);
    connect(m_turnOff, &QPushButton::clicked, this, [this] { m_desktop.turnEverythingOff(); });
    footer->addWidget(m_turnOff);
    column->addLayout(footer);

    // With this view as the receiver the subscription ends when the view does, so the captured
    // pointer stays valid for each call.
    m_desktop.subscribe(this, [this] { showState(); });
    // Both preferences can change without any change in the tools' state, for example when the
    // mode picker only stores its choice, so they need their own route to showState().
    connect(&m_preferences, &AppPreferences::keepAwakeModeChanged, this, &DesktopToolsView::showState);
    connect(&m_preferences, &AppPreferences::releaseFansWhenCoolChanged, this, &DesktopToolsView::showState);
    showState();
}

// Holds two alternatives, set-up and installed, of which showState() shows one. The cancel button
// sits outside both because installing and updating run the same model call, so it has to be
// reachable from either.
QWidget *DesktopToolsView::helperBlock(QWidget *parent)
{
    auto *block = new QWidget(parent);
    auto *stack = new QVBoxLayout(block);
    stack->setContentsMargins(0, 0, 0, 0);

    m_setup = new QWidget(block);
    auto *setup = section();
    setup->setContentsMargins(0, 0, 0, 0);
    m_setup->setLayout(setup);
    setup->addWidget(headline(tr("Set up"), m_setup));
    m_installExplained = sheetLabel(tr("Fan, battery and Wi-Fi controls need a one-time install (asks for your "
                                       "password). Keeping only the screen on works without it."),
        KeptLayoutLabel::Wrap::words, m_setup);
    setup->addWidget(m_installExplained);
    // Left empty here; showState() fills in the reason and shows this line in place of the
    // explanation and the install button.
    m_installUnavailable = sheetLabel({}, KeptLayoutLabel::Wrap::words, m_setup);
    m_installUnavailable->setObjectName(QStringLiteral("qv-tools-helper-unavailable"));
    setup->addWidget(m_installUnavailable);
    m_install = button(tr("Install"), QStringLiteral("qv-tools-helper-install"), m_setup);
    connect(m_install, &QPushButton::clicked, this, [this] { m_desktop.installHelper(); });
    setup->addWidget(m_install, 0, Qt::AlignLeft);
    stack->addWidget(m_setup);

    m_installed = new QWidget(block);
    auto *installed = new QHBoxLayout(m_installed);
    installed->setContentsMargins(0, 0, 0, 0);
    installed->addWidget(headline(tr("Installed"), m_installed));
    installed->addStretch(1);
    m_update = button(tr("Update\u2026"), QStringLiteral("qv-tools-helper-update"), m_installed);
    connect(m_update, &QPushButton::clicked, this, [this] { m_desktop.installHelper(); });
    installed->addWidget(m_update);
    m_remove = button(tr("Uninstall\u2026"), QStringLiteral("qv-tools-helper-remove"), m_installed);
    // Only asks. The question box appears once the state reports a pending removal, and nothing is
    // removed before it is answered.
    connect(m_remove, &QPushButton::clicked, this, [this] { m_desktop.requestHelperRemoval(); });
    installed->addWidget(m_remove);
    stack->addWidget(m_installed);

    // The prompt may wait for ever (no one answers it, or it shows on another screen).
    m_cancelInstall = button(tr("Cancel"), QStringLiteral("qv-tools-helper-cancel"), block);
    connect(m_cancelInstall, &QPushButton::clicked, this, [this] { m_desktop.cancelInstall(); });
    stack->addWidget(m_cancelInstall, 0, Qt::AlignLeft);
    return block;
}

// Returns a layout without an owner for the caller to add, as the fan and battery sections do.
QLayout *DesktopToolsView::stayAwakeSection(QWidget *parent)
{
    QVBoxLayout *stack = section();
    auto *row = new QHBoxLayout;
    row->addWidget(headline(tr("Stay Awake"), parent));
    row->addStretch(1);
    m_awake = new QVSwitch(tr("Stay Awake"), parent);
    m_awake->setObjectName(QStringLiteral("qv-tools-awake"));
    // The mode is read at the moment of the click, so a choice made in the picker since the sheet
    // opened counts.
    connect(m_awake, &QVSwitch::clicked, this,
        [this](bool on) { m_desktop.setKeepAwake(on, m_preferences.keepAwakeMode()); });
    row->addWidget(m_awake);
    stack->addLayout(row);

    auto *picker = new QHBoxLayout;
    KeptLayoutLabel *label = sheetLabel(tr("Mode"), KeptLayoutLabel::Wrap::none, parent);
    picker->addWidget(label);
    m_awakeMode = new QComboBox(parent);
    m_awakeMode->setObjectName(QStringLiteral("qv-tools-awake-mode"));
    label->setBuddy(m_awakeMode);
    for (KeepAwakeMode mode : keepAwakeModes)
        m_awakeMode->addItem(DesktopToolsTexts::title(mode));
    // QComboBox sends activated only for a choice by the user, so the setCurrentIndex call in
    // showState() does not write the preference back. Picking a mode stores it and does not itself
    // call setKeepAwake.
    connect(m_awakeMode, &QComboBox::activated, this,
        [this](int index) { m_preferences.setKeepAwakeMode(keepAwakeModes.at(static_cast<std::size_t>(index))); });
    picker->addWidget(m_awakeMode);
    picker->addStretch(1);
    stack->addLayout(picker);

    m_paused = secondaryLine(tr("Paused because the battery is low. It resumes when you plug in."), parent);
    m_paused->setObjectName(QStringLiteral("qv-tools-awake-paused"));
    stack->addWidget(m_paused);
    m_awakeCaption = secondaryLine({}, parent);
    m_awakeCaption->setObjectName(QStringLiteral("qv-tools-awake-caption"));
    stack->addWidget(m_awakeCaption);
    return stack;
}

QLayout *DesktopToolsView::fanSection(QWidget *parent)
{
    QVBoxLayout *stack = section();
    stack->addWidget(headline(tr("Fan"), parent));
    // The release preference is read on each click and passed along with whichever mode was
    // chosen, Auto included. Flipping the switch below stores the preference and sends no fan
    // request from here.
    stack->addLayout(modeRow(fanModes, "fan", m_fanModes, parent,
        [this](DesktopFanMode mode) { m_desktop.setFan(mode, m_preferences.releaseFansWhenCool()); }));
    // Starts empty; showFans() adds and removes its labels as the number of reported fans changes.
    m_fanLines = section(4);
    stack->addLayout(m_fanLines);

    // Wrapped in a widget of its own so that label and switch can be hidden together when there
    // are no fans.
    m_releaseRow = new QWidget(parent);
    m_releaseRow->setBackgroundRole(QPalette::Window);
    auto *release = new QHBoxLayout(m_releaseRow);
    release->setContentsMargins(0, 0, 0, 0);
    const QString releaseTitle = tr("Return fans to the system when cool");
    release->addWidget(sheetLabel(releaseTitle, KeptLayoutLabel::Wrap::none, m_releaseRow));
    release->addStretch(1);
    m_releaseFans = new QVSwitch(releaseTitle, m_releaseRow);
    m_releaseFans->setObjectName(QStringLiteral("qv-tools-release-fans"));
    connect(m_releaseFans, &QVSwitch::clicked, &m_preferences, &AppPreferences::setReleaseFansWhenCool);
    release->addWidget(m_releaseFans);
    stack->addWidget(m_releaseRow);
    stack->addWidget(caption(tr("Auto lets the system control the fans. Cool runs the fans faster when hot. Max "
                                "runs them at full speed."),
        parent));
    return stack;
}

QLayout *DesktopToolsView::batterySection(QWidget *parent)
{
    QVBoxLayout *stack = section();
    stack->addWidget(headline(tr("Battery"), parent));
    stack->addLayout(modeRow(batteryModes, "battery", m_batteryModes, parent,
        [this](DesktopBatteryMode mode) { m_desktop.setBattery(mode); }));
    stack->addWidget(caption(tr("80% limit stops charging at 80% to protect the battery. Charge to 100% "
                                "fills it up once. The system may also limit charging on its own."),
        parent));
    m_batteryPercent = sheetLabel({}, KeptLayoutLabel::Wrap::none, parent);
    m_batteryPercent->setObjectName(QStringLiteral("qv-tools-battery-percent"));
    stack->addWidget(m_batteryPercent);
    m_chargeNote = caption(tr("The charge limit isn't available on this computer. Battery settings in the system can "
                              "protect the battery instead."),
        parent);
    m_chargeNote->setObjectName(QStringLiteral("qv-tools-charge-note"));
    stack->addWidget(m_chargeNote);
    m_batterySettings = button(tr("Battery settings\u2026"), QStringLiteral("qv-tools-battery-settings"), parent);
    connect(m_batterySettings, &QPushButton::clicked, this, [this] { m_actions.openBatterySettings(); });
    stack->addWidget(m_batterySettings, 0, Qt::AlignLeft);
    return stack;
}

// Null while no uninstall question is open.
QMessageBox *DesktopToolsView::confirmation() const
{
    return m_confirmation;
}

// QDialog comes here for Escape and for closing the window. The base class is not called, so the
// sheet stays open until its owner acts on onClose, just as with Done.
void DesktopToolsView::reject()
{
    m_actions.onClose();
}

// Asks for fresh readings each time the sheet is shown; until they arrive it displays the state it
// already has.
void DesktopToolsView::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    m_desktop.refresh();
}

// An empty result means that an install can be offered. The tests go from general to particular:
// without systemd the hardware does not matter, and the Wi-Fi hint is reached only when the helper
// could control nothing as things stand. A computer without controllable fans but with wireless is
// thus told about iw, and one without wireless that there is nothing to install.
QString DesktopToolsView::installUnavailableReason(const DesktopToolsControllerState &state)
{
    // The helper's guardian is a systemd service: without systemd there is nothing to install.
    if (!state.system.serviceManagerRuns)
        return tr("Fan, battery and Wi-Fi controls need systemd, which isn't running on this computer. Keeping only "
                  "the screen on works without it.");
    if (state.helperCanControlSomething())
        return {};
    if (state.system.wireless)
        return tr("This computer has no fan or charge limit that Quarnvel can control, and Wi-Fi Low Latency needs "
                  "the iw tool. Install the iw package, then open this again. Keeping only the screen on works "
                  "without an install.");
    return tr("This computer has no fan, charge limit or Wi-Fi that Quarnvel can control, so there is nothing to "
              "install. Keeping only the screen on works without it.");
}

// Can be run at any time after construction and as often as needed, since it derives what it shows
// from the state, the model's flags and the preferences, not from what the widgets showed before.
void DesktopToolsView::showState()
{
    // Declared first, so it is destroyed last and the layouts come back only after the final
    // change. It covers the sheet's own layout and that of the scrolled content.
    const HeldLayouts held {layout(), m_detail->parentWidget()->layout()};
    const DesktopToolsControllerState &state = m_desktop.state();
    const bool busy = m_desktop.busy();
    const bool installed = state.helperInstalled;
    const std::optional<DesktopToolsCapabilities> &capabilities = state.capabilities;

    const QString unavailable = installUnavailableReason(state);
    m_setup->setVisible(!installed);
    m_installExplained->setVisible(unavailable.isEmpty());
    m_installUnavailable->setText(unavailable);
    m_installUnavailable->setVisible(!unavailable.isEmpty());
    m_install->setVisible(unavailable.isEmpty());
    m_installed->setVisible(installed);
    const bool updatable = state.helperUpdatable();
    m_update->setVisible(updatable);
    // Busy disables these three but not the cancel button, which has to stay usable while an
    // install is running.
    for (QPushButton *helper : {m_install, m_update, m_remove})
        helper->setEnabled(!busy);
    m_cancelInstall->setVisible(m_desktop.installing());
    // Both notices can show at once: an outdated helper on a computer where systemd isn't running
    // meets both conditions.
    m_outdated->setVisible(installed && updatable);
    m_manualRemoval->setVisible(installed && !state.system.serviceManagerRuns);
    // The inspection's word on the hardware ("… controls are ready.") would contradict a sheet
    // that says the controls cannot work here.
    const bool controlsCanWork = state.system.serviceManagerRuns && (installed || unavailable.isEmpty());
    m_detail->setVisible(controlsCanWork && capabilities && !capabilities->detail.empty());
    // The raw detail is remembered so that its friendly sentence is worked out only when it
    // changes. If the capabilities go away the label is hidden with its old text, which still fits
    // should the same detail return.
    if (capabilities && capabilities->detail != m_detailShown) {
        m_detailShown = capabilities->detail;
        m_detail->setText(QString::fromStdString(
            FriendlyMessage::text(m_detailShown, FriendlyMessage::Context::action)));
    }

    const KeepAwakeMode preferred = m_preferences.keepAwakeMode();
    m_awake->setChecked(state.awakeActive);
    m_awake->setEnabled(!busy);
    // The distance from the start of the array is the combo box index: tasksOnly is the second
    // entry and gives 1.
    m_awakeMode->setCurrentIndex(
        static_cast<int>(std::ranges::find(keepAwakeModes, preferred) - keepAwakeModes.begin()));
    m_awakeMode->setEnabled(!busy);
    m_paused->setVisible(state.awakePaused);
    m_awakeCaption->setText(DesktopToolsTexts::stayAwakeCaption(preferred));

    // Auto needs only an installed helper, so it can still be chosen when no fans are reported,
    // while Cool and Max need at least one. An unknown set of capabilities counts as no fans.
    for (std::size_t at = 0; at < fanModes.size(); ++at) {
        const bool needsFans = fanModes.at(at) != DesktopFanMode::automatic;
        m_fanModes.at(at)->setSelected(fanModes.at(at) == state.fanMode);
        m_fanModes.at(at)->setEnabled(
            !busy && installed && (!needsFans || (capabilities && !capabilities->fans.empty())));
    }
    showFans(state);
    m_releaseRow->setVisible(capabilities && !capabilities->fans.empty());
    m_releaseFans->setChecked(m_preferences.releaseFansWhenCool());

    // The same rule as for the fans: Off stays available without charge control, the 80% limit and
    // full charge do not.
    for (std::size_t at = 0; at < batteryModes.size(); ++at) {
        const bool needsCharging = batteryModes.at(at) != DesktopBatteryMode::off;
        m_batteryModes.at(at)->setSelected(batteryModes.at(at) == state.batteryMode);
        m_batteryModes.at(at)->setEnabled(
            !busy && installed && (!needsCharging || (capabilities && capabilities->chargingControlAvailable)));
    }
    const bool hasPercent = capabilities && capabilities->batteryPercent;
    m_batteryPercent->setVisible(hasPercent);
    // The percentage is read only when it is there; otherwise the hidden label keeps its last
    // text.
    if (hasPercent)
        m_batteryPercent->setText(DesktopToolsTexts::batteryLine(*capabilities->batteryPercent));
    // Waits for the capabilities of an installed helper, so the note does not claim that the limit
    // is missing before that is known.
    const bool noChargeRoute = installed && capabilities && !capabilities->chargingControlAvailable;
    m_chargeNote->setVisible(noChargeRoute);
    // An action that was not supplied hides the button, which is why its click handler can call it
    // without a test.
    m_batterySettings->setVisible(noChargeRoute && m_actions.openBatterySettings);

    showError(m_error, state.errorMessage);
    m_progress->setVisible(busy);
    m_refresh->setEnabled(!busy);
    m_turnOff->setEnabled(!busy);
    // Comes after the other widgets are up to date, since it may open a box over the sheet.
    showConfirmation(state.helperRemovalPending);
}

// Labels are reused by position: surplus ones go from the end, missing ones are added, then names
// and texts are rewritten. Going from two fans to three creates one label and refreshes all three.
void DesktopToolsView::showFans(const DesktopToolsControllerState &state)
{
    // Gives the reference below something lasting to bind to when there are no capabilities; as
    // both choices are const vectors, the list is not copied.
    static const std::vector<DesktopFanCapability> none;
    const std::vector<DesktopFanCapability> &fans = state.capabilities ? state.capabilities->fans : none;
    while (m_fanLabels.size() > fans.size()) {
        m_fanLines->removeWidget(m_fanLabels.back()); // a held layout would not see it go
        delete m_fanLabels.back();
        m_fanLabels.pop_back();
    }
    QWidget *content = m_detail->parentWidget();
    while (m_fanLabels.size() < fans.size()) {
        QLabel *line = caption({}, content);
        // One short line whose text changes with each reading: unwrapped, its size takes one
        // measurement instead of the several a wrapped label's size hint makes.
        line->setWordWrap(false);
        m_fanLines->addWidget(line);
        m_fanLabels.push_back(line);
    }
    for (std::size_t at = 0; at < fans.size(); ++at) {
        // The name follows the fan's own index, not its place in the list: a single fan with index
        // 1 is named qv-tools-fan-line-1 and reads "Fan 2".
        m_fanLabels.at(at)->setObjectName(QStringLiteral("qv-tools-fan-line-%1").arg(fans.at(at).index));
        m_fanLabels.at(at)->setText(DesktopToolsTexts::fanLine(fans.at(at)));
    }
}

// Brings the box in line with the state, so it may be called on each update: pending with a box
// open, or neither, changes nothing. Otherwise it opens the question or withdraws it.
void DesktopToolsView::showConfirmation(bool pending)
{
    if (pending == !m_confirmation.isNull())
        return;
    if (!pending) {
        // Taken away first, so closing it does not answer for the user.
        QMessageBox *open = m_confirmation;
        // Closing emits finished, whose handler compares its box with this pointer; cleared, it no
        // longer matches and neither confirm nor cancel is sent.
        m_confirmation = nullptr;
        open->close();
        return;
    }
    m_confirmation = sheetAlert(tr("Uninstall fan and battery controls?"),
        tr("Fan, battery and Wi-Fi settings go back to normal first. Quit any other copy of Quarnvel before you "
           "continue. To use these controls again, install them again."),
        this);
    m_confirmation->setObjectName(QStringLiteral("qv-tools-uninstall-confirmation"));
    QPushButton *uninstall = m_confirmation->addButton(tr("Uninstall"), QMessageBox::DestructiveRole);
    uninstall->setObjectName(QStringLiteral("qv-tools-uninstall"));
    QPushButton *cancel = m_confirmation->addButton(QMessageBox::Cancel);
    // Escape and closing the box count as Cancel, and Cancel is the default too, so Enter on a
    // freshly opened box does not uninstall.
    m_confirmation->setEscapeButton(cancel);
    m_confirmation->setDefaultButton(cancel);
    QMessageBox *box = m_confirmation;
    connect(box, &QDialog::finished, this, [this, box, uninstall] {
        if (m_confirmation != box)
            return;
        // Cleared before the model is told, because the model's answer may run showState() at
        // once; with nothing pending any more, that call then finds no box to withdraw.
        m_confirmation = nullptr;
        // Only a click on Uninstall confirms; every other way of finishing the box cancels the
        // request, so the state does not stay pending.
        if (box->clickedButton() == uninstall)
            m_desktop.confirmHelperRemoval();
        else
            m_desktop.cancelHelperRemoval();
    });
    // open() returns at once and the answer arrives through finished. A blocking exec() would hold
    // up showState() halfway, with the sheet's layouts still switched off.
    m_confirmation->open();
}

} // namespace quarnvel
