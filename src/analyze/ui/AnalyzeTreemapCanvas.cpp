/*
 * Paints the controller's tiles as grey rounded cards and turns clicks and menu requests on them
 * into controller calls or the menu callback. Painting takes whatever treemap the controller hands
 * out and stretches it to the widget, while input goes through currentTreemap, which accepts only
 * a layout whose key matches the present one. The controller's signals merely schedule a repaint,
 * so the tiles are asked for anew in each paint. Glyph images are the one thing built up here from
 * paint to paint.
 */
#include "analyze/ui/AnalyzeTreemapCanvas.h"

#include "analyze/controller/AnalyzeController.h"
#include "analyze/engine/AnalyzeKindRules.h"
#include "analyze/presentation/AnalyzeTreemapPresentation.h"
#include "analyze/ui/AnalyzeViewStyle.h"
#include "ui/QVImages.h"
#include "ui/QVStyle.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace quarnvel {

namespace {

struct Rgb {
    int red, green, blue;
};

// These colours are not seen as such: fill() reduces them to a shade of grey, so what counts here
// is how light one kind is against another.
Rgb baseColour(AnalyzeKind kind)
{
    switch (kind) {
    case AnalyzeKind::folder: return {209, 167, 116};
    case AnalyzeKind::backup: return {220, 158, 63};
    case AnalyzeKind::archive: return {97, 163, 216};
    case AnalyzeKind::diskImage: return {102, 171, 174};
    case AnalyzeKind::installerApp: return {121, 185, 107};
    case AnalyzeKind::image:
    case AnalyzeKind::video:
    case AnalyzeKind::audio:
    case AnalyzeKind::design: return {210, 140, 124};
    case AnalyzeKind::document: return {177, 150, 189};
    case AnalyzeKind::developer: return {120, 173, 115};
    case AnalyzeKind::data: return {163, 156, 146};
    case AnalyzeKind::hiddenFolder: return {171, 152, 167};
    case AnalyzeKind::alias:
    case AnalyzeKind::other: return {149, 142, 141};
    case AnalyzeKind::incomplete: return {237, 236, 238};
    }
    return {149, 142, 141};
}

constexpr Rgb folderPalette[6] = {
    {240, 204, 138}, {221, 160, 85}, {194, 100, 66}, {168, 114, 72}, {149, 104, 74}, {110, 72, 48}};

// The most specific answer wins: the tint set for an aggregate, then the kind of a semantic group,
// then the tile's own kind.
AnalyzeKind tintKind(const AnalyzeTreemapTile &tile)
{
    return tile.aggregateTintKind.value_or(tile.semanticGroupKind.value_or(tile.kind));
}

// Unlike tintKind, this classifies the entry again from its present fields and does not read the
// tile's own kind. A tile with neither group nor entry counts as other.
AnalyzeKind iconKind(const AnalyzeTreemapTile &tile)
{
    if (tile.semanticGroupKind)
        return *tile.semanticGroupKind;
    if (!tile.entry)
        return AnalyzeKind::other;
    const AnalyzeEntry &entry = *tile.entry;
    return classifyAnalyzeKind(entry.url, entry.isDirectory, entry.isLink, entry.name, entry.measurement.status,
        entry.measurement.displayBytes);
}

// Used only to measure a title for label(). The name itself is drawn in a font made in paintTile,
// so changing one does not change the other.
QFont nameFont()
{
    return QVStyle::systemFont(13, QFont::Medium);
}

} // namespace

AnalyzeTreemapCanvas::AnalyzeTreemapCanvas(AnalyzeController &analyze, EntryMenu menu, QWidget *parent)
    : QWidget(parent)
    , m_analyze(analyze)
    , m_menu(std::move(menu))
{
    setObjectName(QStringLiteral("qv-analyze-treemap"));
    setMouseTracking(false);
    // The three signals share one signature, which lets a single loop connect them. A repaint is
    // enough for each, because sizes and tiles are read while painting.
    for (auto changed : {&AnalyzeController::presentationChanged, &AnalyzeController::treemapChanged,
             &AnalyzeController::sizingIDsChanged})
        connect(&analyze, changed, this, qOverload<>(&QWidget::update));
}

std::vector<AnalyzeTreemapTile> AnalyzeTreemapCanvas::tiles() const
{
    return m_analyze.treemapTiles(width(), height(), AnalyzeTreemapDensity::regular);
}

// Edges are half open, so two tiles that touch never both claim a point: with one tile from x 0 to
// 100 and the next from 100, x 100 belongs to the second. The result points into the vector passed
// in and is valid only as long as that vector is.
const AnalyzeTreemapTile *AnalyzeTreemapCanvas::tileAt(const std::vector<AnalyzeTreemapTile> &tiles, QPointF point)
{
    const auto found = std::find_if(tiles.begin(), tiles.end(), [point](const AnalyzeTreemapTile &tile) {
        const AnalyzeTreemapRect &r = tile.rect;
        return point.x() >= r.x && point.x() < r.x + r.width && point.y() >= r.y && point.y() < r.y + r.height;
    });
    return found == tiles.end() ? nullptr : &*found;
}

