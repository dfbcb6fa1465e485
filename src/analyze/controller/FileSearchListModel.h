#pragma once

#include <QAbstractListModel>
#include <QPointer>

namespace quarnvel {

class FileSearchController;

// The hits of the file search as an item model; follows the controller's hits.
class FileSearchListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        PathRole = Qt::UserRole + 1,
        IsDirectoryRole,
        SizeRole, // qint64, or invalid when the hit has no size
    };

    explicit FileSearchListModel(FileSearchController &search, QObject *parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QPointer<FileSearchController> m_search;
    int m_rows = 0;
};

} // namespace quarnvel
