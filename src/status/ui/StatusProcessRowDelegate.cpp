/*
 * Paints one table cell at a time, taking the process group from the model by row and choosing the
 * drawing by column. The row highlights go down first, then the name, the load, the actions glyph
 * or a plain figure on top. The hovered row is set from outside and only read here, so whoever
 * changes it must also repaint the old and the new row. The tinted glyph is the one thing kept
 * between paints.
 */
#include "status/ui/StatusProcessRowDelegate.h"

#include "status/ui/StatusAppIcon.h"
#include "status/ui/StatusProcessTableModel.h"
#include "status/ui/StatusStyle.h"
#include "ui/QVFractionBar.h"
#include "ui/QVImage.h"
#include "ui/QVImages.h"
#include "ui/QVStyle.h"

#include <QAbstractItemView>
#include <QPainter>

namespace quarnvel {

StatusProcessRowDelegate::StatusProcessRowDelegate(
    const StatusProcessTableModel &model, QVIconCache &icons, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_model(model)
    , m_icons(icons)
{
}

QColor StatusProcessRowDelegate::cpuBarColour(double percent)
{
    // The higher limit has to be tested first, as 50 also passes the test for 20: 50 gives red,
    // 49.9 amber and 19.9 green.
    if (percent >= 50)
        return StatusStyle::red();
    if (percent >= 20)
        return StatusStyle::amber();
    return StatusStyle::green();
}

QColor StatusProcessRowDelegate::cpuTextColour(double percent)
{
    return percent >= 50 ? StatusStyle::red() : StatusStyle::value();
}

QString StatusProcessRowDelegate::memberCount(std::size_t members)
{
    return members >= 2 ? QString::number(members) : QString();
}

QSize StatusProcessRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return {80, rowHeight};
}

void StatusProcessRowDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The helpers leave their own font, pen, brush and antialiasing set; the restore at the end
    // keeps these from leaking into the next cell.
    painter->save();
    if (index.row() == m_hoveredRow)
        painter->fillRect(option.rect, QColor::fromRgbF(1, 1, 1, 0.05F));
    // The keyboard's row, across all its cells, while the rows have the focus.
    const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
    // Without a view in the option there is no focus to show. The tint adds to the hover tint when
    // both fall on the same row.
    if (view && view->hasFocus() && view->currentIndex().row() == index.row()) {
        painter->fillRect(option.rect, QColor::fromRgbF(1, 1, 1, 0.08F));
        painter->fillRect(QRect(option.rect.left(), option.rect.bottom(), option.rect.width(), 1), QVStyle::white(0.5));
    }
    const auto column = static_cast<StatusProcessTableModel::Column>(index.column());
    const StatusProcessGroup &group = m_model.group(index.row());
    painter->setFont(QVStyle::systemFont(12));
    switch (column) {
    case StatusProcessTableModel::name:
        paintName(*painter, option.rect, index);
        break;
    case StatusProcessTableModel::cpu:
        paintCPU(*painter, option.rect, group);
        break;
    case StatusProcessTableModel::actions: {
        // The glyph is centred in the first 36 points, as the rest of the column is the row's
        // trailing padding.
        const QRect button(option.rect.left(), option.rect.top(), 36, option.rect.height());
        const QRectF glyph(button.center().x() - 7.5, button.center().y() - 7.5, 16, 16);
        painter->drawImage(glyph.topLeft(), dots(glyph.size(), QVImage::deviceScale(*painter)));
        break;
    }
    default:
        painter->setPen(column == StatusProcessTableModel::pid ? StatusStyle::label() : StatusStyle::value());
        painter->drawText(option.rect, Qt::AlignRight | Qt::AlignVCenter, StatusProcessTableModel::text(group, column));
        break;
    }
    painter->restore();
}

