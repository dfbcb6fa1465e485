#pragma once

#include <QColor>
#include <QStyledItemDelegate>

#include <optional>

namespace quarnvel {

class AnalyzeController;

// Paints the rows of the Analyze list model: the sidebar's rows, or the cards of the
// Biggest Files list, straight from the controller's rows.
class AnalyzeRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum class Style { sidebar, biggestFiles };

    AnalyzeRowDelegate(AnalyzeController &analyze, Style style, QObject *parent = nullptr);

    // The subtitle of a row: size, share and sizing state.
    [[nodiscard]] QString subtitle(int row) const;
    // How much a sidebar row's entry grew since the saved scan, when notably.
    struct Growth {
        QString label;
        QString help;
        QColor colour;
    };
    [[nodiscard]] std::optional<Growth> growth(int row) const;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    AnalyzeController &m_analyze;
    Style m_style;
};

} // namespace quarnvel
