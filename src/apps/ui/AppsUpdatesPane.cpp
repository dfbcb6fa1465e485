/*
 * Presents the controller's update state as one page of a stack, plus a notice, a footer and
 * sheets. showState() runs at construction and on the controller's changed signal: it picks the
 * page, refills the list when there is a usable result, then brings the footer and sheets in line.
 * Buttons, sheets and the context menu only call the controller or the delegate and change no page
 * themselves. The rows point into the controller's result, so anything that outlives a refill
 * works on copies.
 */
#include "apps/ui/AppsUpdatesPane.h"

#include "apps/controller/AppsUpdatesController.h"
#include "apps/ui/AppsUpdateTexts.h"
#include "apps/ui/AppsUpdatesListDelegate.h"
#include "apps/ui/AppsUpdatesListModel.h"
#include "apps/ui/UpdateReviewCopy.h"
#include "foundation/FriendlyMessage.h"
#include "foundation/qt/ShownText.h"
#include "ui/QVIconCache.h"
#include "ui/QVSecondaryButton.h"
#include "ui/QVStyle.h"
#include "ui/QVText.h"
#include "ui/ToolDetailsSheet.h"
#include "ui/ToolReviewSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <memory>
#include <optional>

namespace quarnvel {

namespace {

// Continues after the base class's waiting page. Each value is both the insert position in the
// constructor and the index given to setCurrentIndex(), so the pages must be inserted in this
// order.
enum Page { checkingArea = AppsSectionPane::waitingPage + 1, idleArea, listArea };

QStringList textLines(const std::vector<std::string> &lines)
{
    QStringList shown;
    for (const std::string &line : lines)
        shown << shownText(line);
    return shown;
}

// Plain text only: messages, versions and names come from outside.
QLabel *plain(QLabel *label)
{
    // By default QLabel guesses the format, and a name containing tags would be rendered as rich
    // text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

// The delegate is built from *m_model, so m_model must stay declared before m_delegate in the
// class. The body creates the pages, notice and footer first and calls showState() last, because
// that call already uses their labels and buttons.
AppsUpdatesPane::AppsUpdatesPane(
    AppsUpdatesController &updates, const AppsPageServices &services, Inventory inventory, QWidget *parent)
    : AppsSectionPane("qv-software-updates", services, std::move(inventory), parent)
    , m_updates(updates)
    , m_model(new AppsUpdatesListModel(this))
    , m_delegate(new AppsUpdatesListDelegate(updates, *m_model, services.formatBytes, QVIconCache::shared(), this))
{
    const StatePage checking = makeStatePage(
        StateLook::busy, "checking", "progress", tr("Stop"), "stop-check", [this] { m_updates.cancel(); });
    m_checkingText = checking.text;
    pages()->insertWidget(checkingArea, checking.page);
    // this-> is needed in the callback: the plain name is the constructor's parameter, which has
    // already been moved into the base class.
    const StatePage idle = makeStatePage(StateLook::idle, "idle", "idle-text", tr("Check for updates"), "check",
        [this] { m_updates.refresh(this->inventory()); });
    m_idleText = idle.text;
    m_checkButton = idle.button;
    pages()->insertWidget(idleArea, idle.page);
    pages()->insertWidget(listArea, makeList(m_model, m_delegate, this));
    // Index 0 puts the notice above the pages. The cast relies on the base class having installed
    // a QVBoxLayout.
    static_cast<QVBoxLayout *>(layout())->insertWidget(0, makeListsNotice());
    // The model doesn't know the delegate, so the text for a row's accessible description is
    // supplied from here.
    m_model->describeTargets = [this](const AppsUpdatesListModel::Row &row) { return m_delegate->targetsText(row); };
    addFooter(
        FooterText::beside, [this] { m_updates.cancel(); }, [this] { m_updates.setShowingDetails(true); });
    plain(footer().text);
    connect(&m_updates, &AppsUpdatesController::changed, this, &AppsUpdatesPane::showState);
    showState();
}

// Above the list: Debian's lists are what the check compares with, so old ones hide updates.
QWidget *AppsUpdatesPane::makeListsNotice()
{
    m_listsNotice = new QWidget(this);
    m_listsNotice->setObjectName("qv-software-updates-lists-notice");
    auto *row = new QHBoxLayout(m_listsNotice);
    row->setContentsMargins(24, 12, 24, 0);
    row->setSpacing(12);
    auto *text = plain(plainLabel(tr("The package lists are more than a day old. Refresh them to see every update."),
        QVStyle::systemFont(12), QVStyle::secondaryText(), m_listsNotice));
    text->setWordWrap(true);
    row->addWidget(text, 1);
    auto *refresh = new QVSecondaryButton(tr("Refresh package lists"), m_listsNotice);
    refresh->setObjectName("qv-software-updates-refresh-lists");
    connect(refresh, &QAbstractButton::clicked, this, [this] { m_updates.refreshPackageLists(inventory()); });
    row->addWidget(refresh);
    // Stays hidden until showState() finds a result with stale lists.
    m_listsNotice->hide();
    return m_listsNotice;
}

void AppsUpdatesPane::load()
{
    m_updates.loadIfNeeded(inventory());
}

void AppsUpdatesPane::clearRows()
{
    m_model->clear();
}

void AppsUpdatesPane::showState()
{
    // Rebuilt when shown again: the page's other sections publish through the same controller.
    if (!rowsShown())
        return;
    const auto &result = m_updates.result();
    // A check no source answered is a failed check, not an empty list.
    const auto unreached = result ? result->unreachedReason() : std::nullopt;
    // The order of the tests matters. Waiting and checking take over the page only while there is
    // no usable result, so a repeated check leaves the current list in place and reports its
    // progress in the footer. An unreached result has to be caught before the last branch, which
    // would list it.
    if (waitingForApps() && !result) {
        pages()->setCurrentIndex(waitingPage);
    } else if (m_updates.checking() && (!result || unreached)) {
        pages()->setCurrentIndex(checkingArea);
        m_checkingText->setText(shownText(m_updates.progress()));
    } else if (unreached) {
        pages()->setCurrentIndex(idleArea);
        m_idleText->setText(tr("Couldn't check for updates.") + QLatin1Char('\n')
            + shownText(FriendlyMessage::text(*unreached, FriendlyMessage::Context::action)));
        m_checkButton->setText(tr("Try again"));
    } else if (!result) {
        pages()->setCurrentIndex(idleArea);
        const auto &error = m_updates.errorMessage();
        m_idleText->setText(error ? shownText(FriendlyMessage::text(*error, FriendlyMessage::Context::action))
                                  : tr("The update check was stopped."));
        // The failed-check branch uses the same button, so the title has to be set back here.
        m_checkButton->setText(tr("Check for updates"));
    } else {
        pages()->setCurrentIndex(listArea);
        refillList([&] {
            // The entries vector is read only during this call, but the rows keep the pointers it
            // holds, along with pointers to the result's formulas.
            m_model->show({.result = &*result,
                .entries = &m_updates.entries(),
                .queryEmpty = m_updates.query().empty(),
                .filter = m_updates.filter(),
                .showingIgnored = m_updates.showingIgnored()});
        });
        // The painted buttons depend on whether the controller is checking or installing, which
        // the rows don't record, so a repaint is requested explicitly.
        list()->viewport()->update();
    }
    const bool busy = m_updates.checking() || m_updates.installing();
    // Hidden during a check or an install, so a list refresh isn't offered in the middle of
    // either.
    m_listsNotice->setVisible(result && result->packageListsAreStale && !busy);
    showFooter();
    showSheets();
}

void AppsUpdatesPane::showFooter()
{
    const auto &result = m_updates.result();
    const bool busy = m_updates.checking() || m_updates.installing();
    const bool details = (result && !result->isComplete) || !m_updates.receipts().empty();
    const Footer &parts = footer();
    // A first check with no result and no receipts shows no bar. A repeated check over a result
    // shows progress and Stop. When idle, the bar stays only for Details, which needs an
    // incomplete result or at least one receipt.
    parts.bar->setVisible((busy && result) || details);
    parts.busy->setVisible(busy);
    parts.text->setVisible(busy);
    parts.stop->setVisible(busy);
    parts.details->setVisible(details);
    if (busy)
        parts.text->setText(shownText(m_updates.progress()));
}

void AppsUpdatesPane::showSheets()
{
    const auto &review = m_updates.pendingReview();
    syncReview(review ? std::optional(review->id) : std::nullopt, [&] {
        // A copy, because the sheet's confirm callback runs later, when the controller's pending
        // review may have changed. What gets confirmed is the review whose text was on screen.
        const AppsUpdateReview shown = *review;
        const UpdateReviewCopy copy(shown, m_updates.duplicatedBundleIDs());
        return new ToolReviewSheet(
            shownText(copy.title), shownText(copy.message), textLines(AppsUpdateTexts::reviewLines(shown)),
            shownText(copy.actionTitle), [this, shown] { m_updates.confirm(shown); },
            [this] { m_updates.clearPendingReview(); }, this);
    });
    syncDetails(
        m_updates.showingDetails(),
        [this] {
            return new ToolDetailsSheet(tr("Update details"),
                textLines(AppsUpdateTexts::detailLines(m_updates.receipts(), m_updates.result())), this);
        },
        [this] { m_updates.setShowingDetails(false); });
    syncAlert(m_updates.errorMessage(), tr("Couldn't update"), [this] { m_updates.clearErrorMessage(); });
}

void AppsUpdatesPane::showContextMenu(const QPoint &at)
{
    QModelIndex index = list()->indexAt(at);
    if (!index.isValid())
        index = list()->currentIndex(); // asked from the keyboard
    const AppsUpdatesListModel::Row *row = m_model->row(index);
    if (!row)
        return;
    auto *menu = new QMenu(this);
    menu->setObjectName("qv-software-updates-menu");
    // popup() returns at once, so the menu must live on the heap and delete itself when closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (row->entry) {
        const AppsUpdateEntry entry = *row->entry;
        menu->addAction(tr("Show in Folder"), this, [this, url = entry.application.url] { services().reveal(url); });
        const std::string name = AppsUpdateTexts::name(entry.application, m_updates.duplicatedBundleIDs());
        const auto title = AppsUpdateTexts::handoffMenuTitle(entry, name);
        // The item needs both an address the opener takes and a title. The address is captured by
        // value, since the entry is gone by the time the item is chosen.
        if (const auto url = AppsUpdateTexts::offeredHandoff(entry, m_updates.opener()); url && title)
            menu->addAction(shownText(*title), this, [this, url = *url] { (void)m_updates.opener()(url); });
    }
    // The row's buttons, so that each is reachable without the pointer. The menu may outlive
    // the rows (every change rebuilds them), so it keeps its own copy of what the row points to.
    struct Held {
        AppsUpdatesListModel::Row row;
        std::optional<AppsUpdateEntry> entry;
        std::optional<AppsFormulaUpdate> formula;
    };
    // Shared rather than copied into each callback: the row points at the optionals inside this
    // same object, and a copied Held would still point into the old one. The copied row starts
    // with the list's pointers, which the next two steps redirect to the held copies. A heading
    // has neither pointer, so its row alone is enough.
    auto held = std::make_shared<Held>(Held {*row, {}, {}});
    if (row->entry)
        held->row.entry = &held->entry.emplace(*row->entry);
    if (row->formula)
        held->row.formula = &held->formula.emplace(*row->formula);
    const auto targets = m_delegate->targets(*row);
    // Only between two non-empty parts; a heading's menu starts straight with its buttons.
    if (!menu->isEmpty() && !targets.empty())
        menu->addSeparator();
    for (const auto target : targets) {
        QAction *action = menu->addAction(m_delegate->targetTitle(*row, target));
        // Reflects the state when the menu opens. trigger() decides again when the item is chosen,
        // as a check may have started meanwhile.
        action->setEnabled(m_delegate->targetEnabled(*row, target));
        connect(action, &QAction::triggered, this, [this, held, target] { m_delegate->trigger(held->row, target); });
    }
    // A row with nothing to offer, such as the message, gets no menu. It was never shown and so
    // never closes, which is why it is deleted by hand.
    if (menu->isEmpty()) {
        delete menu;
        return;
    }
    menu->popup(list()->viewport()->mapToGlobal(at));
}

} // namespace quarnvel
