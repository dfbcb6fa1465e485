#pragma once

#include "analyze/presentation/AnalyzeTreemapTile.h"

#include <QHash>
#include <QImage>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <tuple>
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
    void paintTile(QPainter &painter, const AnalyzeTreemapTile &tile);
    // The tiles of this presentation and size, kept between paints with their byte texts.
    const std::vector<AnalyzeTreemapTile> &currentTiles();
    // A tinted glyph, drawn from its picture once and kept: repaints draw no SVG.
    const QImage &glyph(const QString &name, int size, const QColor &tint);

    AnalyzeController &m_analyze;
    EntryMenu m_menu;
    QHash<QString, QImage> m_glyphs;
    std::tuple<std::uint64_t, int, int> m_tilesKey {~std::uint64_t(0), -1, -1};
    std::vector<AnalyzeTreemapTile> m_tiles;
    QHash<QString, QString> m_bytes;
};

} // namespace quarnvel
