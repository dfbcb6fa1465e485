#include "status/ui/StatusProcessTable.h"

#include "status/controller/StatusController.h"
#include "status/engine/StatusProcessActions.h"
#include "status/engine/StatusProcessOrdering.h"
#include "status/ui/StatusProcessHeader.h"
#include "status/ui/StatusProcessRowDelegate.h"
#include "status/ui/StatusProcessTableModel.h"
#include "status/ui/StatusStyle.h"
#include "ui/QVIconCache.h"
#include "ui/QVRowKey.h"

#include <QCursor>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

namespace quarnvel {

namespace {

constexpr int cardRadius = 16;
// The actions button and the row's trailing padding.
constexpr int actionsColumnWidth = 36 + StatusProcessRowDelegate::padding;

// Lights the row under the pointer, across all its cells; Return inspects the current row and
// the menu key opens its actions.
class ProcessRows : public QTableView {
public:
    ProcessRows(StatusProcessRowDelegate &delegate, QWidget *parent)
        : QTableView(parent)
        , m_delegate(delegate)
    {
        setMouseTracking(true);
    }

    std::function<void(int row)> inspect;
    std::function<void(int row)> openActions;

    // Scrolls so that row starts y points below the top, with the scroll range of the rows
    // as they are now rather than once the view lays them out later.
    void placeRow(int row, int y)
    {
        updateGeometries();
        verticalScrollBar()->setValue(verticalHeader()->sectionPosition(row) - y);
    }

protected:
    void mouseMoveEvent(QMouseEvent *event) override
    {
        hover(rowAt(event->position().toPoint().y()));
        QTableView::mouseMoveEvent(event);
    }
    void leaveEvent(QEvent *event) override
    {
        hover(-1);
        QTableView::leaveEvent(event);
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        // The row pressed is the row clicked: pressing it must not scroll it away first.
        withoutScrolling([&] { QTableView::mousePressEvent(event); });
    }
    void focusInEvent(QFocusEvent *event) override
    {
        // The first row in sight becomes current where it is, the list staying as scrolled.
        const int shown = rowAt(0);
        if (!currentIndex().isValid() && shown >= 0)
            withoutScrolling([&] { setCurrentIndex(model()->index(shown, StatusProcessTableModel::name)); });
        QTableView::focusInEvent(event);
        viewport()->update();
    }
    void focusOutEvent(QFocusEvent *event) override
    {
        QTableView::focusOutEvent(event);
        viewport()->update();
    }
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override
    {
        QTableView::currentChanged(current, previous);
        viewport()->update(); // the whole row shows the focus, not one cell
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        // The card lists' row keys: a process row has no switch, and its menu is its actions.
        const int row = currentIndex().row();
        const RowKey key = row >= 0 ? rowKey(*event) : RowKey::none;
        if (key == RowKey::activate)
            inspect(row);
        else if (key == RowKey::menu)
            openActions(row);
        else
            QTableView::keyPressEvent(event);
    }

private:
    // A new current row otherwise scrolls into full view, which moves every row.
    void withoutScrolling(const std::function<void()> &change)
    {
        setAutoScroll(false);
        change();
        setAutoScroll(true);
    }
    void hover(int row)
    {
        const int old = m_delegate.hoveredRow();
        if (row == old)
            return;
        m_delegate.setHoveredRow(row);
        for (const int changed : {old, row}) {
            if (changed >= 0)
                viewport()->update(QRect(0, rowViewportPosition(changed), viewport()->width(), rowHeight(changed)));
        }
    }

