/*
 * Builds its widgets once in the constructor and afterwards rewrites their texts, bars and lines
 * in place. The controller's signals each lead to one show method; a snapshot also redraws the
 * desktop-dependent parts, the histories and the table. Clicks take the opposite path: their
 * handlers ask the controller or the desktop controls for a change and leave the widgets alone,
 * which are redrawn when the new state is reported. The two alerts and the inspector sit in
 * QPointers, so one of a kind is open at a time. Showing and hiding the page tells the controller
 * whether samples are wanted.
 */
#include "status/ui/StatusPane.h"

#include "foundation/DateTexts.h"
#include "status/controller/StatusController.h"
#include "status/ui/StatusBigValue.h"
#include "status/ui/StatusCard.h"
#include "status/ui/StatusCardGrid.h"
#include "status/ui/StatusCards.h"
#include "status/ui/StatusCoreBars.h"
#include "status/ui/StatusPillButton.h"
#include "status/ui/StatusProcessInspector.h"
#include "status/ui/StatusProcessTable.h"
#include "status/ui/StatusSparkline.h"
#include "status/ui/StatusStyle.h"
#include "ui/QVBusyBar.h"
#include "ui/QVElidedLabel.h"
#include "ui/QVFonts.h"
#include "ui/QVFractionBar.h"
#include "ui/QVSheetParts.h"
#include "ui/QVStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace quarnvel {

namespace {

// The order here is the order of the pills from left to right. The lower-cased text also forms the
// pill's object name, "Auto" giving "qv-status-fan-auto", by which showDesktop finds it again, so
// the texts must differ from one another.
constexpr std::pair<StatusFanMode, const char *> fanModes[]
    = {{StatusFanMode::automatic, "Auto"}, {StatusFanMode::cool, "Cool"}, {StatusFanMode::max, "Max"}};

QLabel *label(QColor colour = StatusStyle::label())
{
    auto *text = new QLabel;
    QPalette palette = text->palette();
    palette.setColor(QPalette::WindowText, colour);
    text->setPalette(palette);
    return text;
}

// A button drawn as its text alone.
QPushButton *plainButton(const QString &name)
{
    auto *button = new QPushButton;
    button->setObjectName(name);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(QVStyle::systemFont(11));
    return button;
}

// Setting a style sheet replaces the one before, so this can be called again whenever the colour
// changes. While disabled the button keeps its red, green and blue and drops to an alpha of 110
// out of 255, so a green "on" state can still be told from a grey one.
void colourPlainButton(QPushButton *button, QColor colour)
{
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none;"
                                         " padding: 0; text-align: left; }"
                                         "QPushButton:disabled { color: rgba(%2, %3, %4, 110); }")
                              .arg(colour.name(QColor::HexArgb))
                              .arg(colour.red())
                              .arg(colour.green())
                              .arg(colour.blue()));
}

QHBoxLayout *row(QWidget *owner)
{
    auto *layout = new QHBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

// A footer line: cut with an ellipsis where the card is too narrow for it.
QVElidedLabel *footerLine()
{
    auto *line = new QVElidedLabel;
    line->setObjectName(QStringLiteral("qv-status-footer"));
    line->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return line;
}

// A null footer is for cards whose footer is made of several widgets, Health and Battery; their
// callers fill it themselves.
void showFigures(StatusCard *card, QVElidedLabel *footer, const StatusCardFigures &figures)
{
    card->setTint(figures.tint);
    card->setBadges(figures.badges, figures.tagTint);
    card->bigValue().set(figures.value, figures.unit);
    if (footer)
        footer->setText(figures.footer);
}

// Closes an alert whose question or message went away, without acting on it.
void dismiss(QPointer<QMessageBox> &alert)
{
    // The pointer is cleared before close(), because closing emits finished() at once. The handler
    // then sees that the box is no longer the current one and returns; in the other order it would
    // take the closing for the user's answer.
    if (QMessageBox *open = alert) {
        alert = nullptr;
        open->close();
    }
}

} // namespace

StatusPane::StatusPane(StatusController &status, StatusDesktopControls desktop, QWidget *parent)
    : StatusPane(status, std::move(desktop), StatusProcessServices::production(), parent)
{
}

