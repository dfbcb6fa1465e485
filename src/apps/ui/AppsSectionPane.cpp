/*
 * Runs one section of the page: a stack of state pages, a list and a footer beneath them. A change
 * of the waiting flag or a show event calls the subclass's showState(), which asks rowsShown()
 * whether to draw and refills the list through refillList(). Both of those use m_list, so a
 * subclass has to call makeList() before its first showState(). The sync methods work on guarded
 * pointers to the open sheets.
 */
#include "apps/ui/AppsSectionPane.h"

#include "apps/ui/AppsPaneParts.h"
#include "ui/QVBusyBar.h"
#include "ui/QVCardList.h"
#include "ui/QVSecondaryButton.h"
#include "ui/QVStyle.h"
#include "ui/QVText.h"
#include "ui/SheetSync.h"
#include "ui/ToolDetailsSheet.h"
#include "ui/ToolReviewSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace quarnvel {

// The subclass adds its own pages, list and footer and makes the first showState() call itself,
// since that method is pure virtual here.
AppsSectionPane::AppsSectionPane(
    const QString &name, const AppsPageServices &services, Inventory inventory, QWidget *parent)
    : QWidget(parent)
    , m_name(name)
    , m_services(services)
    , m_inventory(std::move(inventory))
{
    setObjectName(name);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    m_pages = new QStackedWidget(this);
    stack->addWidget(m_pages, 1);

    const StatePage waiting = makeStatePage(StateLook::busy, "waiting", {});
    waiting.text->setText(tr("Finding your apps"));
    m_pages->insertWidget(waitingPage, waiting.page);
}

// The stretch that closes the column pairs with the one appsCentredPage() put first, which centres
// the parts between them. Without a title no button is made: the returned button stays null and
// clicked is unused.
AppsSectionPane::StatePage AppsSectionPane::makeStatePage(StateLook look, const QString &name, const QString &textName,
    const QString &buttonTitle, const QString &buttonName, std::function<void()> clicked)
{
    const bool busy = look == StateLook::busy;
    StatePage made;
    made.page = appsCentredPage(this, partName(name).toUtf8().constData(), busy ? 0 : 12);
    auto *column = static_cast<QVBoxLayout *>(made.page->layout());
    if (busy)
        column->addWidget(busyBar({60, 6}, made.page), 0, Qt::AlignHCenter);
    made.text = plainLabel({}, QVStyle::systemFont(12), busy ? QVStyle::text() : QVStyle::secondaryText(), made.page);
    if (!textName.isEmpty())
        made.text->setObjectName(partName(textName));
    made.text->setAlignment(Qt::AlignCenter);
    if (busy)
        made.text->setContentsMargins(12, 12, 12, 12);
    else
        made.text->setWordWrap(true);
    column->addWidget(made.text);
    if (!buttonTitle.isEmpty()) {
        made.button = new QVSecondaryButton(buttonTitle, made.page);
        made.button->setObjectName(partName(buttonName));
        connect(made.button, &QAbstractButton::clicked, this, std::move(clicked));
        column->addWidget(made.button, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
    return made;
}

// An unchanged flag returns early, so load() is not asked for twice. A hidden pane skips load()
// when the wait ends, as showEvent() makes that call at the next showing.
void AppsSectionPane::setWaitingForApps(bool waiting)
{
    if (std::exchange(m_waitingForApps, waiting) == waiting)
        return;
    if (!waiting && isVisible())
        load();
    showState();
}

// Qt marks the widget visible before this event, so rowsShown() answers true and the rows dropped
// while hidden come back before a load starts.
void AppsSectionPane::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    showState();
    if (!m_waitingForApps)
        load();
}

QListView *AppsSectionPane::makeList(QAbstractItemModel *model, QVCardDelegate *delegate, QWidget *parent)
{
    m_list = new QVCardList(partName("list"), model, delegate, parent);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) { showContextMenu(at); });
    return m_list;
}

