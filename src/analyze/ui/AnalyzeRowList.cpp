#include "analyze/ui/AnalyzeRowList.h"

#include "analyze/controller/AnalyzeController.h"
#include "ui/QVRowMenuKeys.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScopedValueRollback>

namespace quarnvel {

AnalyzeRowList::AnalyzeRowList(
    const QString &name, QAbstractItemModel &model, QAbstractItemDelegate *delegate, Actions actions, QWidget *parent)
    : QListView(parent)
    , m_actions(std::move(actions))
{
    setObjectName(name);
    setModel(&model);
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
    return {.choose =
                [&analyze](int row) {
                    const AnalyzeEntry *entry = analyze.listRows().at(static_cast<std::size_t>(row)).entry();
                    analyze.setSelectedID(entry ? std::optional(entry->id) : std::nullopt);
                },
        .chosenRow =
            [&analyze] {
                const std::optional<std::string> &chosen = analyze.selectedID();
                const std::vector<AnalyzeListRow> &rows = analyze.listRows();
                for (std::size_t at = 0; chosen && at < rows.size(); ++at)
                    if (rows[at].entry() && rows[at].entry()->id == *chosen)
                        return static_cast<int>(at);
                return -1;
            },
        .click = std::move(click),
        .preview = std::move(preview)};
}

void AnalyzeRowList::followChoice()
{
    viewport()->update(); // the chosen row's highlight
    if (m_choosing || !model() || !selectionModel())
        return;
    const int chosen = m_actions.chosenRow();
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
    QListView::keyPressEvent(event);
    chooseCurrent();
}

void AnalyzeRowList::focusInEvent(QFocusEvent *event)
{
    // Qt gives a list without a current row its first one; here it is the chosen row, or none.
    QListView::focusInEvent(event);
    followChoice();
}

void AnalyzeRowList::mouseReleaseEvent(QMouseEvent *event)
{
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

} // namespace quarnvel
