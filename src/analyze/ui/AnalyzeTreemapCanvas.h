#pragma once

#include "analyze/presentation/AnalyzeTreemapTile.h"

#include <QWidget>

#include <functional>
#include <vector>

namespace quarnvel {

class AnalyzeController;

// The treemap of the current level, painted from the controller's tiles. The controller
// caches the layout by presentation, size and density, so a repaint lays nothing out.
class AnalyzeTreemapCanvas : public QWidget {
    Q_OBJECT
public:
    using EntryMenu = std::function<void(const AnalyzeEntry &, const QPoint &globalPosition)>;

    AnalyzeTreemapCanvas(AnalyzeController &analyze, EntryMenu menu, QWidget *parent = nullptr);

    [[nodiscard]] std::vector<AnalyzeTreemapTile> tiles() const;
    // The tile under a point of the canvas, or null.
    [[nodiscard]] static const AnalyzeTreemapTile *tileAt(const std::vector<AnalyzeTreemapTile> &tiles, QPointF point);
    // What a tile shows at regular density: its name, its byte line, or only its icon.
    struct Label {
        bool name = false;
        bool bytes = false;
        bool icon = false;
    };
    [[nodiscard]] static Label label(const AnalyzeTreemapTile &tile, double measuredNameWidth);
    [[nodiscard]] static QColor fill(const AnalyzeTreemapTile &tile);
    [[nodiscard]] QString tileBytes(const AnalyzeTreemapTile &tile) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void paintTile(QPainter &painter, const AnalyzeTreemapTile &tile) const;

    AnalyzeController &m_analyze;
    EntryMenu m_menu;
};

} // namespace quarnvel
