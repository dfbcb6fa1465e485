#include "apps/ui/AppsUpdatesPane.h"

#include "apps/controller/AppsUpdatesController.h"
#include "apps/ui/AppsPaneParts.h"
#include "apps/ui/AppsUpdateTexts.h"
#include "apps/ui/AppsUpdatesListDelegate.h"
#include "apps/ui/AppsUpdatesListModel.h"
#include "apps/ui/UpdateReviewCopy.h"
#include "apps/updates/check/AppsUpdateParsing.h"
#include "foundation/FriendlyMessage.h"
#include "foundation/qt/PlatformText.h"
#include "foundation/qt/ShownText.h"
#include "ui/QVSecondaryButton.h"
#include "ui/QVStyle.h"
#include "ui/QVText.h"
#include "ui/SheetSync.h"
#include "ui/ToolDetailsSheet.h"
#include "ui/ToolReviewSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace quarnvel {

namespace {

enum MainArea { waitingArea, checkingArea, idleArea, listArea };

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
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

AppsUpdatesPane::AppsUpdatesPane(AppsUpdatesController &updates, const AppsPageServices &services,
    std::function<std::optional<AppsInventoryResult>()> inventory, QWidget *parent)
    : QWidget(parent)
    , m_updates(updates)
    , m_services(services)
    , m_inventory(std::move(inventory))
    , m_model(new AppsUpdatesListModel(this))
    , m_delegate(new AppsUpdatesListDelegate(updates, *m_model, services.formatBytes, this))
{
    setObjectName("qv-software-updates");
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    m_main = new QStackedWidget(this);
    m_main->insertWidget(waitingArea, makeWaiting());
    m_main->insertWidget(checkingArea, makeChecking());
    m_main->insertWidget(idleArea, makeIdle());
    m_main->insertWidget(listArea, makeList());
    stack->addWidget(m_main, 1);
    stack->addWidget(makeFooter());
    connect(&m_updates, &AppsUpdatesController::changed, this, &AppsUpdatesPane::showState);
    showState();
}

QWidget *AppsUpdatesPane::makeWaiting()
{
    QWidget *page = appsCentredPage(this, "qv-software-updates-waiting", 0);
    auto *column = static_cast<QVBoxLayout *>(page->layout());
    column->addWidget(appsSpinner(60, page), 0, Qt::AlignHCenter);
    QLabel *title = plainLabel(tr("Finding your apps"), QVStyle::systemFont(12), QVStyle::text(), page);
    title->setContentsMargins(12, 12, 12, 12);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    column->addStretch(1);
    return page;
}

QWidget *AppsUpdatesPane::makeChecking()
{
    QWidget *page = appsCentredPage(this, "qv-software-updates-checking", 0);
    auto *column = static_cast<QVBoxLayout *>(page->layout());
    column->addWidget(appsSpinner(60, page), 0, Qt::AlignHCenter);
    m_checkingText = plain(plainLabel({}, QVStyle::systemFont(12), QVStyle::text(), page));
    m_checkingText->setObjectName("qv-software-updates-progress");
    m_checkingText->setContentsMargins(12, 12, 12, 12);
    m_checkingText->setAlignment(Qt::AlignCenter);
    column->addWidget(m_checkingText);
    auto *stop = new QVSecondaryButton(tr("Stop"), page);
    stop->setObjectName("qv-software-updates-stop-check");
    connect(stop, &QAbstractButton::clicked, this, [this] { m_updates.cancel(); });
    column->addWidget(stop, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

QWidget *AppsUpdatesPane::makeIdle()
{
    QWidget *page = appsCentredPage(this, "qv-software-updates-idle", 12);
    auto *column = static_cast<QVBoxLayout *>(page->layout());
    m_idleText = plain(plainLabel({}, QVStyle::systemFont(12), QVStyle::secondaryText(), page));
    m_idleText->setObjectName("qv-software-updates-idle-text");
    m_idleText->setAlignment(Qt::AlignCenter);
    m_idleText->setWordWrap(true);
    column->addWidget(m_idleText);
    auto *check = new QVSecondaryButton(tr("Check for updates"), page);
    check->setObjectName("qv-software-updates-check");
    connect(check, &QAbstractButton::clicked, this, [this] { m_updates.refresh(m_inventory()); });
    column->addWidget(check, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

QWidget *AppsUpdatesPane::makeList()
{
    m_list = new QListView(this);
    m_list->setObjectName("qv-software-updates-list");
    m_list->setModel(m_model);
    m_list->setItemDelegate(m_delegate);
    m_list->setUniformItemSizes(false);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
    connect(m_list, &QWidget::customContextMenuRequested, this, &AppsUpdatesPane::showContextMenu);
    return m_list;
}

QWidget *AppsUpdatesPane::makeFooter()
{
    m_footer = new QWidget(this);
    m_footer->setObjectName("qv-software-updates-footer");
    auto *row = new QHBoxLayout(m_footer);
    row->setContentsMargins(18, 18, 18, 18);
    row->setSpacing(10);
    m_footerBusy = appsSpinner(36, m_footer);
    row->addWidget(m_footerBusy);
    m_footerText = plain(plainLabel({}, QVStyle::systemFont(12), QVStyle::secondaryText(), m_footer));
    m_footerText->setObjectName("qv-software-updates-footer-text");
    row->addWidget(m_footerText);
    auto *stop = new QVSecondaryButton(tr("Stop"), m_footer);
    stop->setObjectName("qv-software-updates-stop");
    connect(stop, &QAbstractButton::clicked, this, [this] { m_updates.cancel(); });
    row->addWidget(stop);
    m_footerStop = stop;
    row->addStretch(1);
    auto *details = new QVSecondaryButton(tr("Details"), m_footer);
    details->setObjectName("qv-software-updates-details");
    connect(details, &QAbstractButton::clicked, this, [this] { m_updates.setShowingDetails(true); });
    row->addWidget(details);
    m_footerDetails = details;
    return m_footer;
}

void AppsUpdatesPane::setWaitingForApps(bool waiting)
{
    if (std::exchange(m_waitingForApps, waiting) == waiting)
        return;
    if (!waiting && isVisible())
        load();
    showState();
}

void AppsUpdatesPane::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    showState();
    if (!m_waitingForApps)
        load();
}

void AppsUpdatesPane::load()
{
    m_updates.loadIfNeeded(m_inventory());
}

void AppsUpdatesPane::showState()
{
    // Rebuilt when shown again: the page's other sections publish through the same
    // controller, and the rows point into the result, which may change meanwhile.
    if (!isVisible()) {
        if (m_model->rowCount() > 0)
            m_keptScroll = m_list->verticalScrollBar()->value();
        m_model->clear();
        return;
    }
    const auto &result = m_updates.result();
    if (m_waitingForApps && !result) {
        m_main->setCurrentIndex(waitingArea);
    } else if (m_updates.checking() && !result) {
        m_main->setCurrentIndex(checkingArea);
        m_checkingText->setText(shownText(m_updates.progress()));
    } else if (!result) {
        m_main->setCurrentIndex(idleArea);
        const auto &error = m_updates.errorMessage();
        m_idleText->setText(error ? shownText(FriendlyMessage::text(*error, FriendlyMessage::Context::action))
                                  : tr("The update check was stopped."));
    } else {
        m_main->setCurrentIndex(listArea);
        const int scrolled = m_keptScroll.value_or(m_list->verticalScrollBar()->value());
        m_keptScroll.reset();
        m_model->show({.result = &*result,
            .entries = &m_updates.entries(),
            .queryEmpty = m_updates.query().empty(),
            .filter = m_updates.filter(),
            .showingIgnored = m_updates.showingIgnored()});
        m_list->verticalScrollBar()->setValue(scrolled);
        m_list->viewport()->update();
    }
    showFooter();
    showSheets();
}

void AppsUpdatesPane::showFooter()
{
    const auto &result = m_updates.result();
    const bool busy = m_updates.checking() || m_updates.installing();
    const bool details = (result && !result->isComplete) || !m_updates.receipts().empty();
    m_footer->setVisible((busy && result) || details);
    m_footerBusy->setVisible(busy);
    m_footerText->setVisible(busy);
    m_footerStop->setVisible(busy);
    m_footerDetails->setVisible(details);
    if (busy)
        m_footerText->setText(shownText(m_updates.progress()));
}

void AppsUpdatesPane::showReview()
{
    const auto &review = m_updates.pendingReview();
    if (!review || m_reviewed != review->id) {
        if (m_review) {
            m_review->hide();
            m_review->deleteLater();
        }
        m_reviewed.reset();
    }
    if (!review || m_review)
        return;
    m_reviewed = review->id;
    const AppsUpdateReview shown = *review;
    const UpdateReviewCopy copy(shown, m_updates.duplicatedBundleIDs());
    m_review = new ToolReviewSheet(
        shownText(copy.title), shownText(copy.message), textLines(AppsUpdateTexts::reviewLines(shown)),
        shownText(copy.actionTitle), [this, shown] { m_updates.confirm(shown); },
        [this] { m_updates.clearPendingReview(); }, this);
    m_review->setObjectName("qv-software-updates-review");
    m_review->setAttribute(Qt::WA_DeleteOnClose);
    m_review->open();
}

void AppsUpdatesPane::showSheets()
{
    showReview();

    syncSheet(
        m_details, m_updates.showingDetails(),
        [this] {
            auto *sheet = new ToolDetailsSheet(tr("Update details"),
                textLines(AppsUpdateTexts::detailLines(m_updates.receipts(), m_updates.result())), this);
            sheet->setObjectName("qv-software-updates-details-sheet");
            return sheet;
        },
        [this] { m_updates.setShowingDetails(false); });
    syncErrorAlert(m_alert, m_updates.errorMessage(), tr("Couldn't update"), "qv-software-updates-alert", this,
        [this] { m_updates.clearErrorMessage(); });
}

void AppsUpdatesPane::showContextMenu(const QPoint &at)
{
    const AppsUpdatesListModel::Row *row = m_model->row(m_list->indexAt(at));
    if (!row || !row->entry)
        return;
    const AppsUpdateEntry entry = *row->entry;
    auto *menu = new QMenu(this);
    menu->setObjectName("qv-software-updates-menu");
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(
        platformText(tr("Reveal in Finder")), this, [this, url = entry.application.url] { m_services.reveal(url); });
    const std::string name = AppsUpdateTexts::name(entry.application, m_updates.duplicatedBundleIDs());
    if (const auto title = AppsUpdateTexts::handoffMenuTitle(entry, name))
        menu->addAction(shownText(*title), this, [this, entry] { openHandoff(entry); });
    menu->popup(m_list->viewport()->mapToGlobal(at));
}

void AppsUpdatesPane::openHandoff(const AppsUpdateEntry &entry) const
{
    const auto address = AppsUpdateTexts::handoffURL(entry);
    if (!address)
        return;
    const auto url = AppsUpdateURL::parse(*address);
    // Anything but the store and the app itself must be a public HTTPS page; else nothing opens.
    if (!url || (!AppsUpdateTexts::handoffSkipsHTTPSCheck(entry, *address) && !AppsUpdateParsing::validateHTTPS(*url)))
        return;
    if (m_updates.opener())
        (void)m_updates.opener()(*url);
}

} // namespace quarnvel
