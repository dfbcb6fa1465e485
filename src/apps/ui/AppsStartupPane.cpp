/*
 * Shows the startup controller's state and sends the user's choices back to it. A changed signal
 * runs showState(), which picks a page, refills the list when there is a result, and then brings
 * the footer and sheets in line. Buttons and sheet callbacks call the controller, and the screen
 * follows when it next reports a change. While the pane is hidden, showState() stops after
 * dropping the rows, and the next show event rebuilds them.
 */
#include "apps/ui/AppsStartupPane.h"

#include "apps/controller/AppsStartupController.h"
#include "apps/ui/AppsStartupListDelegate.h"
#include "apps/ui/AppsStartupListModel.h"
#include "apps/ui/AppsStartupTexts.h"
#include "foundation/qt/ShownText.h"
#include "ui/QVCard.h"
#include "ui/QVFonts.h"
#include "ui/QVStyle.h"
#include "ui/QVText.h"
#include "ui/ToolDetailsSheet.h"
#include "ui/ToolReviewSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <unistd.h>

namespace quarnvel {

namespace {

// Follows waitingPage, so the values are 1, 2 and 3; the constructor has to insert the pages in
// this order for the stack's indexes to match.
enum Page { idleArea = AppsSectionPane::waitingPage + 1, scanningArea, listArea };

} // namespace

AppsStartupPane::AppsStartupPane(
    AppsStartupController &startup, const AppsPageServices &services, Inventory inventory, QWidget *parent)
    : AppsSectionPane("qv-software-startup", services, std::move(inventory), parent)
    , m_startup(startup)
    , m_model(new AppsStartupListModel(this))
    , m_delegate(new AppsStartupListDelegate(startup, *m_model, this))
{
    // The lambda needs this->, as the constructor's inventory parameter hides the method and has
    // already been moved from. The method runs at click time, so the scan gets the inventory of
    // that moment.
    const StatePage idle = makeStatePage(StateLook::idle, "idle", "idle-text", tr("Scan startup items"), "scan",
        [this] { m_startup.refresh(this->inventory()); });
    m_idleText = idle.text;
    pages()->insertWidget(idleArea, idle.page);
    const StatePage scanning = makeStatePage(
        StateLook::busy, "scanning", "progress", tr("Stop scan"), "stop-scan", [this] { m_startup.cancel(); });
    m_scanningText = scanning.text;
    pages()->insertWidget(scanningArea, scanning.page);
    pages()->insertWidget(listArea, makeListPage());
    addFooter(
        FooterText::wrapped, [this] { m_startup.cancel(); }, [this] { m_startup.setShowingDetails(true); });
    connect(&m_startup, &AppsStartupController::changed, this, &AppsStartupPane::showState);
    // Comes last because it uses the list made above. The pane is not visible yet, so this call
    // just clears the rows; a later show event picks the page.
    showState();
}

// The list and the empty label share the space under the banner with equal stretch; showState()
// shows one and hides the other.
QWidget *AppsStartupPane::makeListPage()
{
    auto *page = new QWidget(this);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *bannerRow = new QWidget(page);
    auto *bannerMargins = new QVBoxLayout(bannerRow);
    bannerMargins->setContentsMargins(24, 0, 24, 10);
    auto *banner = new QVCard(16, bannerRow);
    banner->setObjectName("qv-software-startup-banner");
    auto *row = new QHBoxLayout(banner);
    row->setContentsMargins(16, 16, 16, 16);
    m_bannerText = plainLabel({}, QVStyle::systemFont(12), QVStyle::text(), banner);
    m_bannerText->setObjectName("qv-software-startup-banner-text");
    m_bannerText->setWordWrap(true);
    row->addWidget(m_bannerText, 1);
    auto *showAll = new QPushButton(tr("Show all…"), banner);
    showAll->setObjectName("qv-software-startup-show-all");
    showAll->setFlat(true);
    showAll->setCursor(Qt::PointingHandCursor);
    showAll->setFont(QVStyle::systemFont(12, QFont::Medium));
    showAll->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; color: %1; } "
                                          "QPushButton:disabled { color: %2; }")
                               .arg(QColor(Qt::white).name(), QVStyle::secondaryText().name()));
    connect(showAll, &QAbstractButton::clicked, this, [this] { m_startup.setReviewingAuthorization(true); });
    row->addWidget(showAll);
    m_showAll = showAll;
    bannerMargins->addWidget(banner);
    // The outer widget, so that hiding the banner takes its margins away too.
    m_banner = bannerRow;
    column->addWidget(bannerRow);

    QListView *list = makeList(m_model, m_delegate, page);
    list->setMouseTracking(true);
    column->addWidget(list, 1);

    m_empty = plainLabel({}, QVStyle::systemFont(12), QVStyle::secondaryText(), page);
    m_empty->setObjectName("qv-software-startup-empty");
    m_empty->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_empty->setContentsMargins(32, 32, 32, 32);
    column->addWidget(m_empty, 1);
    return page;
}

