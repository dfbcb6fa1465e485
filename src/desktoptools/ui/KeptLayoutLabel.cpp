/*
 * Measures and paints a plain label from text layouts kept per line width, so repeated size
 * questions and repaints need not shape the text again. Size questions go through sizeForWidth and
 * painting through drawText; both call place, which takes the lines from laidOut and works out
 * their bounds. The kept layouts belong to one text and one font, and a change of either drops
 * them all. Whatever keepsLayout turns down goes to QLabel instead, so measuring and painting have
 * to ask it alike.
 */
#include "desktoptools/ui/KeptLayoutLabel.h"

#include <QPainter>
#include <QPicture>
#include <QStyle>
#include <QStyleOption>
#include <QtMath>

namespace quarnvel {

namespace {

// The line width drawText gives text it does not wrap.
constexpr qreal unwrapped = 0x01000000;

// The text as drawText lays it out: a line feed breaks the line, a carriage return is a space.
QString drawnText(const QString &text)
{
    QString drawn = text;
    for (QChar &character : drawn) {
        if (character == u'\r')
            character = u' ';
        else if (character == u'\n')
            character = QChar::LineSeparator;
    }
    return drawn;
}

} // namespace

KeptLayoutLabel::KeptLayoutLabel(const QString &text, Wrap wrap, QWidget *parent)
    : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(wrap == Wrap::words);
}

bool KeptLayoutLabel::keepsLayout() const
{
    const QString shown = text();
    const QFont shownFont = font();
    return textFormat() == Qt::PlainText
        && !(textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable))
        && frameWidth() == 0 && indent() <= 0 && pixmap().isNull() && picture().isNull() && !movie()
        && !shown.isRightToLeft() && !(buddy() && shown.contains(u'&')) && !shown.contains(QChar(0x9c))
        && !shown.contains(u'\t') && !(alignment() & Qt::AlignJustify) && !shownFont.underline()
        && !shownFont.strikeOut() && !shownFont.overline();
}

// Resolved as left-to-right whatever the widget's own direction, because keepsLayout admits only
// text that runs that way.
int KeptLayoutLabel::textFlags() const
{
    return static_cast<int>(QStyle::visualAlignment(Qt::LeftToRight, alignment()))
        | (wordWrap() ? Qt::TextWordWrap : 0);
}

const KeptLayoutLabel::Laid &KeptLayoutLabel::laidOut(qreal lineWidth) const
{
    const QString shown = text();
    // The slots are keyed by width alone, so layouts of the old text or font must go before the
    // search below could return one.
    if (shown != m_laidText || font() != m_laidFont) {
        m_laidText = shown;
        m_laidFont = font();
        for (Laid &laid : m_laid)
            laid = {};
    }
    for (const Laid &laid : m_laid) {
        if (laid.layout && laid.lineWidth == lineWidth)
            return laid;
    }
    // Slots are reused in turn: after the eighth the index wraps, (7 + 1) % 8 = 0, and the oldest
    // layout is replaced. A returned reference therefore holds only until later calls reuse its
    // slot.
    Laid &laid = m_laid.at(m_nextSlot);
    m_nextSlot = (m_nextSlot + 1) % m_laid.size();
    laid.lineWidth = lineWidth;
    laid.bottoms.clear();
    laid.layout = std::make_unique<QTextLayout>(drawnText(shown), m_laidFont);
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    option.setAlignment(Qt::AlignLeft); // drawText aligns each line itself
    laid.layout->setTextOption(option);
    laid.layout->setCacheEnabled(true); // keeps the shaped glyphs after the layout ends
    // Lines start on whole pixels, one leading apart, as drawText places them.
    const qreal leading = QFontMetricsF(m_laidFont).leading();
    qreal bottom = -leading;
    laid.layout->beginLayout();
    for (QTextLine line = laid.layout->createLine(); line.isValid(); line = laid.layout->createLine()) {
        // The width comes first, since it decides which text falls on the line and so the ascent
        // and descent read below.
        line.setLineWidth(lineWidth);
        bottom = qCeil(bottom + leading);
        line.setPosition({0, bottom});
        bottom += line.ascent() + line.descent() + (line.leadingIncluded() ? qMax<qreal>(0, line.leading()) : 0);
        laid.bottoms.push_back(bottom);
    }
    laid.layout->endLayout();
    return laid;
}

KeptLayoutLabel::Placed KeptLayoutLabel::place(const QRectF &rect, int flags, bool whole) const
{
    Placed placed;
    qreal width = 0;
    qreal height = 0;
    // Empty text still takes the height of one line. laid stays null here, which is why drawText
    // returns before it would use it.
    if (text().isEmpty()) {
        height = QFontMetricsF(font()).height();
    } else {
        // Margins can push the width below zero, hence the clamp. Text that does not wrap has one
        // width for every rectangle and so needs a single slot.
        placed.laid = &laidOut(flags & Qt::TextWordWrap ? qMax<qreal>(0, rect.width()) : unwrapped);
        const std::vector<qreal> &bottoms = placed.laid->bottoms;
        while (placed.lineCount < static_cast<int>(bottoms.size())) {
            width = qMax(width, placed.laid->layout->lineAt(placed.lineCount).naturalTextWidth());
            height = bottoms.at(static_cast<std::size_t>(placed.lineCount++));
            // The line that reaches the bottom edge is still counted: for a height of 20 and
            // bottoms at 13.5 and 29.5, both lines are placed and drawText clips the second.
            if (!whole && height >= rect.height())
                break; // drawText lays out no further than the rectangle
        }
    }
    qreal x = 0;
    qreal y = 0;
    if (flags & Qt::AlignBottom)
        y = rect.height() - height;
    else if (flags & Qt::AlignVCenter)
        y = (rect.height() - height) / 2;
    if (flags & Qt::AlignRight)
        x = rect.width() - width;
    else if (flags & Qt::AlignHCenter)
        x = (rect.width() - width) / 2;
    placed.bounds = QRectF(rect.x() + x, rect.y() + y, width, height);
    return placed;
}

