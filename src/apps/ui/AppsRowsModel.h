#pragma once

#include <QAbstractListModel>

#include <vector>

namespace quarnvel {

// What the Software page's grouped lists share: a flat model over the rows the section built,
// replaced as a whole, and the row behind an index of this model.
template <class Row> class AppsRowsModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    void clear()
    {
        if (!m_rows.empty())
            replaceRows({});
    }
    [[nodiscard]] const std::vector<Row> &rows() const { return m_rows; }
    // Null for an index that is not one of this model's rows.
    [[nodiscard]] const Row *row(const QModelIndex &index) const
    {
        if (!index.isValid() || index.model() != this || index.row() < 0 || index.row() >= rowCount())
            return nullptr;
        return &m_rows[static_cast<std::size_t>(index.row())];
    }

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
    }

protected:
    void replaceRows(std::vector<Row> rows)
    {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
    }

private:
    std::vector<Row> m_rows;
};

} // namespace quarnvel
