/*
 * Picks one of three pictures for an application and draws it into a square. The setters store a
 * path or icon name and ask for a repaint only when it changed; paintEvent hands both to the
 * static paint, which can also draw without a widget. The fallback tile is kept between calls,
 * since it needs no data about the application.
 */
#include "status/ui/StatusAppIcon.h"

#include "ui/QVIconCache.h"
#include "ui/QVImage.h"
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
    // Clicks and hovering pass through to the widget beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void StatusAppIcon::setPath(std::optional<std::string> path)
{
    if (path == m_path)
        return;
    m_path = std::move(path);
    update();
}

void StatusAppIcon::setIcon(std::optional<std::string> icon)
{
    if (icon == m_icon)
        return;
    m_icon = std::move(icon);
    update();
}

bool StatusAppIcon::showsBundleIcon(const std::optional<std::string> &path)
{
    // The match is on text alone, without touching the disk: "/opt/Foo.app/bin/foo" and
    // "/opt/Foo.app" qualify, "/usr/bin/foo" and a missing path don't.
    return path && (path->find(".app/") != std::string::npos || path->ends_with(".app"));
}

namespace {

// The terminal tile at one size and scale. Most rows of the process table show it; drawing
// the glyph renders and tints its picture every time.
const QImage &terminalTile(const QSizeF &size, qreal scale)
{
    // One image is kept, so a call with another size or scale overwrites it. Draw the returned
    // reference before calling again, and call from one thread only.
    static QImage kept;
    if (!kept.isNull() && kept.devicePixelRatio() == scale && kept.deviceIndependentSize() == size)
        return kept;
    kept = QImage((size * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    // Set before the painter opens, so drawing uses logical units: a 16-unit tile at scale 1.25
    // has 20 pixels but is still drawn as 16.
    kept.setDevicePixelRatio(scale);
    kept.fill(Qt::transparent);
    QPainter painter(&kept);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(QPointF(0, 0), size);
    QColor fill = Qt::white;
    fill.setAlphaF(0.08F);
    QPainterPath tile;
    tile.addRoundedRect(box, size.width() * 0.22, size.width() * 0.22);
    painter.fillPath(tile, fill);
    const qreal side = size.width() * 0.62;
    const QRectF glyph(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    QVImages::shared()
        .icon(QStringLiteral("terminal-2"), QStringLiteral("tabler-"))
        .paint(painter, glyph, QVStyle::secondaryText());
    return kept;
}

} // namespace

void StatusAppIcon::paint(QPainter &painter, const QRectF &box, const std::optional<std::string> &path,
    QVIconCache &cache, const std::optional<std::string> &icon)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // A name the theme can't resolve gives a null icon, and the choice falls through to the path.
    const QIcon entryIcon = icon ? cache.themeIcon(*icon) : QIcon();
    if (!entryIcon.isNull())
        QVIconCache::paint(painter, box, entryIcon);
    else if (showsBundleIcon(path))
        cache.paint(painter, box, path);
    else
        painter.drawImage(box.topLeft(), terminalTile(box.size(), QVImage::deviceScale(painter)));
    painter.restore();
}

void StatusAppIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, QRectF(rect()), m_path, QVIconCache::shared(), m_icon);
}

} // namespace quarnvel