// The size QLabel gives its text at a width (negative: the width it prefers).
QSize KeptLayoutLabel::sizeForWidth(int width) const
{
    // A minimum width also replaces the negative "preferred" width: -1 with a minimum of 120
    // becomes 120, and no narrower widths are tried below.
    if (minimumWidth() > 0)
        width = qMax(width, minimumWidth());
    const QMargins margins = contentsMargins();
    const QSize around(margins.left() + margins.right(), margins.top() + margins.bottom());
    const int extra = 2 * margin();
    // Centring would only shift the bounds, perhaps to a fraction of a pixel, and toAlignedRect
    // could then round the size up.
    const int flags = textFlags() & ~(Qt::AlignVCenter | Qt::AlignHCenter);
    const QFontMetrics metrics = fontMetrics();
    const bool tryWidth = width < 0 && wordWrap();
    if (tryWidth)
        width = qMin(metrics.averageCharWidth() * 80, maximumSize().width());
    else if (width < 0)
        width = 2000;
    width -= extra + around.width();
    const auto bounds
        = [&](int lineWidth) { return place(QRectF(0, 0, lineWidth, 2000), flags, true).bounds.toAlignedRect(); };
    QRect used = bounds(width);
    if (tryWidth && used.height() < 4 * metrics.lineSpacing() && used.width() > width / 2)
        used = bounds(width / 2);
    if (tryWidth && used.height() < 2 * metrics.lineSpacing() && used.width() > width / 4)
        used = bounds(width / 4);
    return (QSize(used.width() + extra, used.height() + extra) + around).expandedTo(minimumSize());
}

QSize KeptLayoutLabel::sizeHint() const
{
    if (!keepsLayout())
        return QLabel::sizeHint();
    // Polishing may change the font, so it has to come before measuring.
    ensurePolished();
    return sizeForWidth(-1);
}

QSize KeptLayoutLabel::minimumSizeHint() const
{
    if (!keepsLayout())
        return QLabel::minimumSizeHint();
    ensurePolished();
    // The height of one line and the width of the longest word, as QLabel has it.
    QSize minimum(sizeForWidth(0).width(), sizeForWidth(QWIDGETSIZE_MAX).height());
    minimum.setHeight(qMin(minimum.height(), sizeForWidth(-1).height()));
    return minimum;
}

int KeptLayoutLabel::heightForWidth(int width) const
{
    return keepsLayout() ? sizeForWidth(width).height() : QLabel::heightForWidth(width);
}

void KeptLayoutLabel::paintEvent(QPaintEvent *event)
{
    const int flags = textFlags();
    // A disabled label may be etched by the style; a right-aligned line needs the width of
    // its leading spaces, which the text layout does not tell.
    if (!keepsLayout() || !isEnabled() || (flags & Qt::AlignRight)) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    const QRect contents = contentsRect();
    const auto draw = [this, flags](QPainter &onto) { drawText(onto, flags); };
    // The numbers passed are what the drawing depends on beyond the text, font, palette and size
    // that KeptPainting compares itself. Anything new that drawText reads must join them, or an
    // outdated image would be copied.
    if (m_painting.paint(painter, *this, text(),
            {flags, margin(), contents.x(), contents.y(), contents.width(), contents.height()}, draw))
        return;
    drawFrame(&painter);
    drawText(painter, flags);
}

void KeptLayoutLabel::drawText(QPainter &painter, int flags) const
{
    if (text().isEmpty())
        return;
    const int inset = margin();
    const QRectF area = contentsRect().adjusted(inset, inset, -inset, -inset);
    const Placed placed = place(area, flags, false);
    QStyleOption option;
    option.initFrom(this);
    painter.setPen(QPen(option.palette.brush(foregroundRole()), painter.pen().widthF()));
    // Clipping is set only when the text overflows, and intersecting keeps any clip the painter
    // already has.
    if (!area.contains(placed.bounds))
        painter.setClipRect(area, Qt::IntersectClip);
    for (int at = 0; at < placed.lineCount; ++at) {
        const QTextLine line = placed.laid->layout->lineAt(at);
        // Each line is centred by itself: one 120 wide in an area of 200 starts at 40. Its height
        // within the block comes from the position laidOut gave it, which draw adds to this point.
        const qreal x = flags & Qt::AlignHCenter ? (area.width() - line.horizontalAdvance()) / 2 : 0;
        line.draw(&painter, {area.x() + x, placed.bounds.y()});
    }
}

} // namespace quarnvel
