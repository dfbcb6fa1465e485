#include "status/ui/StatusAppIcon.h"

#include "status/ui/StatusIconCache.h"
#include "ui/QVImages.h"
#include "ui/QVStyle.h"

#include <QPainter>
#include <QPainterPath>

namespace quarnvel {

StatusAppIcon::StatusAppIcon(std::optional<std::string> path, int size, QWidget *parent)
    : QWidget(parent)
    , m_path(std::move(path))
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void StatusAppIcon::setPath(std::optional<std::string> path)
{
    if (path == m_path)
        return;
    m_path = std::move(path);
    update();
}

bool StatusAppIcon::showsBundleIcon(const std::optional<std::string> &path)
{
    return path && (path->find(".app/") != std::string::npos || path->ends_with(".app"));
}

void StatusAppIcon::paint(
    QPainter &painter, const QRectF &box, const std::optional<std::string> &path, StatusIconCache &cache)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (showsBundleIcon(path)) {
        cache.paint(painter, box, path);
        painter.restore();
        return;
    }
    const qreal width = box.width();
    QColor fill = Qt::white;
    fill.setAlphaF(0.08F);
    QPainterPath tile;
    tile.addRoundedRect(box, width * 0.22, width * 0.22);
    painter.fillPath(tile, fill);
    const qreal side = width * 0.62;
    const QRectF glyph(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    QVImages::shared()
        .icon(QStringLiteral("terminal-2"), QStringLiteral("tabler-"))
        .paint(painter, glyph, QVStyle::secondaryText());
    painter.restore();
}

void StatusAppIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, QRectF(rect()), m_path, StatusIconCache::shared());
}

} // namespace quarnvel