void AppsStartupPane::load()
{
    m_startup.loadIfNeeded(inventory());
}

void AppsStartupPane::clearRows()
{
    m_model->clear();
}

void AppsStartupPane::showState()
{
    // Rebuilt when shown again: the page's other sections publish through the same controller.
    if (!rowsShown())
        return;
    const auto &result = m_startup.result();
    const bool busy = m_startup.isBusy();
    // A result wins over the other states, so a rescan that keeps it leaves the list on screen.
    // Without one, the wait for apps comes first, then the idle page with the error or the stopped
    // line, then the scan's progress.
    if (waitingForApps() && !result) {
        pages()->setCurrentIndex(waitingPage);
    } else if (!m_startup.scanning() && !result) {
        pages()->setCurrentIndex(idleArea);
        const auto &error = m_startup.errorMessage();
        m_idleText->setText(
            error ? shownText(AppsStartupTexts::errorText(*error)) : tr("The startup scan was stopped."));
    } else if (!result) {
        pages()->setCurrentIndex(scanningArea);
        m_scanningText->setText(shownText(m_startup.progress()));
    } else {
        pages()->setCurrentIndex(listArea);
        const auto banner = AppsStartupTexts::bannerMessage(result->backgroundAccess);
        m_banner->setVisible(banner.has_value());
        if (banner)
            m_bannerText->setText(shownText(*banner));
        // The records are read as the account: what it could not read, no password shows.
        m_showAll->setVisible(
            result->backgroundAccess.kind == AppsStartupBackgroundAccess::Kind::requiresAuthorization);
        m_showAll->setEnabled(!busy);
        // The rows point into result->items, so they are rebuilt on each pass through here, and
        // refillList() keeps the position through the reset.
        refillList([&] { m_model->show(result->items, m_startup.itemPositions()); });
        const bool empty = m_model->rowCount() == 0;
        list()->setVisible(!empty);
        m_empty->setVisible(empty);
        m_empty->setText(shownText(AppsStartupTexts::emptyText(m_startup.query())));
        // Whether a switch looks usable comes from isBusy(), which is not part of the model, so
        // the repaint is asked for outright.
        list()->viewport()->update();
    }
    showFooter();
    showSheets();
}

void AppsStartupPane::showFooter()
{
    const auto &result = m_startup.result();
    const auto &receipt = m_startup.receipt();
    const bool busy = m_startup.isBusy();
    // A first scan, with neither receipt nor result, reports on its own page and the footer stays
    // hidden. When issues are the sole reason to show it, the bar has an empty text and the
    // Details button.
    const bool shown = receipt || (busy && result) || (result && !result->issues.empty());
    const Footer &parts = footer();
    parts.bar->setVisible(shown);
    if (!shown)
        return;
    parts.busy->setVisible(busy);
    parts.stop->setVisible(busy);
    if (busy)
        parts.text->setText(shownText(m_startup.progress()));
    else
        parts.text->setText(receipt ? shownText(AppsStartupTexts::receiptHeadline(*receipt)) : QString());
}

