/*
 * Connects the Clean controller to the landing, the review list and two sheets. Controller signals
 * make showPhase take a fresh snapshot for the landing and pick the visible screen; the landing's
 * buttons call the controller, whose signals then bring the change back here. Each sheet follows a
 * controller flag: setting it opens the sheet, clearing it closes the sheet, and a sheet the user
 * closes clears its flag.
 */
#include "clean/ui/CleanPage.h"

#include "clean/controller/CleanController.h"
#include "clean/ui/CleanIssuesView.h"
#include "clean/ui/CleanLandingDetail.h"
#include "clean/ui/CleanLandingHeadline.h"
#include "clean/ui/CleanLandingView.h"
#include "clean/ui/CleanRemovalDetailsView.h"
#include "clean/ui/CleanSizeText.h"
#include "foundation/qt/FileTexts.h"

namespace quarnvel {

namespace {

// There is no default label, so a compiler can point out a phase that was added without a mapping.
// A value outside the enum is treated as idle.
CleanLandingState::Phase landingPhase(CleanPhase phase)
{
    using Phase = CleanLandingState::Phase;
    switch (phase) {
    case CleanPhase::idle:
        return Phase::idle;
    case CleanPhase::scanning:
        return Phase::scanning;
    case CleanPhase::summary:
        return Phase::summary;
    case CleanPhase::review:
        return Phase::review;
    case CleanPhase::removing:
        return Phase::removing;
    case CleanPhase::finished:
        return Phase::finished;
    case CleanPhase::failed:
        return Phase::failed;
    }
    return Phase::idle;
}

// No category stays no category, and the landing's scanning line then leaves that part out.
std::optional<CleanLandingState::Category> landingCategory(std::optional<CleanCategory> category)
{
    using Category = CleanLandingState::Category;
    if (!category)
        return std::nullopt;
    switch (*category) {
    case CleanCategory::appCachesAndLogs:
        return Category::appCachesAndLogs;
    case CleanCategory::developerTools:
        return Category::developerTools;
    case CleanCategory::aiTools:
        return Category::aiTools;
    case CleanCategory::uninstalledAppLeftovers:
        return Category::uninstalledAppLeftovers;
    case CleanCategory::systemData:
        return Category::systemData;
    }
    return std::nullopt;
}

} // namespace

CleanLandingState CleanPage::landingState(const CleanController &clean)
{
    CleanLandingState state;
    state.phase = landingPhase(clean.phase());
    state.isBusy = clean.isBusy();
    state.hasItems = !clean.items().empty();
    const CleanScanProgress &progress = clean.progress();
    state.progress = {landingCategory(progress.category), progress.visitedEntries, progress.allocatedBytes};
    // The newest receipt is the last one in the list. Without receipts the path stays unset and
    // the landing shows its placeholder.
    if (!clean.removalProgress().empty())
        state.lastRemovedPath = FileTexts::path(clean.removalProgress().back().path);
    state.removalMode = clean.cacheRemovalMode() == CacheRemovalMode::permanent
        ? CleanLandingState::RemovalMode::permanent
        : CleanLandingState::RemovalMode::trash;
    // Removed items that did not go to the Trash were deleted. With 5 removed, 5 in the Trash
    // leaves Deleted::none, 2 gives some and 0 gives all.
    if (const auto &removal = clean.removalResult(); removal && removal->removedCount() > removal->movedToTrashCount())
        state.deleted = removal->movedToTrashCount() == 0 ? CleanLandingState::Deleted::all
                                                          : CleanLandingState::Deleted::some;
    // summaryDetail is left empty, since the constructor gives the landing a CleanLandingDetail
    // widget that is shown in its place.
    state.headline = CleanLandingHeadline::title(clean);
    return state;
}

CleanPage::CleanPage(CleanController &clean, Services services, QWidget *parent)
    : QStackedWidget(parent)
    , m_clean(clean)
    , m_services(std::move(services))
{
    setObjectName("qv-page-clean");
    // Rows format sizes with cleanSizeText, while the landing and the storage bar use the shared
    // byte formatter.
    const CleanRowServices rows {
        [](std::int64_t bytes) { return cleanSizeText(bytes); }, m_services.reveal, m_services.preview};
    m_landing = new CleanLandingView({.startScan = [this] { m_clean.startScan(); },
                                       .cancelScan = [this] { m_clean.cancelScan(); },
                                       .showResults = [this] { m_clean.showResults(); },
                                       .stopRemoval = [this] { m_clean.cancelOperation(); },
                                       .showRemovalDetails = [this] { m_clean.setShowingRemovalDetails(true); }},
        [](std::int64_t bytes) { return FileTexts::byteFormatter().string(bytes); });
    // Created without a parent; setResultDetail hands it over to the landing.
    m_landing->setResultDetail(new CleanLandingDetail(m_clean));
    m_results = new CleanResultsView(m_clean, rows, m_services.readDisk,
        [](std::int64_t bytes) { return FileTexts::byteFormatter().string(bytes); });
    addWidget(m_landing);
    addWidget(m_results);

    // showPhase reads the whole state again, so it does not matter which of these signals fired or
    // in what order they arrive.
    for (auto changed :
        {&CleanController::phaseChanged, &CleanController::progressChanged, &CleanController::resultChanged,
            &CleanController::removalResultChanged, &CleanController::removalProgressChanged,
            &CleanController::selectedItemsChanged, &CleanController::authorizingSystemDataChanged})
        connect(&m_clean, changed, this, &CleanPage::showPhase);
    connect(&m_clean, &CleanController::showingIssuesChanged, this, &CleanPage::presentIssues);
    connect(&m_clean, &CleanController::showingRemovalDetailsChanged, this, &CleanPage::presentDetails);
    // The connections report later changes only, so the first screen is set up by hand.
    showPhase();
}

// Null while no sheet is open: the pointer is cleared when the controller's flag closes the sheet,
// and a QPointer also resets itself when the sheet is deleted.
QDialog *CleanPage::issuesSheet() const
{
    return m_issues;
}

QDialog *CleanPage::detailsSheet() const
{
    return m_details;
}

void CleanPage::showPhase()
{
    // The landing is updated during review as well, so it is already current when the stack
    // switches back to it.
    m_landing->setState(landingState(m_clean));
    setCurrentWidget(m_clean.phase() == CleanPhase::review ? static_cast<QWidget *>(m_results) : m_landing);
}

void CleanPage::presentIssues()
{
    // The test of m_issues keeps a repeated signal from opening a second sheet over the first.
    if (m_clean.showingIssues() && !m_issues) {
        m_issues = new CleanIssuesView(m_clean, this);
        m_issues->setAttribute(Qt::WA_DeleteOnClose);
        // When the user closes the sheet the flag has to go too, or the controller would still
        // count it as showing.
        connect(m_issues, &QDialog::finished, this, [this] { m_clean.setShowingIssues(false); });
        m_issues->open();
    } else if (!m_clean.showingIssues() && m_issues) {
        // The pointer is dropped and the finished connection cut before close(), which would
        // otherwise emit finished and clear the flag again from within this call.
        CleanIssuesView *sheet = m_issues;
        m_issues = nullptr;
        sheet->disconnect(this);
        sheet->close();
    }
}

// Follows the same steps as presentIssues, with the flag for removal details. The reveal service
// goes along so that rows can open the place of an item.
void CleanPage::presentDetails()
{
    if (m_clean.showingRemovalDetails() && !m_details) {
        m_details = new CleanRemovalDetailsView(m_clean, m_services.reveal, this);
        m_details->setAttribute(Qt::WA_DeleteOnClose);
        connect(m_details, &QDialog::finished, this, [this] { m_clean.setShowingRemovalDetails(false); });
        m_details->open();
    } else if (!m_clean.showingRemovalDetails() && m_details) {
        CleanRemovalDetailsView *sheet = m_details;
        m_details = nullptr;
        sheet->disconnect(this);
        sheet->close();
    }
}

} // namespace quarnvel