const QImage &StatusProcessRowDelegate::dots(const QSizeF &size, qreal scale) const
{
    // A move to a screen with another scale changes the ratio and tints the glyph anew. The
    // returned reference shows the new image after such a call, so use it at once.
    if (m_dots.isNull() || m_dots.devicePixelRatio() != scale || m_dots.deviceIndependentSize() != size)
        m_dots = QVImages::shared()
                     .icon(QStringLiteral("dots"), QStringLiteral("tabler-"))
                     .tinted(size, StatusStyle::value(), scale);
    return m_dots;
}

void StatusProcessRowDelegate::paintName(QPainter &painter, const QRect &cell, const QModelIndex &index) const
{
    const StatusProcessGroup &group = m_model.group(index.row());
    const QRectF icon(cell.left() + padding, cell.center().y() - 8.5, 18, 18);
    StatusAppIcon::paint(painter, icon, group.executablePath, m_icons, group.icon);
    const int textLeft = static_cast<int>(icon.right()) + 10;
    const QString count = memberCount(group.members.size());
    int countWidth = 0;
    // Font metrics follow the painter's current font, so the count is measured in its own size
    // before the name's font is set.
    if (!count.isEmpty()) {
        painter.setFont(QVStyle::systemFont(11));
        countWidth = painter.fontMetrics().horizontalAdvance(count);
    }
    painter.setFont(QVStyle::systemFont(12, QFont::Medium));
    // The count's room is set aside before the name is elided, so a long name cannot push it out.
    // In a cell 300 wide at x 0, text starts at 44; a count 14 wide leaves 299 - 8 - 44 - 24 = 223
    // for the name. A very narrow column gives 0, not a negative width.
    const int nameSpace = std::max(cell.right() - 8 - textLeft - (countWidth ? countWidth + 10 : 0), 0);
    const QString name
        = painter.fontMetrics().elidedText(QString::fromStdString(group.name), Qt::ElideRight, nameSpace);
    // Measured after eliding, so the count sits 10 points behind the name as drawn.
    const int nameWidth = painter.fontMetrics().horizontalAdvance(name);
    painter.setPen(StatusStyle::value());
    painter.drawText(QRect(textLeft, cell.top(), nameWidth + 1, cell.height()), Qt::AlignLeft | Qt::AlignVCenter, name);
    if (count.isEmpty())
        return;
    painter.setFont(QVStyle::systemFont(11));
    painter.setPen(StatusStyle::label());
    painter.drawText(QRect(textLeft + nameWidth + 10, cell.top(), countWidth + 1, cell.height()),
        Qt::AlignLeft | Qt::AlignVCenter, count);
}

void StatusProcessRowDelegate::paintCPU(QPainter &painter, const QRect &cell, const StatusProcessGroup &group) const
{
    const double percent = group.cpuPercent;
    // QRect::right() is one less than left plus width, hence the 1. In a cell 150 wide at x 0 the
    // figure starts at 106 and the bar runs from 38 to 98.
    const QRect figure(cell.right() + 1 - 44, cell.top(), 44, cell.height());
    painter.setPen(cpuTextColour(percent));
    painter.drawText(
        figure, Qt::AlignRight | Qt::AlignVCenter, StatusProcessTableModel::text(group, StatusProcessTableModel::cpu));
    // The page's bar, drawn in place: a widget per visible row would cost more than the row.
    const QRectF track(figure.left() - 8 - 60, cell.top() + (cell.height() - 8) / 2.0, 60, 8);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(1, 1, 1, 0.08F));
    painter.drawRoundedRect(track, 4, 4);
    // A load above 100 fills the bar and no more, while the figure still gets the full value. At
    // 25 the fill is 15 of the 60 points, in amber.
    const double fraction = QVFractionBar::clamped(std::min(percent / 100, 1.0));
    if (fraction <= 0)
        return;
    painter.setBrush(cpuBarColour(percent));
    painter.drawRoundedRect(QRectF(track.topLeft(), QSizeF(track.width() * fraction, track.height())), 4, 4);
}

} // namespace quarnvel
