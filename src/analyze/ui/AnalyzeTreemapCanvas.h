#pragma once

#include "analyze/controller/AnalyzeController.h"

#include <QHash>
#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace quarnvel {

// The treemap of the current level, painted from the controller's tiles. The controller
// caches the layout by presentation, size and density, so a repaint lays nothing out; while
// a large level is laid out off the main thread, the last tiles stand in, stretched to the
// canvas.
class AnalyzeTreemapCanvas : public QWidget {
    Q_OBJECT
public:
    using EntryMenu = std::function<void(const AnalyzeEntry &, const QPoint &globalPosition)>;

    AnalyzeTreemapCanvas(AnalyzeController &analyze, EntryMenu menu, QWidget *parent = nullptr);

    [[nodiscard]] std::vector<AnalyzeTreemapTile> tiles() const;
    // The tile under a point of the canvas, or null.
    [[nodiscard]] static const AnalyzeTreemapTile *tileAt(const std::vector<AnalyzeTreemapTile> &tiles, QPointF point);
    // What a tile of a size shows at regular density: its name, its byte line, or only its icon.
    struct Label {
        bool name = false;
        bool bytes = false;
        bool icon = false;
    };
    [[nodiscard]] static Label label(const AnalyzeTreemapTile &tile, QSizeF size, double measuredNameWidth);
    [[nodiscard]] static QColor fill(const AnalyzeTreemapTile &tile);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void paintTile(QPainter &painter, const AnalyzeTreemapTile &tile, const QRectF &rect, const QString &bytes);
    // A tinted glyph, drawn from its picture once and kept: repaints draw no SVG.
    const QImage &glyph(const QString &name, int size, const QColor &tint);
    // The treemap of this presentation and size, or null while it is laid out.
    [[nodiscard]] std::shared_ptr<const AnalyzeController::Treemap> currentTreemap() const;

    AnalyzeController &m_analyze;
    EntryMenu m_menu;
    QHash<QString, QImage> m_glyphs;
};

} // namespace quarnvel
