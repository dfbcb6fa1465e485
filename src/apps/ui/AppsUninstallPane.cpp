/*
 * Builds the Uninstall section and repaints it from the controller. Clicks on its buttons call the
 * controller, and its changed signal comes back to showState, which reloads the model, picks the
 * page to show and then updates toolbar, footer and sheets. Removal takes two steps: the footer's
 * button requests it, and the review sheet confirms the pending plan it displayed. Updates are
 * skipped while the pane is hidden, so showEvent has to catch up. The labels and buttons are made
 * once in the constructor, and the update methods rely on them being there.
 */
#include "apps/ui/AppsUninstallPane.h"

#include "apps/controller/AppsController.h"
#include "apps/ui/AppsListDelegate.h"
#include "apps/ui/AppsListModel.h"
#include "apps/ui/AppsPaneParts.h"
#include "apps/ui/AppsUninstallTexts.h"
#include "foundation/Plural.h"
#include "foundation/RecoveryRecorder.h"
#include "foundation/qt/FileTexts.h"
#include "foundation/qt/ShownText.h"
#include "ui/QVCardList.h"
#include "ui/QVFonts.h"
#include "ui/QVPrimaryButton.h"
#include "ui/QVSecondaryButton.h"
#include "ui/QVStyle.h"
#include "ui/QVText.h"
#include "ui/QuickLookPreview.h"
#include "ui/SheetSync.h"
#include "ui/ToolDetailsSheet.h"
#include "ui/ToolReviewSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace quarnvel {

namespace {

// The name becomes the object name, not visible text. The colour is written into the style sheet
// through QColor::name(), which gives "#ffffff" for white and drops any alpha, so a translucent
// colour would come out opaque.
QPushButton *textButton(const QString &title, const QColor &colour, const char *name, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setObjectName(name);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(QVStyle::systemFont(12));
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; color: %1; }").arg(colour.name()));
    return button;
}

QStringList lines(const std::vector<std::string> &texts)
{
    QStringList shown;
    for (const std::string &line : texts)
        shown << shownText(line);
    return shown;
}

// Every listed app, whatever the search shows.
std::span<const AppsApplication> listed(const AppsController &apps)
{
    // The span borrows the controller's apps and owns nothing. Use it within the call at hand, and
    // don't keep it past a change of the inventory; without an inventory it is empty.
    if (const auto &inventory = apps.inventory())
        return inventory->apps;
    return {};
}

} // namespace

// Starts from a plain text row and adds a place only when the item was trashed and its destination
// is known. Other receipts, such as a failed one, keep the text alone, so the row doesn't point to
// a location that wasn't reported.
ReceiptRow AppsUninstallPane::resultRow(const AppsTrashReceipt &receipt, const std::string &home)
{
    ReceiptRow row = ToolDetailsSheet::lineRow(shownText(AppsUninstallTexts::resultLine(receipt, home)));
    if (receipt.status == AppsTrashStatus::trashed && receipt.destination)
        row.place = ReceiptPlace {.kind = ReceiptPlace::Kind::trash, .path = *receipt.destination};
    return row;
}

// Both references are kept, so the controller and the services must outlive the pane. The header
// declares m_model before m_delegate, and members are initialised in that order; swapping them
// there would let the delegate dereference a model pointer that isn't set yet.
AppsUninstallPane::AppsUninstallPane(AppsController &apps, const AppsPageServices &services, QWidget *parent)
    : QWidget(parent)
    , m_apps(apps)
    , m_services(services)
    , m_model(new AppsListModel(apps, this))
    , m_delegate(new AppsListDelegate(apps, *m_model, services, this))
{
    setObjectName("qv-apps-uninstall");
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(makeToolbar());

    m_content = new QStackedWidget(this);
    // The order of the addWidget calls fixes the page numbers that showState uses: 0 loading, 1
    // list, 2 empty text. A page inserted between them would shift those numbers.
    m_content->addWidget(makeLoading());
    m_list = new QVCardList(QStringLiteral("qv-apps-list"), m_model, m_delegate, this);
    // Its scroll bar shows only where the cards overflow, as it always has on this page.
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->setMouseTracking(true);
    // Makes the list emit customContextMenuRequested instead of handling the event itself; without
    // it showContextMenu would not be called.
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QWidget::customContextMenuRequested, this, &AppsUninstallPane::showContextMenu);
    m_content->addWidget(m_list);
    m_empty = plainLabel({}, QVStyle::systemFont(12), QVStyle::secondaryText(), this);
    m_empty->setObjectName("qv-apps-empty");
    m_empty->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_empty->setContentsMargins(32, 32, 32, 32);
    m_content->addWidget(m_empty);
    // The stretch of 1 gives the pages the spare height, so toolbar and footer keep their own.
    stack->addWidget(m_content, 1);
    stack->addWidget(makeFooter());

    // This connection is how the controller's answers reach the screen: the click handlers change
    // no widget themselves but wait for this signal.
    connect(&m_apps, &AppsController::changed, this, &AppsUninstallPane::showState);
    showState();
}

