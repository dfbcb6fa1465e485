/*
 * Presents the controller's list rows as a Qt list model. It keeps no rows of its own: data reads
 * the controller each time, and the base class is given presentationChanged and a row count taken
 * from the same list. A row is either a single entry or an aggregate of several.
 */
#include "analyze/controller/AnalyzeListModel.h"

#include "analyze/controller/AnalyzeByteText.h"
#include "analyze/controller/AnalyzeController.h"

namespace quarnvel {

AnalyzeListModel::AnalyzeListModel(AnalyzeController &controller, QObject *parent)
    : ControllerRowsModel(
        controller, &AnalyzeController::presentationChanged,
        [&controller] { return static_cast<int>(controller.listRows().size()); }, parent)
    , m_controller(&controller)
{
    // Sizing can change without a new presentation, so this refreshes that one role and leaves the
    // rows alone.
    connect(&controller, &AnalyzeController::sizingIDsChanged, this, [this] { rowsChanged({SizingRole}); });
}

QVariant AnalyzeListModel::data(const QModelIndex &index, int role) const
{
    if (!m_controller || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const AnalyzeListRow &row = m_controller->listRows().at(static_cast<std::size_t>(index.row()));
    // Sums over the members, so one path serves single entries and aggregates; the addition
    // saturates.
    const auto bytes = [&row] {
        std::int64_t sum = 0;
        for (const AnalyzeEntry *member : row.members())
            sum = AnalyzeListPresentation::saturatingAdd(sum, member->measurement.displayBytes);
        return sum;
    };
    switch (role) {
    case Qt::DisplayRole:
        // A row without an entry of its own is named by its count, such as "1 item" or "5 items".
        if (row.entry())
            return QString::fromStdString(row.entry()->name);
        return QString::number(row.members().size()) + (row.members().size() == 1 ? QStringLiteral(" item")
                                                                              : QStringLiteral(" items"));
    case Qt::ToolTipRole:
        return analyzeByteText(bytes());
    case IdRole:
        return QString::fromStdString(row.id());
    case BytesRole:
        return QVariant::fromValue<qint64>(bytes());
    case IsAggregateRole:
        return row.isAggregate();
    case MemberCountRole:
        return static_cast<int>(row.members().size());
    case IsDirectoryRole:
        // The aggregate test comes first because row.entry() is dereferenced right after it.
        return !row.isAggregate() && row.entry()->isDirectory;
    case SizingRole:
        return !row.isAggregate() && m_controller->sizingIDs().contains(row.entry()->id);
    default:
        return {};
    }
}

QHash<int, QByteArray> AnalyzeListModel::roleNames() const
{
    // Starting from the inherited names keeps the standard roles, such as display, reachable by
    // name.
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(IdRole, "id");
    names.insert(BytesRole, "bytes");
    names.insert(IsAggregateRole, "isAggregate");
    names.insert(MemberCountRole, "memberCount");
    names.insert(IsDirectoryRole, "isDirectory");
    names.insert(SizingRole, "sizing");
    return names;
}

} // namespace quarnvel
