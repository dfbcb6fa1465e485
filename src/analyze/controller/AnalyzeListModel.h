#pragma once

#include "analyze/controller/ControllerRowsModel.h"

#include <QPointer>

namespace quarnvel {

class AnalyzeController;

// The rows of the Analyze list as an item model, so a view holds twenty thousand rows
// without a widget per row. Follows the controller's presentation.
class AnalyzeListModel : public ControllerRowsModel {
    Q_OBJECT

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        BytesRole, // qint64: the row's members' display bytes
        IsAggregateRole,
        MemberCountRole,
        IsDirectoryRole,
        SizingRole, // still being measured
    };

    explicit AnalyzeListModel(AnalyzeController &controller, QObject *parent = nullptr);

    [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

private:
    QPointer<AnalyzeController> m_controller;
};

} // namespace quarnvel