    StatusProcessRowDelegate &m_delegate;
};

} // namespace

StatusProcessTable::StatusProcessTable(StatusController &status, QWidget *parent)
    : StatusProcessTable(status, StatusProcessServices::production(), parent)
{
}

StatusProcessTable::StatusProcessTable(StatusController &status, StatusProcessServices services, QWidget *parent)
    : QVCard(cardRadius, parent)
    , m_status(status)
    , m_actions(status, std::move(services))
    , m_model(new StatusProcessTableModel(this))
    , m_header(new StatusProcessHeader(status, this))
{
    setObjectName(QStringLiteral("qv-status-processes"));
    m_delegate = new StatusProcessRowDelegate(*m_model, QVIconCache::shared(), this);
    auto *rows = new ProcessRows(*m_delegate, this);
    rows->inspect = [this](int row) { m_actions.inspect(m_model->group(row)); };
    rows->openActions = [this](int row) { openActions(m_model->index(row, StatusProcessTableModel::actions)); };
    m_view = rows;
    m_view->setObjectName(QStringLiteral("qv-status-process-rows"));
    // One list in place of a button per row: the list itself needs the name a screen reader reads.
    m_view->setAccessibleName(tr("Processes"));
    m_view->setModel(m_model);
    m_view->setItemDelegate(m_delegate);
    m_view->horizontalHeader()->hide();
    m_view->verticalHeader()->hide();
    m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_view->verticalHeader()->setDefaultSectionSize(StatusProcessRowDelegate::rowHeight);
    m_view->horizontalHeader()->setMinimumSectionSize(0);
    m_view->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_view->horizontalHeader()->setSectionResizeMode(StatusProcessTableModel::name, QHeaderView::Stretch);
    const std::pair<int, int> widths[] = {{StatusProcessTableModel::memory, 90}, {StatusProcessTableModel::cpu, 150},
        {StatusProcessTableModel::energy, 80}, {StatusProcessTableModel::pid, 80},
        {StatusProcessTableModel::actions, actionsColumnWidth}};
    for (const auto &[column, width] : widths)
        m_view->setColumnWidth(column, width);
    m_view->setShowGrid(false);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setFocusPolicy(Qt::StrongFocus);
    m_view->setTabKeyNavigation(false);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->setAutoFillBackground(false);
    m_view->viewport()->setAutoFillBackground(false);
    m_view->setStyleSheet(QStringLiteral("QTableView { background: transparent; }"));

    auto *divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette line = divider->palette();
    line.setColor(QPalette::Window, StatusStyle::cardEdge());
    divider->setPalette(line);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_header);
    column->addWidget(divider);
    column->addWidget(m_view, 1);

    // The desktop's style (and with it the scroll bars) can change while the table is shown.
    m_view->verticalScrollBar()->installEventFilter(this);
    m_view->viewport()->installEventFilter(this);
    connect(m_view, &QAbstractItemView::clicked, this, &StatusProcessTable::clicked);
    // The rows hold the sample's groups; a new order, which the user asked for, sorts them
    // again at once, also the rows held still, and shows the new order from its start rather
    // than following the old top row to wherever it now stands.
    connect(&m_status, &StatusController::sortChanged, this, [this] {
        m_model->setGroups(sorted(m_heldRows ? *std::exchange(m_heldRows, std::nullopt) : m_model->groups()));
        m_view->scrollToTop();
    });
    updateScroller();
}

void StatusProcessTable::showSnapshot(const StatusSnapshot &snapshot)
{
    m_header->setGroupCount(snapshot.processes.size());
    showRows(snapshot.processes);
}

void StatusProcessTable::showRows(std::vector<StatusProcessGroup> groups)
{
    if (!held()) {
        m_heldRows.reset();
        setRows(sorted(std::move(groups)));
        return;
    }
    // Each row keeps its place with its group's new figures; a group that left keeps its row.
    std::vector<StatusProcessGroup> inPlace = m_model->groups();
    for (StatusProcessGroup &shown : inPlace) {
        const auto fresh = std::ranges::find(groups, shown.leaderPID, &StatusProcessGroup::leaderPID);
        if (fresh != groups.end())
            shown = *fresh;
    }
    setRows(std::move(inPlace));
    m_heldRows = std::move(groups);
}

std::vector<StatusProcessGroup> StatusProcessTable::sorted(std::vector<StatusProcessGroup> groups) const
{
    return StatusProcessOrdering::sorted(std::move(groups), m_status.sort(), m_status.sortAscending());
}