// makeLoadingRow runs among the initialisers, before the members declared after m_loading have
// their values, so it must not read or set those. The widgets are made without a parent and get
// one when they are put into a layout.
StatusPane::StatusPane(
    StatusController &status, StatusDesktopControls desktop, StatusProcessServices services, QWidget *parent)
    : QWidget(parent)
    , m_status(status)
    , m_desktop(std::move(desktop))
    , m_services(std::move(services))
    , m_loading(makeLoadingRow())
    , m_content(new QWidget)
{
    setObjectName(QStringLiteral("qv-status-page"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 20);
    column->setSpacing(12);
    auto *title = new QLabel(QStringLiteral("Status"));
    title->setObjectName(QStringLiteral("qv-status-title"));
    title->setFont(QVFonts::display(28, QFont::Medium));
    title->setContentsMargins(0, 0, 0, 6);
    column->addWidget(title);
    // The loading row and the content both stretch, but one of them is hidden at a time, so the
    // visible one takes the whole height below the title.
    column->addWidget(m_loading, 1);

    auto *content = new QVBoxLayout(m_content);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(12);
    content->addWidget(makeCards());
    // The services stay in m_services as well, since showInspected hands them to the inspector
    // later.
    m_table = new StatusProcessTable(m_status, m_services);
    content->addWidget(m_table, 1);
    column->addWidget(m_content, 1);

    connect(&m_status, &StatusController::snapshotChanged, this, &StatusPane::showSnapshot);
    connect(&m_status, &StatusController::historiesChanged, this, &StatusPane::showHistories);
    connect(&m_status, &StatusController::pendingActionChanged, this, &StatusPane::showPendingAction);
    connect(&m_status, &StatusController::actionMessageChanged, this, &StatusPane::showActionMessage);
    connect(&m_status, &StatusController::inspectedChanged, this, &StatusPane::showInspected);
    // The callback belongs to the desktop controls' own changes, which come independently of the
    // controller's samples.
    m_desktop.watch(this, [this] { showDesktop(); });
    // Signals tell of later changes only, so the present state is drawn by hand. Without a
    // snapshot showSnapshot returns before it reaches the desktop part, hence the separate
    // showDesktop call, which gives the low latency button its first colour and settles which half
    // of the fan card is visible.
    showSnapshot();
    showDesktop();
}

// Null again as soon as the question is answered or dismissed, even though the box itself may live
// a little longer.
QMessageBox *StatusPane::confirmation() const
{
    return m_confirmation;
}

QMessageBox *StatusPane::outcome() const
{
    return m_outcome;
}

StatusProcessInspector *StatusPane::inspector() const
{
    return m_inspector;
}

// Equal stretches on both sides keep the bar and the text together in the middle.
QWidget *StatusPane::makeLoadingRow()
{
    auto *loading = new QWidget;
    loading->setObjectName(QStringLiteral("qv-status-loading"));
    auto *layout = row(loading);
    layout->setSpacing(10);
    layout->addStretch(1);
    layout->addWidget(busyBar({60, 6}), 0, Qt::AlignVCenter);
    auto *text = label();
    text->setObjectName(QStringLiteral("qv-status-loading-text"));
    text->setFont(QVStyle::systemFont(12));
    text->setText(tr("Reading your computer…"));
    layout->addWidget(text, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    return loading;
}

// Returns the footer beside the card, so that showFigures can write to it directly.
StatusPane::Card StatusPane::textCard(const QString &icon, const QString &title, QWidget *middle)
{
    auto *footer = footerLine();
    // "normal · 10 cores · Load avg 3.2" fills a narrow card: it shrinks before it is cut.
    footer->setMinimumFontScale(StatusCard::smallestTextScale);
    return {new StatusCard(icon, title, middle, footer), footer};
}

QWidget *StatusPane::makeCards()
{
    m_healthReason = label();
    // The reason takes one line, so the footer has two: the system's name and its uptime.
    auto *footer = new QWidget;
    auto *lines = new QVBoxLayout(footer);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(2);
    for (QVElidedLabel *&line : m_healthFooter) {
        line = footerLine();
        lines->addWidget(line);
    }
    // The last argument is the height of one line in the size-12 system font, matching the
    // one-line reason. The footer pointer stays null because the two lines are kept in
    // m_healthFooter.
    m_health = {new StatusCard(QStringLiteral("heartbeat"), QStringLiteral("Health"), m_healthReason, footer,
                    QFontMetrics(QVStyle::systemFont(12)).height()),
        nullptr};
    m_cores = new StatusCoreBars;
    m_cpu = textCard(QStringLiteral("cpu"), QStringLiteral("CPU"), m_cores);
    m_gpuLine = new StatusSparkline(StatusStyle::blue());
    m_gpu = textCard(QStringLiteral("cpu-2"), QStringLiteral("GPU"), m_gpuLine);
    m_memoryLine = new StatusSparkline(StatusStyle::blue());
    m_memory = textCard(QStringLiteral("stack-2"), QStringLiteral("Memory"), m_memoryLine);
    m_diskBar = new QVFractionBar;
    m_disk = textCard(QStringLiteral("database"), QStringLiteral("Free space"), m_diskBar);
    m_battery = makeBatteryCard();
    m_network = makeNetworkCard();
    m_fan = makeFanCard();
    // This is the order in which the grid receives the cards. It differs from the order they are
    // built in: Battery stands before Free space.
    const std::array<StatusCard *, 8> cards {
        m_health.card, m_cpu.card, m_gpu.card, m_memory.card, m_battery, m_disk.card, m_network, m_fan};
    // Runs parallel to the array above, so a card added or moved there needs the same change here;
    // index 4 pairs m_battery with "qv-status-card-battery".
    const char *names[] = {"health", "cpu", "gpu", "memory", "battery", "disk", "network", "fan"};
    for (std::size_t index = 0; index < cards.size(); ++index)
        cards[index]->setObjectName(QStringLiteral("qv-status-card-") + QLatin1String(names[index]));
    return new StatusCardGrid(cards);
}

// The footer holds a plain line and a button side by side; showSnapshot shows one of them,
// depending on whether there is a heaviest drain.
StatusCard *StatusPane::makeBatteryCard()
{
    m_batteryStatus = label();
    auto *footer = new QWidget;
    auto *layout = row(footer);
    m_batteryFooter = footerLine();
    layout->addWidget(m_batteryFooter);
    m_drain = plainButton(QStringLiteral("qv-status-drain"));
    colourPlainButton(m_drain, StatusStyle::label());
    // The drain is asked for at the click, so the group opened is the current one and not the one
    // last drawn. The inspector itself opens through inspectedChanged and showInspected.
    connect(m_drain, &QPushButton::clicked, this, [this] { m_status.setInspected(m_status.heaviestDrain()); });
    layout->addWidget(m_drain);
    layout->addStretch(1);
    return new StatusCard(QStringLiteral("battery-3"), QStringLiteral("Battery"), m_batteryStatus, footer);
}

StatusCard *StatusPane::makeNetworkCard()
{
    m_networkLine = new StatusSparkline(StatusStyle::blue());
    auto *footer = new QWidget;
    auto *layout = row(footer);
    m_upload = footerLine();
    layout->addWidget(m_upload);
    layout->addStretch(1);
    m_lowLatency = plainButton(QStringLiteral("qv-status-low-latency"));
    m_lowLatency->setText(QStringLiteral("Low latency"));
    // Asks for the opposite of the state at the moment of the click. The button's colour follows
    // later in showDesktop, when the controls report the result.
    connect(m_lowLatency, &QPushButton::clicked, this,
        [this] { m_desktop.setWiFiLowLatency(!m_desktop.state().wifiLowLatency); });
    layout->addWidget(m_lowLatency);
    return new StatusCard(QStringLiteral("world"), QStringLiteral("Network"), m_networkLine, footer);
}

// The middle holds both the "No fans reported" text and the row of pills, and showDesktop chooses
// between them.
StatusCard *StatusPane::makeFanCard()
{
    auto *middle = new QWidget;
    auto *stack = new QVBoxLayout(middle);
    stack->setContentsMargins(0, 0, 0, 0);
    m_noFans = label();
    m_noFans->setText(QStringLiteral("No fans reported"));
    stack->addWidget(m_noFans);
    m_pills = new QWidget;
    auto *pills = row(m_pills);
    pills->setSpacing(8);
    for (const auto &[mode, text] : fanModes) {
        auto *pill = new StatusPillButton(QString::fromLatin1(text));
        pill->setObjectName(QStringLiteral("qv-status-fan-") + QString::fromLatin1(text).toLower());
        // The mode is captured by value, so that a pill keeps its own after the loop. A click does
        // not select the pill; the selection comes from the reported fan mode in showDesktop.
        connect(pill, &QAbstractButton::clicked, this, [this, mode] { m_desktop.setFan(mode); });
        pills->addWidget(pill, 0, Qt::AlignVCenter);
    }
    pills->addStretch(1);
    stack->addWidget(m_pills);
    m_fanFooter = footerLine();
    return new StatusCard(QStringLiteral("propeller"), QStringLiteral("Fan"), middle, m_fanFooter);
}

// Until the first sample there is nothing to put in the cards, so the content stays hidden and the
// method stops after switching the two parts.
void StatusPane::showSnapshot()
{
    const auto &snapshot = m_status.snapshot();
    m_loading->setVisible(!snapshot);
    m_content->setVisible(snapshot.has_value());
    if (!snapshot)
        return;
    const StatusCardFigures health
        = StatusCards::health(*snapshot, m_status.health(), std::chrono::system_clock::now(), DateTexts::current());
    showFigures(m_health.card, nullptr, health);
    // There may be fewer lines than labels: with one line the second label is emptied, so no text
    // of an earlier sample remains. Lines beyond the second are not shown.
    for (std::size_t at = 0; at < m_healthFooter.size(); ++at)
        m_healthFooter[at]->setText(
            at < std::size_t(health.footerLines.size()) ? health.footerLines[qsizetype(at)] : QString());
    m_healthReason->setText(health.middle);

    showFigures(m_cpu.card, m_cpu.footer, StatusCards::cpu(snapshot->cpu));
    m_cores->setValues(snapshot->cpu.perCore);
    showFigures(m_gpu.card, m_gpu.footer, StatusCards::gpu(snapshot->gpu));
    showFigures(m_memory.card, m_memory.footer, StatusCards::memory(snapshot->memory));

    // Read once, so that the battery's figures and the choice between line and button rest on the
    // same answer.
    const auto drain = m_status.heaviestDrain();
    const StatusCardFigures battery = StatusCards::battery(snapshot->battery, drain);
    showFigures(m_battery, nullptr, battery);
    m_batteryStatus->setText(battery.middle);
    // The text goes to whichever of the two is visible; the hidden one may keep an old text until
    // its turn comes.
    m_batteryFooter->setVisible(!drain);
    m_drain->setVisible(drain.has_value());
    if (drain)
        m_drain->setText(battery.footer);
    else
        m_batteryFooter->setText(battery.footer);

    const StatusCardFigures disk = StatusCards::disk(snapshot->disk);
    showFigures(m_disk.card, m_disk.footer, disk);
    m_diskBar->set(disk.fraction, StatusStyle::blue());

    const StatusCardFigures network = StatusCards::network(snapshot->network);
    showFigures(m_network, m_upload, network);
    // This line is scaled by a maximum worked out from its own history, whereas showHistories
    // gives the GPU and memory lines a fixed top.
    m_networkLine->set(snapshot->network.history, StatusCards::networkMaximum(snapshot->network.history));
    m_lowLatency->setVisible(snapshot->network.isWiFi);
    // The fan card needs the snapshot's fans as well as the desktop state, so a new sample has to
    // redraw it too.
    showDesktop();
    showHistories();
    m_table->showSnapshot(*snapshot);
}

// The fixed top of 100 keeps the height of a point comparable from one sample to the next.
void StatusPane::showHistories()
{
    m_gpuLine->set(m_status.gpuHistory(), 100);
    m_memoryLine->set(m_status.memoryHistory(), 100);
}

// Runs after a desktop change, after a sample and once from the constructor, so it must manage
// without a snapshot.
void StatusPane::showDesktop()
{
    // One copy serves the whole method, so the button, the card and the pills agree with each
    // other.
    const StatusDesktopState desktop = m_desktop.state();
    // The low latency button and the pills share this condition: a missing helper or a change
    // still under way disables them together.
    const bool usable = !desktop.busy && desktop.helperInstalled;
    m_lowLatency->setEnabled(usable);
    m_lowLatency->setToolTip(StatusCards::lowLatencyHelp(desktop));
    colourPlainButton(m_lowLatency, desktop.wifiLowLatency ? StatusStyle::green() : StatusStyle::label());

    const auto &snapshot = m_status.snapshot();
    // Gives the fan figures an empty list before the first sample, the same input as a machine
    // that reports no fans.
    const std::vector<StatusFan> noFans;
    const StatusCardFigures fan = StatusCards::fan(snapshot ? snapshot->fans : noFans, desktop);
    showFigures(m_fan, m_fanFooter, fan);
    const bool fanShown = snapshot && !snapshot->fans.empty();
    m_noFans->setVisible(!fanShown);
    m_pills->setVisible(fanShown);
    for (const auto &[mode, text] : fanModes) {
        // The result is used without a null test, so the name must be put together exactly as in
        // makeFanCard.
        auto *pill = m_pills->findChild<StatusPillButton *>(
            QStringLiteral("qv-status-fan-") + QString::fromLatin1(text).toLower());
        // A mode that is not in fanModes leaves the three pills unselected.
        pill->setSelected(desktop.fanMode == mode);
        pill->setEnabled(usable);
    }
}

// Brings the alert in line with the controller: nothing pending closes it, an open one is kept,
// and otherwise a new one is opened.
void StatusPane::showPendingAction()
{
    const auto &pending = m_status.pendingAction();
    if (!pending) {
        dismiss(m_confirmation);
        return;
    }
    // Reusing the open box keeps repeated signals from stacking alerts on top of each other.
    if (m_confirmation) {
        m_confirmation->setText(StatusCards::confirmationTitle(pending));
        return;
    }
    const bool force = pending->kind == StatusPendingAction::Kind::forceQuit;
    QMessageBox *box
        = sheetAlert(StatusCards::confirmationTitle(pending), StatusCards::confirmationMessage(*pending), this);
    box->setObjectName(QStringLiteral("qv-status-confirmation"));
    QPushButton *act
        = box->addButton(force ? QStringLiteral("Force Quit") : QStringLiteral("Quit"), QMessageBox::DestructiveRole);
    // Cancel is the default button and has the reject role, so neither Return nor Escape quits a
    // process by accident.
    box->setDefaultButton(box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole));
    m_confirmation = box;
    connect(box, &QMessageBox::finished, this, [this, box, act] {
        if (m_confirmation != box)
            return; // closed because nothing is pending any more
        // Cleared before the controller is told, because its answer can lead straight back into
        // showPendingAction, which must not find this finished box and treat it as open.
        m_confirmation = nullptr;
        // Escape and closing the window count as Cancel, since the clicked button is then not the
        // destructive one.
        if (box->clickedButton() == act)
            m_status.confirmPendingAction();
        else
            m_status.setPendingAction(std::nullopt);
    });
    // open() returns at once and the answer arrives through finished(), so samples go on reaching
    // the page behind the question.
    box->open();
}

// Follows the same pattern as showPendingAction, with the controller's message in place of the
// question.
void StatusPane::showActionMessage()
{
    const auto &message = m_status.actionMessage();
    if (!message) {
        dismiss(m_outcome);
        return;
    }
    if (m_outcome) {
        m_outcome->setText(QString::fromStdString(*message));
        return;
    }
    QMessageBox *box = sheetAlert(QString::fromStdString(*message), {}, this);
    box->setObjectName(QStringLiteral("qv-status-outcome"));
    // The reject role lets Escape close an alert that has this one button.
    box->setDefaultButton(box->addButton(QStringLiteral("OK"), QMessageBox::RejectRole));
    m_outcome = box;
    connect(box, &QMessageBox::finished, this, [this, box] {
        if (m_outcome != box)
            return;
        // However the alert is closed, the message counts as read and is cleared in the
        // controller. The pointer goes first, for the same reason as with the question.
        m_outcome = nullptr;
        m_status.setActionMessage(std::nullopt);
    });
    box->open();
}

// An inspector that is already open is left to update itself, so a second sheet does not appear.
// The pointer turns null when the closed sheet is deleted, and the next inspected group then gets
// a new one.
void StatusPane::showInspected()
{
    // The sheet follows the inspected group itself and closes when it is cleared.
    if (!m_status.inspected() || m_inspector)
        return;
    m_inspector = new StatusProcessInspector(m_status, m_services, this);
    m_inspector->open();
}

void StatusPane::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The window system's own hiding and showing is the controller's visibility, not the page's.
    if (event->spontaneous())
        return;
    // The desktop state is refreshed as well, since it may have changed while the page was away.
    m_status.setWanted(true);
    m_status.resume();
    m_desktop.refresh();
}

// Leaving the page ends the wish for samples; minimising the window is a spontaneous hide and
// leaves it as it is.
void StatusPane::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        m_status.setWanted(false);
}

} // namespace quarnvel