// A receipt with a destination relies on detailLines() returning at least one line, as front() of
// an empty vector is undefined.
std::vector<ReceiptRow> AppsStartupPane::detailRows(const std::optional<AppsStartupActionResult> &receipt,
    const std::optional<AppsStartupScanResult> &result, const std::string &home)
{
    std::vector<ReceiptRow> rows;
    for (const std::string &line : AppsStartupTexts::detailLines(receipt, result, home))
        rows.push_back(ToolDetailsSheet::lineRow(shownText(line)));
    // The receipt's line comes first: its startup file lies in the Trash.
    if (receipt && receipt->destination)
        rows.front().place = ReceiptPlace {.kind = ReceiptPlace::Kind::trash, .path = *receipt->destination};
    return rows;
}

void AppsStartupPane::showSheets()
{
    const auto &plan = m_startup.pendingPlan();
    syncReview(plan ? std::optional(plan->id) : std::nullopt, [&] {
        // Copied, since the sheet's callbacks run later, when the pending plan may have changed:
        // confirm() gets the plan the user read.
        const AppsStartupPlan shown = *plan;
        return new ToolReviewSheet(
            shownText(AppsStartupTexts::resultsTitle(shown)),
            shownText(AppsStartupTexts::actionDetail(shown, ::getuid())),
            {shownText(AppsStartupTexts::reviewTarget(shown.item, m_startup.home()))},
            shownText(AppsStartupTexts::actionButton(shown)), [this, shown] { m_startup.confirm(shown); },
            [this] { m_startup.clearPendingPlan(); }, this);
    });

    // Acts when the controller's flag and the sheet disagree: a sheet without the flag goes away,
    // the flag without a sheet opens one.
    if (!m_startup.reviewingAuthorization() && m_authorization) {
        // hide() does not set off WA_DeleteOnClose, so the deletion is asked for here. It waits
        // for the event loop, which keeps the sheet alive if one of its own callbacks led to this
        // call.
        m_authorization->hide();
        m_authorization->deleteLater();
    } else if (m_startup.reviewingAuthorization() && !m_authorization) {
        m_authorization = new ToolReviewSheet(
            tr("Show all background items?"),
            tr("Quarnvel needs your administrator password once to list system background items."), {}, tr("Continue"),
            [this] {
                // Lowered before authorize(), so that a change reported from there finds the
                // review over.
                m_startup.setReviewingAuthorization(false);
                m_startup.authorize();
            },
            [this] { m_startup.setReviewingAuthorization(false); }, this);
        m_authorization->setObjectName("qv-software-startup-authorization");
        m_authorization->setAttribute(Qt::WA_DeleteOnClose);
        m_authorization->open();
    }

    syncDetails(
        m_startup.showingDetails(),
        [this] {
            return new ToolDetailsSheet(tr("Startup details"),
                detailRows(m_startup.receipt(), m_startup.result(), m_startup.home()), services().reveal, this);
        },
        [this] { m_startup.setShowingDetails(false); });
    syncAlert(
        m_startup.errorMessage(), tr("Couldn't change this startup item"), [this] { m_startup.clearErrorMessage(); },
        &AppsStartupTexts::errorText);
}

// Empty space gives an invalid index and headings have no item, so neither gets a menu.
void AppsStartupPane::showContextMenu(const QPoint &at)
{
    const AppsStartupListModel::Row *row = m_model->row(list()->indexAt(at));
    if (!row || !row->item)
        return;
    // popup() returns at once, and a change while the menu is open can replace the rows; the
    // actions work on this copy, not on a pointer into them.
    const AppsStartupItem item = *row->item;
    auto *menu = new QMenu(this);
    menu->setObjectName("qv-software-startup-menu");
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (item.url)
        menu->addAction(tr("Show in Folder"), this, [this, url = *item.url] { services().reveal(url); });
    menu->addAction(tr("Open startup settings"), this, [this] { m_startup.openSettings(); });
    if (item.canRemove) {
        QAction *remove = menu->addAction(
            tr("Remove from startup…"), this, [this, item] { m_startup.request(item, AppsStartupAction::remove()); });
        remove->setEnabled(!m_startup.isBusy());
    }
    // A scroll area reports this point in viewport coordinates, which indexAt() takes as well, so
    // the viewport does the mapping.
    menu->popup(list()->viewport()->mapToGlobal(at));
}

} // namespace quarnvel
