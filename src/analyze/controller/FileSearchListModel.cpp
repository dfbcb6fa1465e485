#include "analyze/controller/FileSearchListModel.h"

#include "analyze/controller/FileSearchController.h"
#include "foundation/qt/ShownText.h"

namespace quarnvel {

FileSearchListModel::FileSearchListModel(FileSearchController &search, QObject *parent)
    : QAbstractListModel(parent)
    , m_search(&search)
    , m_rows(static_cast<int>(search.hits().size()))
{
    connect(&search, &FileSearchController::hitsChanged, this, [this] {
        beginResetModel();
        m_rows = m_search ? static_cast<int>(m_search->hits().size()) : 0;
        endResetModel();
    });
    connect(&search, &FileSearchController::selectedIDChanged, this, [this] {
        if (m_rows > 0)
            emit dataChanged(index(0), index(m_rows - 1));
    });
    connect(&search, &QObject::destroyed, this, [this] {
        beginResetModel();
        m_rows = 0;
        endResetModel();
    });
}

int FileSearchListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

QVariant FileSearchListModel::data(const QModelIndex &index, int role) const
{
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