// Qt already reports the widget as visible when this event arrives, so showState passes its own
// check here. It draws what the controller holds now, before loadIfNeeded gets the chance to start
// work and publish anew.
void AppsUninstallPane::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    showState();
    m_apps.loadIfNeeded();
}

QWidget *AppsUninstallPane::makeToolbar()
{
    auto *bar = new QWidget(this);
    bar->setObjectName("qv-apps-toolbar");
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(24, 0, 24, 12);
    row->setSpacing(10);
    row->addWidget(plainLabel(tr("Installed apps"), QVStyle::systemFont(12, QFont::Medium), QVStyle::text(), bar));
    // Created empty; showToolbar fills and reveals it once there is an inventory.
    m_totals = plainLabel({}, QVStyle::systemFont(12), QVStyle::secondaryText(), bar);
    m_totals->setObjectName("qv-apps-totals");
    row->addWidget(m_totals);
    m_scanningNote = plainLabel(tr("Scanning…"), QVStyle::systemFont(12), QVStyle::secondaryText(), bar);
    m_scanningNote->setObjectName("qv-apps-scanning");
    row->addWidget(m_scanningNote);
    row->addStretch(1);
    m_incomplete = plainLabel(
        tr("Some apps couldn't be fully measured"), QVStyle::systemFont(12), QVStyle::secondaryText(), bar);
    m_incomplete->setObjectName("qv-apps-incomplete");
    row->addWidget(m_incomplete);
    m_skipped = textButton(tr("Skipped items"), Qt::white, "qv-apps-skipped", bar);
    connect(m_skipped, &QPushButton::clicked, this, [this] { m_apps.setShowingIssues(true); });
    row->addWidget(m_skipped);
    return bar;
}

