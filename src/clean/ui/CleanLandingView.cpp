/*
 * Turns a CleanLandingState snapshot into the landing's title, footer, detail line and buttons.
 * setState stores the snapshot and then refreshes these parts in turn, each chosen by a switch on
 * the phase. The static text functions depend on their arguments alone, and the buttons run
 * callbacks handed in at construction, so this code never calls the controller directly. A widget
 * given to setResultDetail replaces the detail text in the phases other than idle, scanning and
 * removing.
 */
#include "clean/ui/CleanLandingView.h"

#include "ui/QVElidedLabel.h"
#include "ui/QVStyle.h"

namespace quarnvel {

using Phase = CleanLandingState::Phase;

QString CleanLandingView::title(const CleanLandingState &state)
{
    switch (state.phase) {
    case Phase::idle:
        return tr("Clean up your computer");
    case Phase::scanning:
        return tr("Checking temporary files");
    // The remaining phases use the headline that came with the state, so an empty headline gives
    // an empty title.
    default:
        return state.headline;
    }
}

QString CleanLandingView::footer(const CleanLandingState &state)
{
    switch (state.phase) {
    case Phase::scanning:
        return tr("Scanning does not change your files.");
    case Phase::removing:
        return tr("Only the items you selected are cleaned.");
    case Phase::finished:
        // System Data is always deleted, whatever the setting says about caches.
        if (state.deleted == CleanLandingState::Deleted::all)
            return tr("Cleaned items were deleted permanently.");
        if (state.deleted == CleanLandingState::Deleted::some)
            return tr("Some cleaned items were deleted permanently; the others went to the Trash.");
        // Deleted::none ends up here: nothing was deleted outright, so the footer describes the
        // current setting, as it does in idle, summary, review and failed.
        [[fallthrough]];
    default:
        return state.removalMode == CleanLandingState::RemovalMode::permanent
            ? tr("Cleaned items are deleted permanently. Change this in Settings \u203A When cleaning.")
            : tr("Cleaned items go to the Trash first.");
    }
}

QString CleanLandingView::categoryTitle(CleanLandingState::Category category)
{
    using Category = CleanLandingState::Category;
    switch (category) {
    case Category::appCachesAndLogs:
        return tr("App caches & logs");
    case Category::developerTools:
        return tr("Developer tools");
    case Category::aiTools:
        return tr("AI tools");
    case Category::uninstalledAppLeftovers:
        return tr("Uninstalled app leftovers");
    case Category::systemData:
        return tr("System Data");
    }
    // Reached only by a value outside the enum. Without a default label a compiler can warn when a
    // category is added but given no title.
    return {};
}

// With no category, 1234 entries and an English locale the line starts at "1,234 files" and goes
// on with the size. A negative byte count is shown as zero.
QString CleanLandingView::scanningDetail(
    const CleanLandingState::Progress &progress, const QLocale &locale, const ByteFormatter &formatBytes)
{
    QStringList parts;
    if (progress.category)
        parts << categoryTitle(*progress.category);
    parts << locale.toString(static_cast<qlonglong>(progress.visitedEntries)) + tr(" files");
    parts << formatBytes(std::max<std::int64_t>(progress.allocatedBytes, 0)) + tr(" checked");
    return parts.join(QStringLiteral(" \u00B7 "));
}

CleanLandingView::CleanLandingView(CleanLandingActions actions, ByteFormatter formatBytes, QWidget *parent)
    : QVFeatureLanding(QVPlanet::Style::clean, QStringLiteral("qv-clean-detail"), parent)
    , m_actions(std::move(actions))
    , m_formatBytes(std::move(formatBytes))
{
    // m_state still has its defaults, so the landing starts out idle with the scan button. The
    // callbacks must already be in m_actions, because showActions hands them to the buttons.
    setState(m_state);
}

void CleanLandingView::setState(const CleanLandingState &state)
{
    // Stored first, because showActions and showPhaseDetail read m_state instead of taking the
    // state as an argument.
    m_state = state;
    showTexts(title(m_state), footer(m_state), m_state.isBusy);
    showActions();
    showPhaseDetail();
}

void CleanLandingView::showPhaseDetail()
{
    // Cleared on each call because only the scanning branch sets them; otherwise a screen reader
    // would still announce the scan after it ended.
    detail()->setAccessibleName({});
    detail()->setAccessibleDescription({});
    switch (m_state.phase) {
    case Phase::idle:
        showDetail(tr("Review temporary files before cleaning."), 14, QVStyle::text(), Qt::ElideMiddle);
        break;
    case Phase::scanning: {
        const QString progress = scanningDetail(m_state.progress, m_state.locale, m_formatBytes);
        detail()->setAccessibleName(tr("Scan in progress"));
        detail()->setAccessibleDescription(progress);
        showDetail(progress, 14, QVStyle::text(), Qt::ElideMiddle);
        break;
    }
    case Phase::removing:
        // Until the first receipt arrives there is no path, and the placeholder stands in. Eliding
        // in the middle keeps both the start of a long path and its file name visible.
        showDetail(m_state.lastRemovedPath.value_or(tr("Checking the selected files")), 13, QVStyle::secondaryText(),
            Qt::ElideMiddle, 460);
        break;
    default:
        if (m_resultDetail)
            showDetailWidget(m_resultDetail);
        else
            showDetail(m_state.summaryDetail, 13, QVStyle::secondaryText(), Qt::ElideMiddle);
        break;
    }
}

// Reparenting gives the landing ownership. The widget stays hidden until showPhaseDetail places
// it, which happens at once if the current phase uses it. It must not be null, as it is used right
// away.
void CleanLandingView::setResultDetail(QWidget *detail)
{
    m_resultDetail = detail;
    m_resultDetail->setParent(this);
    m_resultDetail->hide();
    showPhaseDetail();
}

void CleanLandingView::showActions()
{
    using Button = QVLandingActions::Button;
    // Shared by the main button of summary, finished and failed, whose label and callback differ
    // by phase; the identifier alone does not tell what a click does.
    const QString results = QStringLiteral("qv-clean-results");
    switch (m_state.phase) {
    case Phase::idle:
        setActions(
            Action {Button {tr("Scan your computer"), QStringLiteral("qv-clean-scan")}, m_actions.startScan},
            {});
        break;
    case Phase::scanning:
        setActions({}, Action {Button {tr("Stop scan"), QStringLiteral("qv-clean-cancel")}, m_actions.cancelScan});
        break;
    case Phase::summary:
        // Without items there is nothing to review, so the same button starts another scan.
        setActions(m_state.hasItems ? Action {Button {tr("Review results"), results}, m_actions.showResults}
                                    : Action {Button {tr("Scan again"), results}, m_actions.startScan},
            {});
        break;
    case Phase::review:
        setActions({}, {});
        break;
    case Phase::removing:
        setActions({}, Action {Button {tr("Stop cleaning"), QStringLiteral("qv-clean-stop")}, m_actions.stopRemoval});
        break;
    case Phase::finished:
        setActions(Action {Button {tr("View details"), results}, m_actions.showRemovalDetails}, {});
        break;
    case Phase::failed:
        setActions(Action {Button {tr("Try again"), results}, m_actions.startScan}, {});
        break;
    }
}

} // namespace quarnvel
