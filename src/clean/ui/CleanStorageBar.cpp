/*
 * Draws a disk as a bar of kept, selected and free space with a legend below, and answers tooltips
 * over it. The inputs arrive through measure and setSegments; both end in describe, which sets the
 * height and accessible text and asks for a repaint. Painting and hit testing call pieces with the
 * same arguments, so an index means the same in both: first is kept, last is free, and index i
 * between them is segment i - 1. Without a disk reading of at least one byte of capacity, the
 * height is zero and nothing is drawn.
 */
#include "clean/ui/CleanStorageBar.h"

#include "clean/ui/CleanCategoryText.h"
#include "ui/QVStyle.h"

#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

namespace quarnvel {

namespace {

// Lower limits on width, so a tiny share of a large disk can still be seen and hovered.
constexpr double minimumSegment = 6;
constexpr double minimumKept = 4;
constexpr double spacing = 2;
constexpr int entrySpacing = 14;
constexpr int swatchSize = 8;
constexpr int swatchGap = 5;

QFont legendFont()
{
    return QVStyle::systemFont(11);
}

} // namespace

QColor CleanStorageBar::color(CleanCategory category)
{
    switch (category) {
    case CleanCategory::appCachesAndLogs:
        return QColor::fromRgbF(0.45f, 0.66f, 1.0f);
    case CleanCategory::developerTools:
        return QColor::fromRgbF(0.72f, 0.56f, 1.0f);
    case CleanCategory::aiTools:
        return QColor::fromRgbF(1.0f, 0.62f, 0.40f);
    case CleanCategory::uninstalledAppLeftovers:
        return QColor::fromRgbF(0.50f, 0.85f, 0.62f);
    case CleanCategory::systemData:
        return QColor::fromRgbF(0.95f, 0.80f, 0.45f);
    }
    return Qt::white;
}

// Callers rule out a capacity below 1 first, because it is the divisor. At width 200 with capacity
// 100, free 50 and one segment of 1 byte, the segment's share of 2 is raised to 6, free's share is
// 100 and kept gets 200 - 100 - 6 - 4 = 90. The pieces then start at 0, 92 and 100.
std::vector<QRectF> CleanStorageBar::pieces(
    double width, const VolumeCapacity &disk, const std::vector<Segment> &segments)
{
    const auto capacity = static_cast<double>(disk.capacity);
    std::vector<double> widths;
    double segmentsWidth = 0;
    for (const Segment &segment : segments) {
        widths.push_back(std::max(width * (static_cast<double>(segment.bytes) / capacity), minimumSegment));
        segmentsWidth += widths.back();
    }
    const double freeShare = width * (static_cast<double>(std::max<std::int64_t>(disk.free, 0)) / capacity);
    // One gap follows kept and one follows each segment, hence size() + 1. Kept gives up the width
    // that raised segments add, down to its own minimum; beyond that, free shrinks.
    const double kept
        = std::max(width - freeShare - segmentsWidth - spacing * static_cast<double>(segments.size() + 1), minimumKept);

    std::vector<QRectF> rects;
    double x = 0;
    rects.emplace_back(x, 0, kept, barHeight);
    x += kept + spacing;
    for (double segment : widths) {
        rects.emplace_back(x, 0, segment, barHeight);
        x += segment + spacing;
    }
    rects.emplace_back(x, 0, std::max(width - x, 0.0), barHeight);
    return rects;
}

CleanStorageBar::CleanStorageBar(ByteFormatter formatBytes, DiskReader readDisk, QWidget *parent)
    : QWidget(parent)
    , m_formatBytes(std::move(formatBytes))
    , m_readDisk(std::move(readDisk))
{
    setObjectName("qv-clean-storage-bar");
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CleanStorageBar::measure()
{
    // An empty reading replaces the previous one, and describe then collapses the bar.
    m_disk = m_readDisk();
    describe();
}

void CleanStorageBar::setSegments(std::vector<Segment> segments)
{
    if (segments == m_segments)
        return;
    m_segments = std::move(segments);
    describe();
}

void CleanStorageBar::describe()
{
    const bool shown = m_disk && m_disk->capacity >= 1;
    setFixedHeight(shown ? barHeight + legendGap + QFontMetrics(legendFont()).height() : 0);
    setAccessibleName(shown ? tr("Disk: ") + m_formatBytes(m_disk->capacity) + tr(". Selected to clean: ")
                + m_formatBytes(selected()) + tr(". Free: ") + m_formatBytes(freeShown()) + QStringLiteral(".")
                            : QString());
    // sizeHint reports the height fixed above, so the parent layout is told only after it has
    // changed.
    updateGeometry();
    update();
}

std::int64_t CleanStorageBar::selected() const
{
    std::int64_t sum = 0;
    for (const Segment &segment : m_segments) {
        // The builtin stores the wrapped value even when it overflows, so sum has to be set to the
        // maximum here.
        if (__builtin_add_overflow(sum, segment.bytes, &sum))
            sum = std::numeric_limits<std::int64_t>::max();
    }
    return sum;
}

std::int64_t CleanStorageBar::kept() const
{
    std::int64_t used = 0;
    // Capacity less free less selected: 100 - 30 - 20 gives 50. No disk or an overflow gives 0,
    // and so does a selection larger than the used space.
    if (!m_disk || __builtin_sub_overflow(m_disk->capacity, m_disk->free, &used)
        || __builtin_sub_overflow(used, selected(), &used))
        return 0;
    return std::max<std::int64_t>(used, 0);
}

std::int64_t CleanStorageBar::freeShown() const
{
    return m_disk ? std::max<std::int64_t>(m_disk->free, 0) : 0;
}

std::vector<CleanStorageBar::Entry> CleanStorageBar::legend() const
{
    const Entry kept {QVStyle::white(0.28), tr("Kept ") + m_formatBytes(this->kept())};
    const Entry free {QVStyle::white(0.12), tr("Free ") + m_formatBytes(freeShown())};
    std::vector<Entry> full {kept};
    for (const Segment &segment : m_segments)
        full.push_back({color(segment.category),
            CleanCategoryText::title(segment.category) + QStringLiteral(" ") + m_formatBytes(segment.bytes)});
    full.push_back(free);
    // Categories are listed one by one only if they fit on a single line at the current width;
    // otherwise they merge into one total.
    if (legendWidth(full, legendFont()) <= width())
        return full;
    return {kept, {QVStyle::white(0.85), tr("Selected to clean ") + m_formatBytes(selected())}, free};
}

int CleanStorageBar::legendWidth(const std::vector<Entry> &entries, const QFont &font)
{
    const QFontMetrics metrics(font);
    int total = 0;
    for (const Entry &entry : entries)
        total += swatchSize + swatchGap + metrics.horizontalAdvance(entry.text);
    // Gaps lie only between entries. The list must not be empty, or size() - 1 would wrap; legend
    // always passes at least kept and free.
    return total + entrySpacing * static_cast<int>(entries.size() - 1);
}

QStringList CleanStorageBar::legendTexts() const
{
    QStringList texts;
    if (m_disk && m_disk->capacity >= 1) {
        for (const Entry &entry : legend())
            texts << entry.text;
    }
    return texts;
}

QString CleanStorageBar::toolTipAt(const QPoint &point) const
{
    if (!m_disk || m_disk->capacity < 1)
        return {};
    const auto rects = pieces(width(), *m_disk, m_segments);
    for (std::size_t index = 0; index < rects.size(); ++index) {
        // A point inside a gap or down in the legend matches no piece and ends with the empty
        // text.
        if (!rects[index].contains(point))
            continue;
        if (index == 0)
            return tr("Kept: ") + m_formatBytes(kept());
        if (index == rects.size() - 1)
            return tr("Free: ") + m_formatBytes(freeShown());
        const Segment &segment = m_segments[index - 1];
        return CleanCategoryText::title(segment.category) + QStringLiteral(": ") + m_formatBytes(segment.bytes);
    }
    return {};
}

QSize CleanStorageBar::sizeHint() const
{
    return {QWidget::sizeHint().width(), height()};
}

bool CleanStorageBar::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QString text = toolTipAt(help->pos());
        // Hides a tooltip still showing from a piece the pointer has left.
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, this);
        return true;
    }
    return QWidget::event(event);
}

