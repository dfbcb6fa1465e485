/*
 * Serves the search controller's hits to item views, one row per hit, without keeping a copy: the
 * row count and data() both read the controller's own vector at the moment they are asked.
 */
#include "analyze/controller/FileSearchListModel.h"

#include "analyze/controller/FileSearchController.h"
#include "foundation/qt/ShownText.h"

namespace quarnvel {

FileSearchListModel::FileSearchListModel(FileSearchController &search, QObject *parent)
    : ControllerRowsModel(
        search, &FileSearchController::hitsChanged, [&search] { return static_cast<int>(search.hits().size()); },
        parent)
    , m_search(&search)
{
    connect(&search, &FileSearchController::selectedIDChanged, this, [this] { rowsChanged(); });
}

QVariant FileSearchListModel::data(const QModelIndex &index, int role) const
{
    // The QPointer turns null once the controller is destroyed, so a view that outlives it gets
    // invalid values here instead of reading freed hits.
    if (!m_search || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const FileSearchHit &hit = m_search->hits().at(static_cast<std::size_t>(index.row()));
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromStdString(hit.url.lastComponent());
    case Qt::ToolTipRole:
        return plainToolTip(QString::fromStdString(hit.url.path));
    case PathRole:
        return QString::fromStdString(hit.url.path);
    case IsDirectoryRole:
        return hit.isDirectory;
    case SizeRole:
        return hit.size ? QVariant::fromValue<qint64>(*hit.size) : QVariant();
    default:
        return {};
    }
}

} // namespace quarnvel
