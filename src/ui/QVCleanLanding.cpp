/*
 * Shows one cleaning state as a landing page and passes button clicks to the given actions. Each
 * new state enters through setState, which stores it and rebuilds title, footer, detail line and
 * buttons from it. The static functions build texts from their arguments alone, and the click
 * handlers choose an action from the stored phase. This class does not change the phase itself; it
 * waits for the next setState.
 */
#include "ui/QVCleanLanding.h"

#include "ui/QVElidedLabel.h"
#include "ui/QVLanding.h"
#include "ui/QVLandingActions.h"
#include "ui/QVPrimaryButton.h"
#include "ui/QVSecondaryButton.h"
#include "ui/QVStyle.h"

namespace quarnvel {

using Phase = CleanLandingState::Phase;

QString QVCleanLanding::title(const CleanLandingState &state)
{
    switch (state.phase) {
    case Phase::idle: return tr("Clean up your Mac");
    case Phase::scanning: return tr("Checking temporary files");
    // Summary, review, removing, finished and failed bring their own headline in the state.
    default: return state.headline;
    }
}

QString QVCleanLanding::footer(const CleanLandingState &state)
{
    switch (state.phase) {
    case Phase::scanning: return tr("Scanning does not change your files.");
    case Phase::removing: return tr("Only the items you selected are cleaned.");
    default:
        // Applies to each phase except scanning and removing. A mode other than permanent reads as
        // the Trash.
        return state.removalMode == CleanLandingState::RemovalMode::permanent
            ? tr("Cleaned items are deleted permanently. Change this in Settings \u203A When cleaning.")
            : tr("Cleaned items go to the Trash first.");
    }
}

QString QVCleanLanding::categoryTitle(CleanLandingState::Category category)
{
    using Category = CleanLandingState::Category;
    switch (category) {
    case Category::appCachesAndLogs: return tr("App caches & logs");
    case Category::developerTools: return tr("Developer tools");
    case Category::aiTools: return tr("AI tools");
    case Category::uninstalledAppLeftovers: return tr("Uninstalled app leftovers");
    case Category::systemData: return tr("System Data");
    }
    // Reached only by a value outside the enum; the title is then empty.
    return {};
}

QString QVCleanLanding::scanningDetail(const CleanLandingState::Progress &progress, const QLocale &locale,
                                       const ByteFormatter &formatBytes)
{
    QStringList parts;
    // Without a category the line starts with the file count and has two parts instead of three.
    if (progress.category)
        parts << categoryTitle(*progress.category);
    // The locale groups the digits: 1234 reads "1,234 files" in US English.
    parts << locale.toString(static_cast<qlonglong>(progress.visitedEntries)) + tr(" files");
    // A negative byte count shows as zero.
    parts << formatBytes(std::max<std::int64_t>(progress.allocatedBytes, 0)) + tr(" checked");
    return parts.join(QStringLiteral(" \u00B7 "));
}

QVCleanLanding::QVCleanLanding(CleanLandingActions actions, ByteFormatter formatBytes, QWidget *parent)
    : QWidget(parent), m_actions(std::move(actions)), m_formatBytes(std::move(formatBytes)),
      m_landing(new QVLanding(QVPlanet::Style::clean, this)), m_detail(new QVElidedLabel),
      m_buttons(new QVLandingActions)
{
    m_detail->setObjectName("qv-clean-detail");
    m_landing->setDetail(m_detail);
    m_landing->setAction(m_buttons);
    connect(m_buttons->primary(), &QAbstractButton::clicked, this, &QVCleanLanding::primaryClicked);
    connect(m_buttons->secondary(), &QAbstractButton::clicked, this, &QVCleanLanding::secondaryClicked);
    // Fills the page from the default state, so it has texts and buttons before the first call
    // from outside.
    setState(m_state);
}

void QVCleanLanding::setReduceMotion(bool reduceMotion)
{
    m_landing->setReduceMotion(reduceMotion);
    m_buttons->setReduceMotion(reduceMotion);
}

void QVCleanLanding::setState(const CleanLandingState &state)
{
    // Stored first, because showDetail and showActions read the member and not the argument.
    m_state = state;
    m_landing->setTitle(title(m_state));
    m_landing->setFooter(footer(m_state));
    // Follows isBusy and not the phase, so the caller must keep the two in step.
    m_landing->setWorking(m_state.isBusy);
    showDetail();
    showActions();
    // Comes last, once the texts and buttons it has to place are the new ones.
    m_landing->relayout();
}

// No layout manages the landing, so it is fitted to the widget by hand.
void QVCleanLanding::resizeEvent(QResizeEvent *) { m_landing->setGeometry(rect()); }

void QVCleanLanding::showDetail()
{
    QString text;
    int size = 13;
    QColor colour = QVStyle::secondaryText();
    int maximumWidth = QWIDGETSIZE_MAX;
    // Cleared on each call: only scanning sets these, and its texts would otherwise stay on in
    // later phases.
    m_detail->setAccessibleName({});
    m_detail->setAccessibleDescription({});
    switch (m_state.phase) {
    case Phase::idle:
        text = tr("Review temporary files before cleaning.");
        size = 14;
        colour = QVStyle::text();
        break;
    case Phase::scanning:
        text = scanningDetail(m_state.progress, m_state.locale, m_formatBytes);
        size = 14;
        colour = QVStyle::text();
        m_detail->setAccessibleName(tr("Scan in progress"));
        m_detail->setAccessibleDescription(text);
        break;
    case Phase::removing:
        text = m_state.lastRemovedPath.value_or(tr("Checking the selected files"));
        // Paths can be long, so the width is capped and the middle is elided, which keeps the
        // start and the file name in view.
        maximumWidth = 460;
        break;
    // Summary, review, finished and failed show the detail text that came with the state.
    default: text = m_state.summaryDetail; break;
    }
    m_detail->setFont(QVStyle::systemFont(size));
    m_detail->setColour(colour);
    m_detail->setElideMode(Qt::ElideMiddle);
    m_detail->setMaximumTextWidth(maximumWidth);
    m_detail->setText(text);
}

void QVCleanLanding::showActions()
{
    using Button = QVLandingActions::Button;
    // Summary, finished and failed share this identifier though their clicks do different things,
    // so it does not tell which action will run.
    const QString results = QStringLiteral("qv-clean-results");
    switch (m_state.phase) {
    case Phase::idle: m_buttons->setButtons(Button {tr("Scan your Mac"), QStringLiteral("qv-clean-scan")}, {}); break;
    case Phase::scanning:
        // The first argument is the primary button and the second the secondary; an empty one
        // stands for no button. Stopping is always the secondary button, and review has neither.
        m_buttons->setButtons({}, Button {tr("Stop scan"), QStringLiteral("qv-clean-cancel")});
        break;
    case Phase::summary:
        m_buttons->setButtons(Button {m_state.hasItems ? tr("Review results") : tr("Scan again"), results}, {});
        break;
    case Phase::review: m_buttons->setButtons({}, {}); break;
    case Phase::removing:
        m_buttons->setButtons({}, Button {tr("Stop cleaning"), QStringLiteral("qv-clean-stop")});
        break;
    case Phase::finished: m_buttons->setButtons(Button {tr("View details"), results}, {}); break;
    case Phase::failed: m_buttons->setButtons(Button {tr("Try again"), results}, {}); break;
    }
}

void QVCleanLanding::primaryClicked()
{
    // Each click reads the state at its own moment, not the label it was drawn with.
    switch (m_state.phase) {
    case Phase::idle:
    case Phase::failed: m_actions.startScan(); break;
    // The same test picks the label in showActions, so the two must change together: with items
    // "Review results" shows them, without items "Scan again" starts a scan.
    case Phase::summary: m_state.hasItems ? m_actions.showResults() : m_actions.startScan(); break;
    case Phase::finished: m_actions.showRemovalDetails(); break;
    // Scanning, review and removing offer no primary button, so a click arriving then does
    // nothing.
    default: break;
    }
}

void QVCleanLanding::secondaryClicked()
{
    // Only the two phases that show a stop button act here; a click that comes after the phase has
    // moved on is dropped.
    switch (m_state.phase) {
    case Phase::scanning: m_actions.cancelScan(); break;
    case Phase::removing: m_actions.stopRemoval(); break;
    default: break;
    }
}

} // namespace quarnvel
