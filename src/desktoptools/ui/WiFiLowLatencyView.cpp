/*
 * Builds the sheet that switches Wi-Fi Low Latency and redraws it from the desktop tools' state.
 * The constructor creates the widgets once; showState then sets their texts, visibility and
 * enabled state at the start and on each notification from the model. A click only sends a request
 * or calls a callback, and the sheet changes when the state does. Both callbacks are called
 * unchecked, so they must not be empty.
 */
#include "desktoptools/ui/WiFiLowLatencyView.h"

#include "desktoptools/ui/DesktopSheetParts.h"
#include "ui/QVSheetParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace quarnvel {

WiFiLowLatencyView::WiFiLowLatencyView(
    DesktopToolsSheetModel desktop, std::function<void()> onManage, std::function<void()> onClose, QWidget *parent)
    : QDialog(parent)
    , m_desktop(std::move(desktop))
    , m_onManage(std::move(onManage))
    , m_onClose(std::move(onClose))
{
    setObjectName(QStringLiteral("qv-overlay-wifi"));
    QVBoxLayout *column = sheetColumn(this, 560, 24, 20);
    fillWithBackgroundBase(this);
    column->addWidget(sheetHeading(tr("Wi-Fi Low Latency"), this));
    auto *about = new QLabel(
        tr("Reduces Wi-Fi lag in games and calls by turning off Wi-Fi power saving. The battery may run down a "
           "little faster while it's on."),
        this);
    about->setWordWrap(true);
    column->addWidget(about);
    column->addWidget(secondaryLine(tr("Turning it off, or quitting Quarnvel, puts things back to normal."), this));
    m_unavailable = secondaryLine({}, this);
    m_unavailable->setObjectName(QStringLiteral("qv-wifi-unavailable"));
    column->addWidget(m_unavailable);
    m_error = errorLine(QStringLiteral("qv-wifi-error"), this);
    column->addWidget(m_error);

    auto *buttons = new QHBoxLayout;
    m_close = new QPushButton(this);
    m_close->setObjectName(QStringLiteral("qv-wifi-close"));
    m_close->setAutoDefault(false);
    connect(m_close, &QPushButton::clicked, this, [this] { m_onClose(); });
    buttons->addWidget(m_close);
    buttons->addStretch(1);
    m_action = new QPushButton(this);
    m_action->setObjectName(QStringLiteral("qv-wifi-action"));
    m_action->setAutoDefault(false);
    connect(m_action, &QPushButton::clicked, this, [this] {
        const DesktopToolsControllerState &state = m_desktop.state();
        // The same two conditions choose the button's text in showState, so the branches must stay
        // in step for a click to do what the button says.
        if (!state.helperInstalled || state.helperOutdated) {
            m_onManage();
            return;
        }
        // Read before either call below, so that the request is the opposite of the state at the
        // click.
        const bool on = state.wifiLowLatency;
        m_desktop.clearWifiNotice();
        m_desktop.setWiFiLowLatency(!on);
    });
    buttons->addWidget(m_action);
    column->addLayout(buttons);

    m_progress = busyIndicator(this);
    m_progress->setObjectName(QStringLiteral("qv-wifi-progress"));
    column->addWidget(m_progress);
    m_status = secondaryLine({}, this);
    m_status->setObjectName(QStringLiteral("qv-wifi-status"));
    column->addWidget(m_status);

    m_desktop.subscribe(this, [this] { showState(); });
    // The buttons have no text until this first call, which needs every widget above to exist.
    showState();
}

// The first missing requirement wins: without Wi-Fi, a missing iw is not mentioned. systemd counts
// only while the helper still has to be installed or updated.
QString WiFiLowLatencyView::unavailableReason(const DesktopToolsControllerState &state)
{
    if (!state.system.wireless)
        return tr("This computer has no Wi-Fi, so there is nothing to switch.");
    if (!state.system.iw)
        return tr("Wi-Fi Low Latency needs the iw tool. Install the iw package, then open this again.");
    if ((!state.helperInstalled || state.helperOutdated) && !state.system.serviceManagerRuns)
        return tr("Wi-Fi Low Latency needs systemd, which isn't running on this computer.");
    return {};
}

// Escape arrives here too. QDialog::reject is not called, so hiding the sheet is left to the
// callback.
void WiFiLowLatencyView::reject()
{
    m_onClose();
}

void WiFiLowLatencyView::showState()
{
    const DesktopToolsControllerState &state = m_desktop.state();
    const bool busy = m_desktop.busy();
    showError(m_error, state.errorMessage);
    m_close->setText(state.wifiLowLatency ? tr("Done") : tr("Cancel"));
    const QString unavailable = unavailableReason(state);
    m_unavailable->setText(unavailable);
    m_unavailable->setVisible(!unavailable.isEmpty());
    // Turning the mode off stays possible whatever else is missing.
    m_action->setVisible(unavailable.isEmpty() || state.wifiLowLatency);
    // "&&" shows one "&": a lone one would mark the next letter as the button's shortcut.
    if (!state.helperInstalled) {
        m_action->setText(tr("Set up in Fan && Battery"));
        m_action->setEnabled(true);
    } else if (state.helperOutdated) {
        m_action->setText(tr("Update in Fan && Battery"));
        m_action->setEnabled(true);
    } else {
        m_action->setText(state.wifiLowLatency ? tr("Turn off") : tr("Turn on"));
        const bool available = state.capabilities && state.capabilities->awdlAvailable;
        // Turning on needs known capabilities that allow it, while turning off needs only that
        // nothing is in progress. With no capabilities reported, a mode that is on can still be
        // turned off.
        m_action->setEnabled(!busy && (state.wifiLowLatency || available));
    }
    m_progress->setVisible(busy);
    // The notice appears only while the mode is off; with neither to tell, the text is empty and
    // the line is hidden.
    const QString status = state.wifiLowLatency ? tr("Wi-Fi Low Latency is on")
                                                : QString::fromStdString(state.wifiNotice.value_or(std::string()));
    m_status->setText(status);
    m_status->setVisible(!status.isEmpty());
    // Lines were shown or hidden above, so the sheet is fitted to its contents again.
    adjustSize();
}

} // namespace quarnvel