QWidget *AppsUninstallPane::makeLoading()
{
    auto *page = new QWidget(this);
    page->setObjectName("qv-apps-loading");
    auto *column = new QVBoxLayout(page);
    column->setSpacing(12);
    column->addStretch(1);
    QLabel *title = plainLabel(tr("Finding your apps"), QVFonts::display(22, QFont::Medium), QVStyle::text(), page);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    m_progressPath = plainLabel({}, QVStyle::systemFont(12), QVStyle::secondaryText(), page);
    m_progressPath->setObjectName("qv-apps-progress-path");
    m_progressPath->setAlignment(Qt::AlignCenter);
    // The same 460 pixels that showState passes to elidedText. Change both together, or the
    // shortened path no longer fits the label's width.
    m_progressPath->setMaximumWidth(460);
    column->addWidget(m_progressPath, 0, Qt::AlignHCenter);
    auto *stop = new QVSecondaryButton(tr("Stop scan"), page);
    stop->setObjectName("qv-apps-stop-scan");
    // Calls the same cancel() as the footer's Stop button, so the controller decides from its own
    // state what is being stopped.
    connect(stop, &QAbstractButton::clicked, this, [this] { m_apps.cancel(); });
    column->addSpacing(6);
    column->addWidget(stop, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

QWidget *AppsUninstallPane::makeFooter()
{
    m_footer = new QWidget(this);
    m_footer->setObjectName("qv-apps-footer");
    auto *row = new QHBoxLayout(m_footer);
    row->setContentsMargins(24, 16, 24, 16);
    row->setSpacing(12);
    m_status = plainLabel({}, QVStyle::systemFont(12), QVStyle::text(), m_footer);
    m_status->setObjectName("qv-apps-footer-status");
    row->addWidget(m_status);
    m_kept = plainLabel({}, QVStyle::systemFont(12), QVStyle::secondaryText(), m_footer);
    m_kept->setObjectName("qv-apps-kept");
    row->addWidget(m_kept);
    m_viewDetails = textButton(tr("View details"), Qt::white, "qv-apps-view-details", m_footer);
    // Only sets the flag in the controller; showSheets opens the results sheet when it next runs
    // and finds it set.
    connect(m_viewDetails, &QPushButton::clicked, this, [this] { m_apps.setShowingRemovalDetails(true); });
    row->addWidget(m_viewDetails);
    row->addStretch(1);
    m_scanAgain = textButton(tr("Scan again"), QVStyle::text(), "qv-apps-scan-again", m_footer);
    connect(m_scanAgain, &QPushButton::clicked, this, [this] { m_apps.refresh(false); });
    row->addWidget(m_scanAgain);
    m_stop = new QVSecondaryButton(tr("Stop"), m_footer);
    m_stop->setObjectName("qv-apps-stop");
    connect(m_stop, &QAbstractButton::clicked, this, [this] { m_apps.cancel(); });
    row->addWidget(m_stop);
    // The title is left empty because showFooter words it from the current counts.
    m_move = new QVPrimaryButton({}, m_footer);
    m_move->setObjectName("qv-apps-move");
    // This asks for a removal and moves nothing itself: confirmRemoval is called from the review
    // sheet that showSheets opens for the pending plan.
    connect(m_move, &QAbstractButton::clicked, this, [this] { m_apps.requestRemoval(); });
    row->addWidget(m_move);
    return m_footer;
}

void AppsUninstallPane::showState()
{
    // The page's other sections publish through the same controller: a hidden list is
    // rebuilt when it is shown again, not on every keystroke there.
    if (!isVisible())
        return;
    // Read before the reload, which may reset the position.
    const int scrolled = m_list->verticalScrollBar() ? m_list->verticalScrollBar()->value() : 0;
    // The keyboard's row stays where it was, so the next key goes on from there.
    const QModelIndex current = m_list->currentIndex();
    // The place is taken before the reload because a QModelIndex isn't valid across a model reset.
    // Afterwards nearest() turns it back into an index, and an invalid one leaves the current row
    // unset.
    const std::optional<AppsListModel::Place> place
        = current.isValid() ? std::optional(m_model->place(current)) : std::nullopt;
    m_model->reload();
    if (const QModelIndex kept = place ? m_model->nearest(*place) : QModelIndex(); kept.isValid())
        m_list->selectionModel()->setCurrentIndex(kept, QItemSelectionModel::NoUpdate);
    // Comes after the current row is set, because changing that row can make the view scroll to
    // it. Qt limits the value to the bar's range, so a list that became shorter ends at its last
    // position.
    m_list->verticalScrollBar()->setValue(scrolled);

    const auto &inventory = m_apps.inventory();
    // The loading page is for a scan with nothing to show yet. A rescan with an inventory at hand
    // stays on the list, and the toolbar's note reports the scan instead.
    if (m_apps.scanning() && !inventory) {
        m_content->setCurrentIndex(0);
        // Elided in the middle, so both the start of the path and the file's name stay readable.
        // An empty path gives an empty label.
        m_progressPath->setText(m_progressPath->fontMetrics().elidedText(
            m_apps.progressPath().empty() ? QString() : FileTexts::path(m_apps.progressPath(), m_apps.home()),
            Qt::ElideMiddle, 460));
    } else if (m_model->rowCount() == 0) {
        m_content->setCurrentIndex(2);
        // No rows can mean no inventory, a finished removal or a search without a match; emptyText
        // gets all three facts to tell them apart.
        m_empty->setText(shownText(
            AppsUninstallTexts::emptyText(inventory.has_value(), m_apps.removalResult().has_value(), m_apps.query())));
    } else {
        m_content->setCurrentIndex(1);
    }
    showToolbar();
    showFooter();
    showSheets();
}

void AppsUninstallPane::showToolbar()
{
    const auto &inventory = m_apps.inventory();
    if (inventory) {
        // Adds up the whole inventory, not the rows left by the search, so typing a query doesn't
        // change the totals. A sum below zero is shown as 0 bytes.
        std::int64_t total = 0;
        for (const AppsApplication &app : inventory->apps)
            total += app.size.allocatedBytes;
        m_totals->setText(shownText(plural(static_cast<std::int64_t>(inventory->apps.size()), "app")) + " · "
            + m_services.formatBytes(std::max<std::int64_t>(total, 0)));
    }
    m_totals->setVisible(inventory.has_value());
    // Also shown while the data of a single app is loading. Without an inventory it stays hidden,
    // as the loading page then covers a scan.
    m_scanningNote->setVisible(inventory && (m_apps.scanning() || m_apps.loadingAppID()));
    m_incomplete->setVisible(inventory && !inventory->isComplete);
    // Either issues or coverage notes are enough to offer the sheet.
    m_skipped->setVisible(inventory && (!inventory->issues.empty() || !inventory->coverageNotes.empty()));
}

void AppsUninstallPane::showFooter()
{
    const auto &result = m_apps.removalResult();
    const std::int64_t selected = m_apps.selectedCount();
    const bool busy = m_apps.isBusy();
    const bool hasInventory = m_apps.inventory().has_value();
    // Visibility is settled first, but the texts below are set in any case, so the footer is up to
    // date when it appears again.
    m_footer->setVisible(AppsUninstallTexts::footerShown(selected, result.has_value(), busy, hasInventory));
    bool showKept = false;
    // What the shown result was planned to do: the footer and, until something is chosen
    // again, the button speak of that.
    const std::optional<AppsUninstallTexts::Counts> planned
        = result && m_apps.resultPlan() ? std::optional(AppsUninstallTexts::counts(*m_apps.resultPlan())) : std::nullopt;
    // The order matters: a running removal hides an earlier result, and a result hides the count
    // of the selection. Testing the result first would keep an old summary on screen during a new
    // removal.
    if (m_apps.removing()) {
        m_status->setText(m_apps.removingPlan()
                ? shownText(AppsUninstallTexts::removingText(*m_apps.removingPlan(), m_apps.removalReached()))
                : tr("Moving selected items to Trash…"));
    } else if (result) {
        // Without a plan for the result, empty counts stand in, and the summary is worded from
        // those and the result.
        const AppsUninstallTexts::Counts ran = planned.value_or(AppsUninstallTexts::Counts {});
        m_status->setText(shownText(AppsUninstallTexts::resultSummary(ran, *result)));
        if (const auto note = AppsUninstallTexts::keptNote(ran, *result)) {
            m_kept->setText(shownText(*note));
            showKept = true;
        }
    } else {
        m_status->setText(QString::number(selected) + tr(" selected · ")
            + m_services.formatBytes(std::max<std::int64_t>(m_apps.selectedBytes(), 0)));
    }
    // The label's text changes role: progress and results take the main colour, the mere selection
    // count the secondary one. It is set on each update because the same label serves all three.
    QPalette palette = m_status->palette();
    palette.setColor(QPalette::WindowText, m_apps.removing() || result ? QVStyle::text() : QVStyle::secondaryText());
    m_status->setPalette(palette);
    m_kept->setVisible(showKept);
    m_viewDetails->setVisible(!m_apps.removing() && result.has_value());
    // Offered when there is neither an inventory nor work in progress, for instance after a first
    // scan was stopped. Stop needs a busy controller, so the two buttons never show together.
    m_scanAgain->setVisible(!hasInventory && !busy);
    m_stop->setVisible(busy);
    // With a result on screen and nothing selected, the button keeps the words for the finished
    // plan but is disabled below. Selecting one app switches the counts to the selection and,
    // unless the controller is busy, enables it.
    const AppsUninstallTexts::Counts counted = selected == 0 && planned
        ? *planned
        : AppsUninstallTexts::counts(listed(m_apps), m_apps.selectedAppIDs(), m_apps.selectedDataIDs().size());
    m_move->setText(shownText(AppsUninstallTexts::actionTitle(counted)));
    m_move->setEnabled(selected > 0 && !busy);
}

void AppsUninstallPane::showSheets()
{
    const auto &plan = m_apps.pendingPlan();
    // The plan's id, remembered in m_reviewedPlan, ties the sheet to one plan. The builder
    // dereferences plan, so it may run only while a plan is pending.
    syncPlanSheet(m_review, m_reviewedPlan, plan ? std::optional(plan->id) : std::nullopt, [&] {
        std::int64_t bytes = 0;
        for (const AppsRemovalEntry &entry : plan->entries)
            bytes += entry.estimatedBytes;
        const AppsUninstallTexts::Review review = AppsUninstallTexts::review(*plan, m_apps.home(), listed(m_apps),
            [this](std::int64_t bytes) { return m_services.formatBytes(bytes).toStdString(); });
        QStringList lines;
        for (const std::string &line : review.lines)
            lines << shownText(line);
        // The size leads and review.detail is joined directly after it, so any separator has to
        // come from that text.
        const QString detail = m_services.formatBytes(std::max<std::int64_t>(bytes, 0)) + shownText(review.detail);
        // A copy, because the sheet's callback runs later, when the controller's pending plan may
        // have been replaced or cleared. The user thus confirms the very plan whose lines were
        // shown.
        const AppsRemovalPlan shown = *plan;
        auto *sheet = new ToolReviewSheet(
            shownText(review.title), detail, lines, shownText(review.action),
            [this, shown] { m_apps.confirmRemoval(shown); }, [this] { m_apps.clearPendingPlan(); }, this);
        sheet->setObjectName("qv-apps-review");
        return sheet;
    });

    // The controller's flag decides whether the sheet is open, and the last callback sets it back
    // to false. Leaving that out would keep the flag set after the sheet is gone.
    syncSheet(
        m_results, m_apps.showingRemovalDetails(),
        [this] {
            std::vector<ReceiptRow> rows;
            // With no result the sheet opens with no rows. Otherwise the receipts come first in
            // their own order, and the note on items not in Recover, if there is one, comes last.
            if (const auto &result = m_apps.removalResult()) {
                for (const AppsTrashReceipt &receipt : result->receipts)
                    rows.push_back(resultRow(receipt, m_apps.home()));
                if (auto missing = notInRecoverText(result->notInRecover))
                    rows.push_back(ToolDetailsSheet::lineRow(shownText(*missing)));
            }
            auto *sheet = new ToolDetailsSheet(tr("Uninstall results"), rows, m_services.reveal, this);
            sheet->setObjectName("qv-apps-results");
            return sheet;
        },
        [this] { m_apps.setShowingRemovalDetails(false); });
    syncSheet(
        m_issues, m_apps.showingIssues(),
        [this] {
            auto *sheet = new ToolDetailsSheet(tr("Skipped items"),
                lines(AppsUninstallTexts::issueLines(m_apps.inventory(), m_apps.associations())), this);
            sheet->setObjectName("qv-apps-issues");
            return sheet;
        },
        [this] { m_apps.setShowingIssues(false); });
    // The title depends on whether an inventory exists and how much is selected, while errorText
    // is handed over to word the message. Dismissing clears the message in the controller, which
    // is where the alert comes from.
    syncErrorAlert(m_alert, m_apps.errorMessage(),
        shownText(AppsUninstallTexts::alertTitle(m_apps.inventory().has_value(), m_apps.selectedCount())),
        "qv-apps-alert", this, [this] { m_apps.clearErrorMessage(); }, &AppsUninstallTexts::errorText);
}

void AppsUninstallPane::showContextMenu(const QPoint &at)
{
    QModelIndex index = m_list->indexAt(at);
    // A click on empty space falls back to the current row too, so the menu may concern a row away
    // from the pointer.
    if (!index.isValid())
        index = m_list->currentIndex(); // asked from the keyboard
    if (!index.isValid())
        return;
    auto *menu = new QMenu(this);
    menu->setObjectName("qv-apps-menu");
    // The menu frees itself on closing. Its parent would otherwise keep one more menu for every
    // request until the pane is destroyed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (m_model->kind(index) == AppsListModel::Kind::application) {
        // The actions capture a copy of the path, not the index: popup() returns at once, and the
        // model may be reloaded while the menu is open.
        const std::string url = m_model->application(index).app.url;
        menu->addAction(tr("Open"), this, [this, url] { m_services.open(url); });
        menu->addAction(tr("Show in Folder"), this, [this, url] { m_services.reveal(url); });
    } else if (const AppsListModel::Child *child = m_model->child(index); child && child->item) {
        const std::string url = child->item->url;
        menu->addAction(tr("Preview"), this, [this, url] { m_services.preview.toggle({shownText(url)}); });
        menu->addAction(tr("Show in Folder"), this, [this, url] { m_services.reveal(url); });
    } else {
        // This menu is never shown and so never closes, which means WA_DeleteOnClose would not
        // free it.
        delete menu;
        return;
    }
    // The position is in the viewport's coordinates, as Qt reports it for scroll areas, so it is
    // mapped from the viewport and not from the list's frame.
    menu->popup(m_list->viewport()->mapToGlobal(at));
}

} // namespace quarnvel
