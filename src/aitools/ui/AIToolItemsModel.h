#pragma once

#include "aitools/engine/AIToolEnums.h"
#include "aitools/engine/AIToolScanResult.h"
#include "foundation/Uuid.h"

#include <QAbstractListModel>

#include <optional>
#include <vector>

namespace quarnvel {

class AIToolController;

// The result list as flat rows: per band in band order its heading and items, then the
// skipped-items line and, while it is open, one row per issue. Rebuilt from the controller
// whenever it changes; a result can hold tens of thousands of chats.
class AIToolItemsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum class Kind { heading, item, skipped, issue };
    // The row's object name: "qv-ai-item-" + the item's id, "qv-ai-band-" + the band, and so on.
    static constexpr int nameRole = Qt::UserRole + 1;

    struct Row {
        Kind kind = Kind::item;
        std::optional<AIToolBand> band;
        std::size_t index = 0; // of the item in the result, or of the issue
    };

    explicit AIToolItemsModel(const AIToolController &ai, QObject *parent = nullptr);

    // Rebuilds the rows when the controller holds another result than the one shown; the
    // rest of a change (the selection, busy) only needs a repaint.
    void reload();
    void toggleSkipped();

    [[nodiscard]] const Row &row(const QModelIndex &index) const { return m_rows.at(std::size_t(index.row())); }
    [[nodiscard]] const AIToolItem *item(const QModelIndex &index) const;
    [[nodiscard]] const ScanIssue *issue(const QModelIndex &index) const;
    [[nodiscard]] std::size_t issueCount() const;
    // Whether the item's tick box takes clicks now.
    [[nodiscard]] bool choosable(const AIToolItem &item) const;
    [[nodiscard]] bool skippedOpen() const { return m_skippedOpen; }
    // The row whose name is given, or an invalid index.
    [[nodiscard]] QModelIndex named(const QString &name) const;

    [[nodiscard]] static QString bandHeading(AIToolBand band);

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    // Items are checkable where they may be chosen, so assistive tools read the tick box.
    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    void rebuild();

    const AIToolController &m_ai;
    std::optional<Uuid> m_shownResult;
    std::vector<Row> m_rows;
    bool m_skippedOpen = false;
};

} // namespace quarnvel
