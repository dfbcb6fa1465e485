#include "apps/ui/AppsSectionPane.h"

#include "apps/ui/AppsPaneParts.h"
#include "ui/QVCardList.h"
#include "ui/QVSecondaryButton.h"
#include "ui/QVStyle.h"
#include "ui/QVText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace quarnvel {

AppsSectionPane::AppsSectionPane(const QString &name, Inventory inventory, QWidget *parent)
    : QWidget(parent)
    , m_name(name)
    , m_inventory(std::move(inventory))
{
    setObjectName(name);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    m_pages = new QStackedWidget(this);
    stack->addWidget(m_pages, 1);

    QWidget *waiting = appsCentredPage(this, (name + "-waiting").toUtf8().constData(), 0);
    auto *column = static_cast<QVBoxLayout *>(waiting->layout());
    column->addWidget(appsSpinner(60, waiting), 0, Qt::AlignHCenter);
    QLabel *title = plainLabel(tr("Finding your apps"), QVStyle::systemFont(12), QVStyle::text(), waiting);
    title->setContentsMargins(12, 12, 12, 12);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    column->addStretch(1);
    m_pages->insertWidget(waitingPage, waiting);
}

void AppsSectionPane::setWaitingForApps(bool waiting)
{
    if (std::exchange(m_waitingForApps, waiting) == waiting)
        return;
    if (!waiting && isVisible())
        load();
    showState();
}

void AppsSectionPane::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    showState();
    if (!m_waitingForApps)
        load();
}

QListView *AppsSectionPane::makeList(QAbstractItemModel *model, QVCardDelegate *delegate, QWidget *parent)
{
    m_list = new QVCardList(m_name + "-list", model, delegate, parent);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) { showContextMenu(at); });
    return m_list;
}

void AppsSectionPane::addFooter(FooterText layout, std::function<void()> stop, std::function<void()> details)
{
    auto *bar = new QWidget(this);
    bar->setObjectName(m_name + "-footer");
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(18, 18, 18, 18);
    row->setSpacing(10);
    m_footer.bar = bar;
    m_footer.busy = appsSpinner(36, bar);
    row->addWidget(m_footer.busy);
    m_footer.text = plainLabel({}, QVStyle::systemFont(12), QVStyle::secondaryText(), bar);
    m_footer.text->setObjectName(m_name + "-footer-text");
    if (layout == FooterText::wrapped) {
        m_footer.text->setWordWrap(true);
        m_footer.text->setMaximumHeight(2 * m_footer.text->fontMetrics().lineSpacing() + 2);
    }
    row->addWidget(m_footer.text, layout == FooterText::wrapped ? 1 : 0);
    m_footer.stop = new QVSecondaryButton(tr("Stop"), bar);
    m_footer.stop->setObjectName(m_name + "-stop");
    connect(m_footer.stop, &QAbstractButton::clicked, this, std::move(stop));
    row->addWidget(m_footer.stop);
    if (layout == FooterText::beside)
        row->addStretch(1);
    m_footer.details = new QVSecondaryButton(tr("Details"), bar);
    m_footer.details->setObjectName(m_name + "-details");
    connect(m_footer.details, &QAbstractButton::clicked, this, std::move(details));
    row->addWidget(m_footer.details);
    static_cast<QVBoxLayout *>(this->layout())->addWidget(bar);
}

bool AppsSectionPane::rowsShown()
{
    if (isVisible())
        return true;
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
    if (current >= 0 && rows > 0)
        m_list->selectionModel()->setCurrentIndex(
            m_list->model()->index(std::min(current, rows - 1), 0), QItemSelectionModel::NoUpdate);
    m_list->verticalScrollBar()->setValue(scrolled);
}

} // namespace quarnvel
