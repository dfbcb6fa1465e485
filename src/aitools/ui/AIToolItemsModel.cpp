/*
 * Flattens the controller's scan result into a list of rows that hold just a kind, a band and a
 * position in the result. Texts, names and ticks are looked up in the controller whenever a view
 * asks, so nothing is copied and a changed selection leaves the rows as they are. The positions
 * fit one result only: after the controller takes another one, reload() has to run before rows are
 * read again. Every change of the rows goes through rebuild(), inside a model reset.
 */
#include "aitools/ui/AIToolItemsModel.h"

#include "aitools/controller/AIToolController.h"

namespace quarnvel {

AIToolItemsModel::AIToolItemsModel(const AIToolController &ai, QObject *parent)
    : QAbstractListModel(parent)
    , m_ai(ai)
{
    rebuild();
}

QString AIToolItemsModel::bandHeading(AIToolBand band)
{
    switch (band) {
    case AIToolBand::safe:
        return tr("Caches and old builds");
    case AIToolBand::review:
        return tr("Chats and coding branches");
    // Leaves the switch for the shared return below, which gives the function a result on every
    // path.
    case AIToolBand::tools:
        break;
    }
    return tr("Idle tools and housekeeping");
}

void AIToolItemsModel::reload()
{
    const auto &result = m_ai.result();
    // Compares ids as optionals, so a result that appears or goes away also counts as a change,
    // while having none before and after does not.
    if ((result ? std::optional(result->id) : std::nullopt) != m_shownResult)
        rebuild();
}

// Builds all rows anew. If the items' bands are review, safe, review, the rows become: safe
// heading, item 1, review heading, items 0 and 2. The stored number is the place in the result,
// not in the list.
void AIToolItemsModel::rebuild()
{
    beginResetModel();
    m_shownResult = m_ai.result() ? std::optional(m_ai.result()->id) : std::nullopt;
    m_rows.clear();
    if (const auto &result = m_ai.result()) {
        // One pass per band keeps each band in the scan's order.
        for (AIToolBand band : {AIToolBand::safe, AIToolBand::review, AIToolBand::tools}) {
            bool headed = false;
            for (std::size_t i = 0; i < result->items.size(); ++i) {
                if (quarnvel::band(result->items[i].kind) != band)
                    continue;
                // exchange() returns the old value, so the heading is added just before the first
                // item of its band, and a band without items gets none.
                if (!std::exchange(headed, true))
                    m_rows.push_back({Kind::heading, band, 0});
                m_rows.push_back({Kind::item, band, i});
            }
        }
        if (!result->issues.empty()) {
            m_rows.push_back({Kind::skipped, std::nullopt, 0});
            if (m_skippedOpen)
                for (std::size_t i = 0; i < result->issues.size(); ++i)
                    m_rows.push_back({Kind::issue, std::nullopt, i});
        }
    } else {
        // Without a result the skipped items fold up again. When one result directly replaces
        // another, they stay as the user left them.
        m_skippedOpen = false;
    }
    endResetModel();
}

// Calls rebuild() directly, since reload() would see the same result id and do nothing. The reset
// invalidates all indexes and may move every row after the skipped line.
void AIToolItemsModel::toggleSkipped()
{
    m_skippedOpen = !m_skippedOpen;
    rebuild();
}

// The pointer leads into the controller's result and is good only as long as that result stays
// unchanged. Validity is tested first because row() throws for row -1.
const AIToolItem *AIToolItemsModel::item(const QModelIndex &index) const
{
    if (!index.isValid() || row(index).kind != Kind::item || !m_ai.result())
        return nullptr;
    return &m_ai.result()->items.at(row(index).index);
}

const ScanIssue *AIToolItemsModel::issue(const QModelIndex &index) const
{
    if (!index.isValid() || row(index).kind != Kind::issue || !m_ai.result())
        return nullptr;
    return &m_ai.result()->issues.at(row(index).index);
}

// The answer changes with the controller's state while the rows stay the same, so it has to be
// asked anew each time and not stored.
bool AIToolItemsModel::choosable(const AIToolItem &item) const
{
    return !m_ai.isBusy() && m_ai.selectionIsCurrent() && AIToolController::selectable(item);
}

std::size_t AIToolItemsModel::issueCount() const
{
    return m_ai.result() ? m_ai.result()->issues.size() : 0;
}

// Walks the rows from the top and builds a name for each, so the cost grows with the length of the
// list.
QModelIndex AIToolItemsModel::named(const QString &name) const
{
    for (int i = 0; i < rowCount(); ++i)
        if (data(index(i), nameRole).toString() == name)
            return index(i);
    return {};
}

int AIToolItemsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant AIToolItemsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Row &shown = row(index);
    if (role == nameRole) {
        switch (shown.kind) {
        case Kind::heading:
            // The band can be read without a check because rebuild() sets it on every heading;
            // skipped and issue rows have none.
            return QStringLiteral("qv-ai-band-") + QString::fromUtf8(toString(*shown.band));
        case Kind::item:
            return QStringLiteral("qv-ai-item-") + QString::fromStdString(item(index)->id);
        case Kind::skipped:
            return QStringLiteral("qv-ai-skipped");
        case Kind::issue:
            return QStringLiteral("qv-ai-issue-%1").arg(shown.index);
        }
    }
    if (role == Qt::CheckStateRole && shown.kind == Kind::item)
        return m_ai.selectedIDs().contains(item(index)->id) ? Qt::Checked : Qt::Unchecked;
    if (role == Qt::AccessibleDescriptionRole && shown.kind == Kind::item) {
        const AIToolItem &found = *item(index);
        QString description = QString::fromStdString(found.url);
        if (found.heldReason)
            description += QStringLiteral(". ") + QString::fromStdString(*found.heldReason);
        return description + QStringLiteral(". ") + tr("Space chooses it; Return reveals it in the file manager.");
    }
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
        return {};
    switch (shown.kind) {
    case Kind::heading:
        return bandHeading(*shown.band);
    case Kind::item: {
        const AIToolItem &found = *item(index);
        return QStringLiteral("%1, %2").arg(
            QString::fromUtf8(found.toolName().data(), qsizetype(found.toolName().size())),
            QString::fromStdString(found.title));
    }
    case Kind::skipped:
        return tr("Skipped items (%1)").arg(issueCount());
    case Kind::issue:
        return QString::fromStdString(issue(index)->path);
    }
    return {};
}

Qt::ItemFlags AIToolItemsModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Headings can be neither selected nor ticked. Skipped and issue rows can be selected, but
    // item() is null for them, so they get no tick box.
    if (row(index).kind == Kind::heading)
        return Qt::ItemIsEnabled;
    const AIToolItem *shown = item(index);
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable
        | (shown && choosable(*shown) ? Qt::ItemIsUserCheckable : Qt::NoItemFlags);
}

} // namespace quarnvel