void CleanStorageBar::paintEvent(QPaintEvent *)
{
    if (!m_disk || m_disk->capacity < 1)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, width(), barHeight), 5, 5);
    // The clip covers only the bar, so it must be undone before the legend below is drawn.
    painter.save();
    painter.setClipPath(clip);
    const auto rects = pieces(width(), *m_disk, m_segments);
    for (std::size_t index = 0; index < rects.size(); ++index) {
        const QColor fill = index == 0  ? QVStyle::white(0.28)
            : index == rects.size() - 1 ? QVStyle::white(0.07)
                                        : color(m_segments[index - 1].category);
        painter.fillRect(rects[index], fill);
    }
    painter.restore();

    painter.setFont(legendFont());
    const QFontMetrics metrics(legendFont());
    const int top = barHeight + legendGap;
    int x = 0;
    for (const Entry &entry : legend()) {
        QPainterPath swatch;
        swatch.addRoundedRect(QRectF(x, top + (metrics.height() - swatchSize) / 2.0, swatchSize, swatchSize), 2, 2);
        painter.fillPath(swatch, entry.colour);
        x += swatchSize + swatchGap;
        painter.setPen(QVStyle::secondaryText());
        // drawText takes the baseline, so the ascent is added to put the top of the text at top.
        painter.drawText(QPoint(x, top + metrics.ascent()), entry.text);
        x += metrics.horizontalAdvance(entry.text) + entrySpacing;
    }
}

} // namespace quarnvel