// Needs the constructor's QVBoxLayout, to whose end the bar is added. The pages have the stretch,
// so the bar takes no spare height.
void AppsSectionPane::addFooter(FooterText layout, std::function<void()> stop, std::function<void()> details)
{
    auto *bar = new QWidget(this);
    bar->setObjectName(partName("footer"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(18, 18, 18, 18);
    row->setSpacing(10);
    m_footer.bar = bar;
    m_footer.busy = busyBar({36, 6}, bar);
    row->addWidget(m_footer.busy);
    m_footer.text = plainLabel({}, QVStyle::systemFont(12), QVStyle::secondaryText(), bar);
    m_footer.text->setObjectName(partName("footer-text"));
    if (layout == FooterText::wrapped) {
        m_footer.text->setWordWrap(true);
        // Room for two lines: a line spacing of 15 gives 2 * 15 + 2 = 32.
        m_footer.text->setMaximumHeight(2 * m_footer.text->fontMetrics().lineSpacing() + 2);
    }
    row->addWidget(m_footer.text, layout == FooterText::wrapped ? 1 : 0);
    m_footer.stop = new QVSecondaryButton(tr("Stop"), bar);
    m_footer.stop->setObjectName(partName("stop"));
    connect(m_footer.stop, &QAbstractButton::clicked, this, std::move(stop));
    row->addWidget(m_footer.stop);
    if (layout == FooterText::beside)
        row->addStretch(1);
    m_footer.details = new QVSecondaryButton(tr("Details"), bar);
    m_footer.details->setObjectName(partName("details"));
    connect(m_footer.details, &QAbstractButton::clicked, this, std::move(details));
    row->addWidget(m_footer.details);
    static_cast<QVBoxLayout *>(this->layout())->addWidget(bar);
}

bool AppsSectionPane::rowsShown()
{
    if (isVisible())
        return true;
    // An empty list leaves the kept position alone: at 300, the first change while hidden keeps
    // 300 and drops the rows, and a second one finds no rows and does not overwrite it with 0.
    if (m_list->model()->rowCount() > 0)
        m_keptScroll = m_list->verticalScrollBar()->value();
    clearRows();
    return false;
}

void AppsSectionPane::refillList(const std::function<void()> &fill)
{
    const int scrolled = m_keptScroll.value_or(m_list->verticalScrollBar()->value());
    m_keptScroll.reset();
    // The keyboard's row stays where it was, so the next key goes on from there.
    const int current = m_list->currentIndex().row();
    fill();
    const int rows = m_list->model()->rowCount();
    // A model reset forgets the current row, which is why it was read before fill(). Row 7 of a
    // list that comes back with 5 rows becomes min(7, 4) = 4, and NoUpdate leaves the selection
    // alone.
    if (current >= 0 && rows > 0)
        m_list->selectionModel()->setCurrentIndex(
            m_list->model()->index(std::min(current, rows - 1), 0), QItemSelectionModel::NoUpdate);
    // Set last, because making a row current can scroll the view to it.
    m_list->verticalScrollBar()->setValue(scrolled);
}

void AppsSectionPane::syncReview(const std::optional<Uuid> &plan, const std::function<ToolReviewSheet *()> &make)
{
    syncPlanSheet(m_review, m_reviewedPlan, plan, [&] {
        ToolReviewSheet *sheet = make();
        sheet->setObjectName(partName("review"));
        return sheet;
    });
}

void AppsSectionPane::syncDetails(
    bool showing, const std::function<ToolDetailsSheet *()> &make, std::function<void()> closed)
{
    syncSheet(
        m_details, showing,
        [&] {
            ToolDetailsSheet *sheet = make();
            sheet->setObjectName(partName("details-sheet"));
            return sheet;
        },
        std::move(closed));
}

void AppsSectionPane::syncAlert(const std::optional<std::string> &error, const QString &title,
    std::function<void()> dismissed, ErrorWording wording)
{
    syncErrorAlert(m_alert, error, title, partName("alert"), this, std::move(dismissed), wording);
}

} // namespace quarnvel
