#pragma once

#include "status/engine/StatusProcess.h"

#include <QImage>
#include <QStyledItemDelegate>

namespace quarnvel {

class QVIconCache;
class StatusProcessTableModel;

// Draws the cells of a process row: icon, name and member count; memory; the load bar and
// figure; energy; pid; the actions button. A hovered row is lit across all its cells.
class StatusProcessRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    StatusProcessRowDelegate(const StatusProcessTableModel &model, QVIconCache &icons, QObject *parent = nullptr);

    void setHoveredRow(int row) { m_hoveredRow = row; }
    [[nodiscard]] int hoveredRow() const { return m_hoveredRow; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The load bar's colour: red from 50, amber from 20, green below.
    [[nodiscard]] static QColor cpuBarColour(double percent);
    // The figure is red from 50, else the value colour.
    [[nodiscard]] static QColor cpuTextColour(double percent);
    // The member count shows from two members on.
    [[nodiscard]] static QString memberCount(std::size_t members);

    static constexpr int padding = 16;
    static constexpr int rowHeight = 30;

private:
    void paintName(QPainter &painter, const QRect &cell, const QModelIndex &index) const;
    void paintCPU(QPainter &painter, const QRect &cell, const StatusProcessGroup &group) const;
    // The actions glyph, tinted once per size and scale rather than on every paint.
    [[nodiscard]] const QImage &dots(const QSizeF &size, qreal scale) const;

    const StatusProcessTableModel &m_model;
    QVIconCache &m_icons;
    int m_hoveredRow = -1;
    mutable QImage m_dots;
};

} // namespace quarnvel
