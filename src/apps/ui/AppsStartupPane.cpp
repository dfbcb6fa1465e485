#include "apps/ui/AppsStartupPane.h"

#include "apps/controller/AppsStartupController.h"
#include "apps/ui/AppsPaneParts.h"
#include "apps/ui/AppsStartupListDelegate.h"
#include "apps/ui/AppsStartupListModel.h"
#include "apps/ui/AppsStartupTexts.h"
#include "foundation/FriendlyMessage.h"
#include "foundation/qt/PlatformText.h"
#include "foundation/qt/ShownText.h"
#include "ui/QVCard.h"
#include "ui/QVFonts.h"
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

#include <unistd.h>

namespace quarnvel {

namespace {

enum MainArea { waitingArea, idleArea, scanningArea, listArea };

} // namespace

AppsStartupPane::AppsStartupPane(AppsStartupController &startup, const AppsPageServices &services,
    std::function<std::optional<AppsInventoryResult>()> inventory, QWidget *parent)
    : QWidget(parent)
    , m_startup(startup)
    , m_services(services)
    , m_inventory(std::move(inventory))
    , m_model(new AppsStartupListModel(this))
    , m_delegate(new AppsStartupListDelegate(startup, *m_model, this))
{
    setObjectName("qv-software-startup");
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    m_main = new QStackedWidget(this);
    m_main->insertWidget(waitingArea, makeWaiting());
    m_main->insertWidget(idleArea, makeIdle());
    m_main->insertWidget(scanningArea, makeScanning());
    m_main->insertWidget(listArea, makeList());
    stack->addWidget(m_main, 1);
    stack->addWidget(makeFooter());
    connect(&m_startup, &AppsStartupController::changed, this, &AppsStartupPane::showState);
    showState();
}

QWidget *AppsStartupPane::makeWaiting()
{
    QWidget *page = appsCentredPage(this, "qv-software-startup-waiting", 0);
    auto *column = static_cast<QVBoxLayout *>(page->layout());
    column->addWidget(appsSpinner(60, page), 0, Qt::AlignHCenter);
    QLabel *title = plainLabel(tr("Finding your apps"), QVStyle::systemFont(12), QVStyle::text(), page);
    title->setContentsMargins(12, 12, 12, 12);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    column->addStretch(1);
    return page;
}

QWidget *AppsStartupPane::makeIdle()
{
    QWidget *page = appsCentredPage(this, "qv-software-startup-idle", 12);
    auto *column = static_cast<QVBoxLayout *>(page->layout());
    m_idleText = plainLabel({}, QVStyle::systemFont(12), QVStyle::secondaryText(), page);
    m_idleText->setObjectName("qv-software-startup-idle-text");
    m_idleText->setAlignment(Qt::AlignCenter);
    m_idleText->setWordWrap(true);
    column->addWidget(m_idleText);
    auto *scan = new QVSecondaryButton(tr("Scan startup items"), page);
    scan->setObjectName("qv-software-startup-scan");
    connect(scan, &QAbstractButton::clicked, this, [this] { m_startup.refresh(m_inventory()); });
    column->addWidget(scan, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

QWidget *AppsStartupPane::makeScanning()
{
    QWidget *page = appsCentredPage(this, "qv-software-startup-scanning", 0);
    auto *column = static_cast<QVBoxLayout *>(page->layout());
    column->addWidget(appsSpinner(60, page), 0, Qt::AlignHCenter);
    m_scanningText = plainLabel({}, QVStyle::systemFont(12), QVStyle::text(), page);
    m_scanningText->setObjectName("qv-software-startup-progress");
    m_scanningText->setContentsMargins(12, 12, 12, 12);
    m_scanningText->setAlignment(Qt::AlignCenter);
    column->addWidget(m_scanningText);
    auto *stop = new QVSecondaryButton(tr("Stop scan"), page);
    stop->setObjectName("qv-software-startup-stop-scan");
    connect(stop, &QAbstractButton::clicked, this, [this] { m_startup.cancel(); });
    column->addWidget(stop, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

QWidget *AppsStartupPane::makeList()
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
    m_banner = bannerRow;
    column->addWidget(bannerRow);

    m_list = new QListView(page);
    m_list->setObjectName("qv-software-startup-list");
    m_list->setModel(m_model);
    m_list->setItemDelegate(m_delegate);
    m_list->setUniformItemSizes(false);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_list->setMouseTracking(true);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
    connect(m_list, &QWidget::customContextMenuRequested, this, &AppsStartupPane::showContextMenu);
    column->addWidget(m_list, 1);

    m_empty = plainLabel({}, QVStyle::systemFont(12), QVStyle::secondaryText(), page);
    m_empty->setObjectName("qv-software-startup-empty");
    m_empty->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_empty->setContentsMargins(32, 32, 32, 32);
    column->addWidget(m_empty, 1);
    return page;
}

QWidget *AppsStartupPane::makeFooter()
{
    m_footer = new QWidget(this);
    m_footer->setObjectName("qv-software-startup-footer");
    auto *row = new QHBoxLayout(m_footer);
    row->setContentsMargins(18, 18, 18, 18);
    row->setSpacing(10);
    m_footerBusy = appsSpinner(36, m_footer);
    row->addWidget(m_footerBusy);
    m_footerText = plainLabel({}, QVStyle::systemFont(12), QVStyle::secondaryText(), m_footer);
    m_footerText->setObjectName("qv-software-startup-footer-text");
    m_footerText->setWordWrap(true);
    m_footerText->setMaximumHeight(2 * m_footerText->fontMetrics().lineSpacing() + 2);
    row->addWidget(m_footerText, 1);
    auto *stop = new QVSecondaryButton(tr("Stop"), m_footer);
    stop->setObjectName("qv-software-startup-stop");
    connect(stop, &QAbstractButton::clicked, this, [this] { m_startup.cancel(); });
    row->addWidget(stop);
    m_footerStop = stop;
    auto *details = new QVSecondaryButton(tr("Details"), m_footer);
    details->setObjectName("qv-software-startup-details");
    connect(details, &QAbstractButton::clicked, this, [this] { m_startup.setShowingDetails(true); });
    row->addWidget(details);
    return m_footer;
}

void AppsStartupPane::setWaitingForApps(bool waiting)
{
    if (std::exchange(m_waitingForApps, waiting) == waiting)
        return;
    if (!waiting && isVisible())
        load();
    showState();
}

void AppsStartupPane::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    showState();
    if (!m_waitingForApps)
        load();
}

void AppsStartupPane::load()
{
    m_startup.loadIfNeeded(m_inventory());
}

void AppsStartupPane::showState()
{
    // Rebuilt when shown again: the page's other sections publish through the same controller.
    // The rows point into the result, which may change meanwhile.
    if (!isVisible()) {
        if (m_model->rowCount() > 0)
            m_keptScroll = m_list->verticalScrollBar()->value();
        m_model->clear();
        return;
    }
    const auto &result = m_startup.result();
    const bool busy = m_startup.isBusy();
    if (m_waitingForApps && !result) {
        m_main->setCurrentIndex(waitingArea);
    } else if (!m_startup.scanning() && !result) {
        m_main->setCurrentIndex(idleArea);
        const auto &error = m_startup.errorMessage();
        m_idleText->setText(error ? shownText(FriendlyMessage::text(*error, FriendlyMessage::Context::action))
                                  : tr("The startup scan was stopped."));
    } else if (!result) {
        m_main->setCurrentIndex(scanningArea);
        m_scanningText->setText(shownText(m_startup.progress()));
    } else {
        m_main->setCurrentIndex(listArea);
        const auto banner = AppsStartupTexts::bannerMessage(result->backgroundAccess);
        m_banner->setVisible(banner.has_value());
        if (banner)
            m_bannerText->setText(shownText(*banner));
        m_showAll->setEnabled(!busy);
        const int scrolled = m_keptScroll.value_or(m_list->verticalScrollBar()->value());
        m_keptScroll.reset();
        m_model->show(result->items, m_startup.itemPositions());
        m_list->verticalScrollBar()->setValue(scrolled);
        const bool empty = m_model->rowCount() == 0;
        m_list->setVisible(!empty);
        m_empty->setVisible(empty);
        m_empty->setText(shownText(AppsStartupTexts::emptyText(m_startup.query())));
        m_list->viewport()->update();
    }
    showFooter();
    showSheets();
}

void AppsStartupPane::showFooter()
{
    const auto &result = m_startup.result();
    const auto &receipt = m_startup.receipt();
    const bool busy = m_startup.isBusy();
    const bool shown = receipt || (busy && result) || (result && !result->issues.empty());
    m_footer->setVisible(shown);
    if (!shown)
        return;
    m_footerBusy->setVisible(busy);
    m_footerStop->setVisible(busy);
    if (busy)
        m_footerText->setText(shownText(m_startup.progress()));
    else
        m_footerText->setText(receipt ? shownText(AppsStartupTexts::receiptHeadline(*receipt)) : QString());
}

void AppsStartupPane::showReview()
{
    const auto &plan = m_startup.pendingPlan();
    if (!plan || m_reviewedPlan != plan->id) {
        if (m_review) {
            m_review->hide();
            m_review->deleteLater();
        }
        m_reviewedPlan.reset();
    }
    if (!plan || m_review)
        return;
    m_reviewedPlan = plan->id;
    const AppsStartupPlan shown = *plan;
    m_review = new ToolReviewSheet(
        shownText(AppsStartupTexts::resultsTitle(shown)), shownText(AppsStartupTexts::actionDetail(shown, ::getuid())),
        {shownText(AppsStartupTexts::reviewTarget(shown.item))}, shownText(AppsStartupTexts::actionButton(shown)),
        [this, shown] { m_startup.confirm(shown); }, [this] { m_startup.clearPendingPlan(); }, this);
    m_review->setObjectName("qv-software-startup-review");
    m_review->setAttribute(Qt::WA_DeleteOnClose);
    m_review->open();
}

void AppsStartupPane::showSheets()
{
    showReview();

    if (!m_startup.reviewingAuthorization() && m_authorization) {
        m_authorization->hide();
        m_authorization->deleteLater();
    } else if (m_startup.reviewingAuthorization() && !m_authorization) {
        m_authorization = new ToolReviewSheet(
            tr("Show all background items?"),
            platformText(tr("Quarnvel needs your Mac password once to list system background items.")), {},
            tr("Continue"),
            [this] {
                m_startup.setReviewingAuthorization(false);
                m_startup.authorize();
            },
            [this] { m_startup.setReviewingAuthorization(false); }, this);
        m_authorization->setObjectName("qv-software-startup-authorization");
        m_authorization->setAttribute(Qt::WA_DeleteOnClose);
        m_authorization->open();
    }

    syncSheet(
        m_details, m_startup.showingDetails(),
        [this] {
            QStringList lines;
            for (const std::string &line : AppsStartupTexts::detailLines(m_startup.receipt(), m_startup.result()))
                lines << shownText(line);
            auto *sheet = new ToolDetailsSheet(tr("Startup details"), lines, this);
            sheet->setObjectName("qv-software-startup-details-sheet");
            return sheet;
        },
        [this] { m_startup.setShowingDetails(false); });
    syncErrorAlert(m_alert, m_startup.errorMessage(), tr("Couldn't change this startup item"),
        "qv-software-startup-alert", this, [this] { m_startup.clearErrorMessage(); });
}

void AppsStartupPane::showContextMenu(const QPoint &at)
{
    const AppsStartupListModel::Row *row = m_model->row(m_list->indexAt(at));
    if (!row || !row->item)
        return;
    const AppsStartupItem item = *row->item;
    auto *menu = new QMenu(this);
    menu->setObjectName("qv-software-startup-menu");
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (item.url)
        menu->addAction(
            platformText(tr("Reveal in Finder")), this, [this, url = *item.url] { m_services.reveal(url); });
    menu->addAction(platformText(tr("Open Login Items settings")), this, [this] { m_startup.openSettings(); });
    if (item.canRemove) {
        QAction *remove = menu->addAction(
            tr("Remove from startup…"), this, [this, item] { m_startup.request(item, AppsStartupAction::remove()); });
        remove->setEnabled(!m_startup.isBusy());
    }
    menu->popup(m_list->viewport()->mapToGlobal(at));
}

} // namespace quarnvel
