/*
 * Keeps the view's current row and a choice held elsewhere in step, in both directions. A key
 * moves Qt's current index first, and chooseCurrent passes it on through the choose callback; a
 * choice made elsewhere comes in through followChoice, which moves the current index without
 * calling choose. The m_choosing flag keeps the first path from running into the second. The mouse
 * acts on release, and m_opening carries a row from the double click to that release. The static
 * helpers tie the callbacks to the controller's rows and selected id.
 */
#include "analyze/ui/AnalyzeRowList.h"

#include "analyze/controller/AnalyzeController.h"
#include "foundation/Plural.h"
#include "ui/QVRowKey.h"
#include "ui/QVRowMenuKeys.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScopedValueRollback>

#include <utility>

namespace quarnvel {

AnalyzeRowList::AnalyzeRowList(
    const QString &name, QAbstractItemModel &model, QAbstractItemDelegate *delegate, Actions actions, QWidget *parent)
    : QListView(parent)
    , m_actions(std::move(actions))
{
    setObjectName(name);
    setModel(&model);
    // setItemDelegate takes no ownership, so the list becomes the delegate's parent and deletes
    // it.
    delegate->setParent(this);
    setItemDelegate(delegate);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setContextMenuPolicy(Qt::CustomContextMenu);
    QVRowMenuKeys::install(*this);
    // New rows lose the keyboard's row; the chosen one among them takes it back.
    connect(&model, &QAbstractItemModel::modelReset, this, &AnalyzeRowList::followChoice);
}

AnalyzeRowList::Actions AnalyzeRowList::entryActions(
    AnalyzeController &analyze, std::function<void(int row)> click, std::function<void(int row)> preview)
{
    // The callbacks hold the controller by reference, so it must outlive the list that gets them.
    return {.choose = [&analyze](int row) { chooseEntryRow(analyze, row); },
        .chosenRow =
            [&analyze] {
                const std::optional<std::string> &chosen = analyze.selectedID();
                const std::vector<AnalyzeListRow> &rows = analyze.listRows();
                // Rows without an entry are passed over; a selected id that no listed row has ends
                // in -1, as does no selection.
                for (std::size_t at = 0; chosen && at < rows.size(); ++at)
                    if (rows[at].entry() && rows[at].entry()->id == *chosen)
                        return static_cast<int>(at);
                return -1;
            },
        .click = std::move(click),
        .preview = std::move(preview),
        .open = [&analyze](int row) { openEntryRow(analyze, row); }};
}

void AnalyzeRowList::chooseEntryRow(AnalyzeController &analyze, int row)
{
    const AnalyzeEntry *entry = analyze.listRows().at(static_cast<std::size_t>(row)).entry();
    analyze.setSelectedID(entry ? std::optional(entry->id) : std::nullopt);
}

void AnalyzeRowList::openEntryRow(AnalyzeController &analyze, int row)
{
    const AnalyzeListRow &listed = analyze.listRows().at(static_cast<std::size_t>(row));
    if (!listed.entry()) {
        // A row without an entry stands for several: their ids are copied out and their number
        // makes the group's label. The selection is not set on this path.
        std::vector<std::string> ids;
        for (const AnalyzeEntry *member : listed.members())
            ids.push_back(member->id);
        analyze.openGroup(plural(static_cast<std::int64_t>(ids.size()), "item"), ids);
        return;
    }
    // Opening replaces the rows.
    const AnalyzeEntry entry = *listed.entry();
    analyze.setSelectedID(entry.id);
    analyze.open(entry);
}

void AnalyzeRowList::followChoice()
{
    viewport()->update(); // the chosen row's highlight
    // For a row without an item, choose clears the selection and chosenRow gives -1; following
    // that while chooseCurrent runs would take the keyboard's row away.
    if (m_choosing || !model() || !selectionModel())
        return;
    const int chosen = m_actions.chosenRow();
    // A chosen row of -1 becomes an invalid index, which leaves the list with no current row.
    const QModelIndex row = chosen >= 0 ? model()->index(chosen, 0) : QModelIndex();
    if (row == currentIndex())
        return;
    // A choice made elsewhere scrolls no rows away under the pointer.
    const bool scrolls = hasAutoScroll();
    setAutoScroll(false);
    selectionModel()->setCurrentIndex(row, QItemSelectionModel::NoUpdate);
    setAutoScroll(scrolls);
}

void AnalyzeRowList::chooseCurrent()
{
    const QModelIndex current = currentIndex();
    if (!current.isValid() || current.row() == m_actions.chosenRow())
        return;
    const QScopedValueRollback choosing(m_choosing, true);
    m_actions.choose(current.row());
}

void AnalyzeRowList::keyPressEvent(QKeyEvent *event)
{
    if (m_actions.open && rowKey(*event) == RowKey::activate && currentIndex().isValid()) {
        const int row = currentIndex().row();
        chooseCurrent();
        // Holding Return opens once: opening replaces the rows, and a repeat would open whatever
        // landed there.
        if (!event->isAutoRepeat())
            m_actions.open(row);
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
    // The base class has moved the current row by now; a key that left it on the chosen row
    // changes nothing.
    chooseCurrent();
}

void AnalyzeRowList::focusInEvent(QFocusEvent *event)
{
    // Qt gives a list without a current row its first one; here it is the chosen row, or none.
    QListView::focusInEvent(event);
    followChoice();
}

void AnalyzeRowList::mousePressEvent(QMouseEvent *event)
{
    m_opening.reset();
    QListView::mousePressEvent(event);
}

void AnalyzeRowList::mouseReleaseEvent(QMouseEvent *event)
{
    if (const std::optional<int> opening = std::exchange(m_opening, std::nullopt)) {
        QListView::mouseReleaseEvent(event);
        // The rows may have become fewer since the double click, so the remembered row is checked
        // against the count.
        if (event->button() == Qt::LeftButton && *opening < model()->rowCount())
            m_actions.open(*opening);
        return;
    }
    // The row and the eye are settled before the base class handles the release. For a row whose
    // right edge is at x 299, the eye's zone starts at 299 - 12 - 22 = 265 and runs to the edge,
    // margin included.
    const QModelIndex index = indexAt(event->position().toPoint());
    // The eye's 22-point square at the card's right, inside its 12-point margin.
    const bool onEye
        = m_actions.preview && index.isValid() && event->position().x() >= visualRect(index).right() - 12 - 22;
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !index.isValid())
        return;
    if (onEye) {
        m_actions.preview(index.row());
        // The press made the eye's row the keyboard's; the keys stay on the chosen one.
        followChoice();
    } else if (m_actions.click) {
        m_actions.click(index.row());
    } else {
        m_actions.choose(index.row());
    }
}

void AnalyzeRowList::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // The first click chose the row; where that click opened something else (a folder entered),
    // the second is a click of its own.
    if (!m_actions.open || event->button() != Qt::LeftButton || !index.isValid()
        || index.row() != m_actions.chosenRow()) {
        // m_opening stays empty here, so the release that follows is handled as a plain click.
        QListView::mouseDoubleClickEvent(event);
        return;
    }
    m_opening = index.row();
    event->accept();
}

} // namespace quarnvel