// A name needs more than 72 by 34, and its byte line a height above 42. Without a name, the icon
// alone needs 42 both ways. So 100 by 40 shows a name that fits but no bytes, 60 by 60 shows the
// icon, and 40 by 60 stays blank, as do sizes that are negative or not finite.
AnalyzeTreemapCanvas::Label AnalyzeTreemapCanvas::label(
    const AnalyzeTreemapTile &tile, QSizeF size, double measuredNameWidth)
{
    const double w = size.width();
    const double h = size.height();
    if (!std::isfinite(w) || !std::isfinite(h) || w < 0 || h < 0)
        return {};
    bool name = w > 72 && h > 34;
    // An incomplete measurement with less than one byte has no size worth showing yet, which the
    // truncation check is told about.
    const bool unknownSize = tile.entry && tile.entry->measurement.status == AnalyzeSizeStatus::incomplete
        && tile.entry->measurement.displayBytes < 1;
    // From 182 by 88 up a tile keeps its name even when it must be elided. A smaller tile gives up
    // a name that would be cut and falls back to the icon.
    if (name && !(w >= 182 && h >= 88)
        && AnalyzeTreemapPresentation::nameIsTruncated(measuredNameWidth, w, unknownSize))
        name = false;
    if (!name)
        return {.icon = w >= 42 && h >= 42};
    return {.name = true, .bytes = h > 42};
}

QColor AnalyzeTreemapCanvas::fill(const AnalyzeTreemapTile &tile)
{
    const AnalyzeKind tint = tintKind(tile);
    Rgb base = baseColour(tint);
    // The remainder of a negative number is negative in C++, so six is added before the second
    // one: index -1 gives 5 and index 7 gives 1, both inside the palette.
    if (tile.entry && tint == AnalyzeKind::folder && tile.colorIndex)
        base = folderPalette[((*tile.colorIndex % 6) + 6) % 6];
    const AnalyzeTreemapRGBA adjusted = AnalyzeTreemapPresentation::adjustedColor(
        {base.red / 255.0, base.green / 255.0, base.blue / 255.0, 1});
    // A weighted brightness, squeezed into a dark band so that white text stands out: channels
    // from 0 to 1 end between 0.14 and 0.56. With each channel at 0.5 the shade is 0.5 * 0.42 +
    // 0.14 = 0.35.
    const double white
        = (0.299 * adjusted.red + 0.587 * adjusted.green + 0.114 * adjusted.blue) * 0.42 + 0.14;
    // Regular density: tiles with and without an entry are both fully opaque.
    return QColor::fromRgbF(static_cast<float>(white), static_cast<float>(white), static_cast<float>(white),
        static_cast<float>(adjusted.alpha));
}

std::shared_ptr<const AnalyzeController::Treemap> AnalyzeTreemapCanvas::currentTreemap() const
{
    std::shared_ptr<const AnalyzeController::Treemap> shown
        = m_analyze.treemap(width(), height(), AnalyzeTreemapDensity::regular);
    // The controller may return an older layout while a new one is under way; the key tells them
    // apart.
    if (!shown || shown->key != m_analyze.treemapKey(width(), height(), AnalyzeTreemapDensity::regular))
        return nullptr;
    return shown;
}

void AnalyzeTreemapCanvas::paintEvent(QPaintEvent *)
{
    const std::shared_ptr<const AnalyzeController::Treemap> shown
        = m_analyze.treemap(width(), height(), AnalyzeTreemapDensity::regular);
    // Beyond having nothing to draw, this keeps the scale below from dividing by zero.
    if (!shown || shown->key.width <= 0 || shown->key.height <= 0)
        return;
    const double sx = width() / shown->key.width;
    const double sy = height() / shown->key.height;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    for (std::size_t i = 0; i < shown->tiles.size(); ++i) {
        const AnalyzeTreemapTile &tile = shown->tiles[i];
        const QRectF rect(tile.rect.x * sx, tile.rect.y * sy, tile.rect.width * sx, tile.rect.height * sy);
        // An entry's bytes are worded at paint time, since its sizing state can change without a
        // new layout. A tile without an entry takes its text from memberBytes, which is read by
        // the same index as the tiles.
        paintTile(painter, tile, rect,
            tile.entry ? AnalyzeViewStyle::sizingBytes(*tile.entry, m_analyze.sizingIDs()) : shown->memberBytes[i]);
    }
}

