/*
 * Keeps its own copy of the row count and refreshes it inside a model reset, so views never see
 * the number change unannounced.
 */
#include "analyze/controller/ControllerRowsModel.h"

namespace quarnvel {

ControllerRowsModel::ControllerRowsModel(QObject &controller, std::function<int()> count, QObject *parent)
    : QAbstractListModel(parent)
    , m_count(std::move(count))
    , m_rows(m_count())
{
    connect(&controller, &QObject::destroyed, this, [this] {
        // Dropped before recount(), which then yields 0 instead of calling into a controller
        // already being torn down.
        m_count = {};
        recount();
    });
}

int ControllerRowsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

void ControllerRowsModel::recount()
{
    beginResetModel();
    m_rows = m_count ? m_count() : 0;
    endResetModel();
}

void ControllerRowsModel::rowsChanged(const QList<int> &roles)
{
    if (m_rows > 0)
        emit dataChanged(index(0), index(m_rows - 1), roles);
}

} // namespace quarnvel