void StatusProcessTable::setRows(std::vector<StatusProcessGroup> groups)
{
    // Rows that leave above, or the model starting over, would slide other rows under the
    // pointer just before a click: the group under the pointer, else the top one, stays put;
    // when it leaves itself, the next one that stays takes its place.
    const QWidget *viewport = m_view->viewport();
    const QPoint pointer = viewport->mapFromGlobal(QCursor::pos());
    const int anchorRow = m_view->rowAt(viewport->rect().contains(pointer) ? pointer.y() : 0);
    std::optional<pid_t> anchor;
    int anchorY = 0;
    if (anchorRow >= 0) {
        anchorY = m_view->rowViewportPosition(anchorRow);
        for (int row = anchorRow; !anchor && row < m_model->rowCount(); ++row) {
            const pid_t leader = m_model->group(row).leaderPID;
            if (std::ranges::find(groups, leader, &StatusProcessGroup::leaderPID) != groups.end())
                anchor = leader;
        }
    }
    m_model->setGroups(std::move(groups));
    if (!anchor)
        return;
    const auto &shown = m_model->groups();
    const auto kept = std::ranges::find(shown, *anchor, &StatusProcessGroup::leaderPID);
    if (kept != shown.end())
        static_cast<ProcessRows *>(m_view)->placeRow(static_cast<int>(kept - shown.begin()), anchorY);
}

bool StatusProcessTable::held() const
{
    // An empty list has no row to keep in place: held, it would stay empty under a still pointer.
    return (m_pointerOverRows && m_model->rowCount() > 0) || m_openMenus > 0;
}

void StatusProcessTable::release()
{
    if (!held() && m_heldRows)
        showRows(*std::exchange(m_heldRows, std::nullopt));
}

void StatusProcessTable::openActions(const QModelIndex &index)
{
    const QRect cell = m_view->visualRect(index);
    QMenu *menu = actionsMenu(m_model->group(index.row()), m_view);
    ++m_openMenus;
    connect(menu, &QMenu::aboutToHide, this, [this] {
        --m_openMenus;
        // After the menu's own action, which may open a sheet on the rows as they were.
        QTimer::singleShot(0, this, &StatusProcessTable::release);
    });
    menu->popup(m_view->viewport()->mapToGlobal(cell.bottomLeft()));
}

void StatusProcessTable::clicked(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    if (index.column() != StatusProcessTableModel::actions) {
        m_actions.inspect(m_model->group(index.row()));
        return;
    }
    openActions(index);
}

QMenu *StatusProcessTable::actionsMenu(const StatusProcessGroup &group, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("qv-status-process-actions"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setAccessibleName(tr("Actions for ") + QString::fromStdString(group.name));
    const StatusProcessRowActions actions = m_actions;
    menu->addAction(tr("Inspect"), menu, [actions, group] { actions.inspect(group); });
    QAction *reveal = menu->addAction(tr("Show in Folder"), menu, [actions, group] { actions.reveal(group); });
    reveal->setEnabled(group.executablePath.has_value());
    menu->addAction(tr("Copy summary"), menu, [actions, group] { actions.copySummary(group); });
    menu->addSeparator();
    const bool quittable = StatusProcessActions::canQuit(group);
    QAction *quit = menu->addAction(
        tr("Quit"), menu, [actions, group] { actions.request(StatusPendingAction::Kind::quit, group); });
    QAction *forceQuit = menu->addAction(
        tr("Force Quit"), menu, [actions, group] { actions.request(StatusPendingAction::Kind::forceQuit, group); });
    quit->setEnabled(quittable);
    forceQuit->setEnabled(quittable);
    return menu;
}

bool StatusProcessTable::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view->verticalScrollBar() && event->type() == QEvent::StyleChange)
        updateScroller();
    if (watched == m_view->viewport() && (event->type() == QEvent::Enter || event->type() == QEvent::Leave)) {
        m_pointerOverRows = event->type() == QEvent::Enter;
        release();
    }
    return QVCard::eventFilter(watched, event);
}

void StatusProcessTable::updateScroller()
{
    // Asked of the bar itself: a style sheet may restyle it apart from the table.
    QScrollBar *bar = m_view->verticalScrollBar();
    const bool transient = bar->style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, bar) != 0;
    m_scrollerWidth = transient ? 0 : bar->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, bar);
    // A lasting scroll bar always takes its room, so the titles stay above their columns.
    m_view->setVerticalScrollBarPolicy(transient ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOn);
    m_header->setTrailingInset(StatusProcessRowDelegate::padding + m_scrollerWidth);
}

} // namespace quarnvel