// The returned reference points into the cache, so draw it before asking for another glyph: an
// insertion may move the stored images.
const QImage &AnalyzeTreemapCanvas::glyph(const QString &name, int size, const QColor &tint)
{
    // Name, size and tint with its alpha all belong to the key, so the strong and the softer
    // version of one icon are kept apart.
    const QString key = name + QLatin1Char('/') + QString::number(size) + QLatin1Char('/') + QString::number(tint.rgba());
    auto found = m_glyphs.find(key);
    if (found != m_glyphs.end())
        return *found;
    const qreal scale = devicePixelRatioF();
    // The image has as many pixels as the screen needs but is drawn in logical units: at a ratio
    // of 2, a glyph of 14 holds 28 by 28 pixels.
    QImage image(QSize(size, size) * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QVImages::shared().icon(name, QStringLiteral("tabler-")).paint(painter, QRectF(0, 0, size, size), tint);
    // Painting must end before the image is copied into the cache.
    painter.end();
    return *m_glyphs.insert(key, image);
}

void AnalyzeTreemapCanvas::paintTile(
    QPainter &painter, const AnalyzeTreemapTile &tile, const QRectF &rect, const QString &bytes)
{
    QPainterPath shape;
    shape.addRoundedRect(rect, 8, 8);
    painter.fillPath(shape, fill(tile));

    const QString title = QString::fromStdString(tile.title);
    const Label shown = label(tile, rect.size(), QFontMetricsF(nameFont()).horizontalAdvance(title));
    // The tone changes only the opacity of the icon and of the text's shadow; the text is white in
    // both cases.
    const bool strong = AnalyzeTreemapPresentation::textTone(tintKind(tile), tile.isOther(), tile.colorIndex)
        == AnalyzeTreemapLabelTone::strong;
    const QString glyphName = QString::fromStdString(
        AnalyzeTreemapPresentation::assetName(iconKind(tile), !tile.entry && !tile.semanticGroupKind));
    painter.save();
    // Keeps the label inside the rounded corners. The restore at the end lifts the clip, without
    // which the next tile would be cut to this one's shape.
    painter.setClipPath(shape);
    if (shown.icon) {
        QColor tint = Qt::white;
        tint.setAlphaF(strong ? 0.702f : 0.6708f);
        painter.drawImage(rect.center() - QPointF(6, 6), glyph(glyphName, 12, tint));
    } else if (shown.name) {
        const QRectF inner = rect.adjusted(10, 8, -10, -8);
        const QFont font = QVStyle::systemFont(12, QFont::Medium);
        const QFontMetricsF metrics(font);
        const double lineHeight = metrics.height();
        // Name line and byte line are centred as one block; the gap of 4 must match the step to
        // the byte line further down.
        const double block = lineHeight + (shown.bytes ? 4 + QFontMetricsF(QVStyle::systemFont(11, QFont::Medium)).height() : 0);
        double top = inner.center().y() - block / 2;
        // The 20 taken off is the icon of 14 and its gap of 6. With an inner width of 100 the
        // title gets at most 80; if it measures 60, the row is 80 wide and starts 40 left of the
        // centre.
        const QString elided = metrics.elidedText(title, Qt::ElideMiddle, std::max(0.0, inner.width() - 20));
        const double rowWidth = 14 + 6 + metrics.horizontalAdvance(elided);
        const double left = inner.center().x() - rowWidth / 2;
        QColor iconTint = Qt::white;
        iconTint.setAlphaF(strong ? 0.9f : 0.86f);
        painter.drawImage(QPointF(left, top + (lineHeight - 14) / 2), glyph(glyphName, 14, iconTint));
        const QColor shadow(0, 0, 0, strong ? 102 : 51);
        // Draws the text twice, first as a shadow half a unit lower and then in white on top.
        const auto text = [&](const QRectF &box, const QString &value, const QFont &f, int flags) {
            painter.setFont(f);
            painter.setPen(shadow);
            painter.drawText(box.translated(0, 0.5), flags, value);
            painter.setPen(Qt::white);
            painter.drawText(box, flags, value);
        };
        text(QRectF(left + 20, top, rowWidth - 20 + 1, lineHeight), elided, font, Qt::AlignLeft | Qt::AlignVCenter);
        if (shown.bytes) {
            top += lineHeight + 4;
            const QFont small = QVStyle::systemFont(11, QFont::Medium);
            text(QRectF(inner.left(), top, inner.width(), QFontMetricsF(small).height()), bytes, small,
                Qt::AlignHCenter | Qt::AlignVCenter);
        }
    }
    painter.restore();
}

void AnalyzeTreemapCanvas::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Nothing is opened from tiles that stand in while the current ones are laid out.
    const std::shared_ptr<const AnalyzeController::Treemap> shown = currentTreemap();
    // The shared pointer keeps the tiles alive while the found tile points into them, even if the
    // calls below make the controller replace its layout.
    const AnalyzeTreemapTile *tile = shown ? tileAt(shown->tiles, event->position()) : nullptr;
    if (!tile)
        return;
    // A tile without an entry stands for several members, so it opens as a group under its title
    // and leaves the selection alone.
    if (!tile->entry) {
        m_analyze.openGroup(tile->title, tile->memberIDs);
        return;
    }
    const AnalyzeEntry entry = *tile->entry;
    m_analyze.setSelectedID(entry.id);
    m_analyze.open(entry);
}

void AnalyzeTreemapCanvas::contextMenuEvent(QContextMenuEvent *event)
{
    const std::shared_ptr<const AnalyzeController::Treemap> shown = currentTreemap();
    const AnalyzeTreemapTile *tile = shown ? tileAt(shown->tiles, event->pos()) : nullptr;
    // Grouped tiles get no menu, as there is no single entry to act on.
    if (tile && tile->entry && m_menu)
        m_menu(*tile->entry, event->globalPos());
}

} // namespace quarnvel
