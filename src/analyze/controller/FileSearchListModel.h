#pragma once

#include "analyze/controller/ControllerRowsModel.h"

#include <QPointer>

namespace quarnvel {

class FileSearchController;

// The hits of the file search as an item model; follows the controller's hits.
class FileSearchListModel : public ControllerRowsModel {
    Q_OBJECT
public:
    enum Role {
        PathRole = Qt::UserRole + 1,
        IsDirectoryRole,
        SizeRole, // qint64, or invalid when the hit has no size
    };

    explicit FileSearchListModel(FileSearchController &search, QObject *parent = nullptr);

    [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QPointer<FileSearchController> m_search;
};

} // namespace quarnvel
