/*
 * Draws the rows of two lists, a compact sidebar style and a taller biggest files style, and
 * supplies their subtitles, growth labels and tooltips. The model index gives only a row number;
 * names, sizes, selection and growth are read from the controller at the time of the call, so row
 * numbers must match its listRows(). A row holds either one entry or a group of members without an
 * entry, and nearly every step has to handle both. paint() narrows the text area from the right as
 * it places the trailing items, then fits title and subtitle into the rest.
 */
#include "analyze/ui/AnalyzeRowDelegate.h"

#include "analyze/controller/AnalyzeByteText.h"
#include "analyze/controller/AnalyzeController.h"
#include "analyze/controller/AnalyzeGrowth.h"
#include "analyze/engine/AnalyzeKindRules.h"
#include "analyze/presentation/AnalyzeTreemapPresentation.h"
#include "analyze/ui/AnalyzeViewStyle.h"
#include "foundation/DateTexts.h"
#include "foundation/Plural.h"
#include "ui/QVCardList.h"
#include "ui/QVIconCache.h"
#include "ui/QVImages.h"
#include "ui/QVStyle.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

namespace quarnvel {

namespace {

// An application bundle shows its own icon and is revealed rather than entered.
bool isApplication(const AnalyzeEntry &entry)
{
    // section() returns the whole name when there is no dot, so a folder called just "app" would
    // match; the search for a dot below rules that out.
    QString extension = QString::fromStdString(entry.url.lastComponent()).section(QLatin1Char('.'), -1);
    return entry.url.lastComponent().find('.') != std::string::npos
        && extension.compare(QStringLiteral("app"), Qt::CaseInsensitive) == 0;
}

// Decides which entries get the chevron in the sidebar. Links and application bundles don't, even
// where they count as directories.
bool browsable(const AnalyzeEntry &entry)
{
    return entry.isDirectory && !entry.isLink && !isApplication(entry);
}

// A null entry stands for a group row, which has no kind of its own and takes the general glyph
// with the group flag set.
QString glyphName(const AnalyzeEntry *entry)
{
    if (!entry)
        return QString::fromStdString(AnalyzeTreemapPresentation::assetName(AnalyzeKind::other, true));
    return QString::fromStdString(AnalyzeTreemapPresentation::assetName(
        classifyAnalyzeKind(entry->url, entry->isDirectory, entry->isLink, entry->name, entry->measurement.status,
            entry->measurement.displayBytes),
        false));
}

} // namespace

AnalyzeRowDelegate::AnalyzeRowDelegate(AnalyzeController &analyze, Style style, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_analyze(analyze)
    , m_style(style)
{
}

// The row must be valid, as at() throws otherwise; paint() checks the range before it calls this.
QString AnalyzeRowDelegate::subtitle(int row) const
{
    const AnalyzeListRow &listRow = m_analyze.listRows().at(static_cast<std::size_t>(row));
    const std::int64_t total = m_analyze.listTotalBytes();
    const QString separator = QStringLiteral(" \u00b7 ");
    // A group shows the sum of its members and that sum's share of the list total. The addition
    // goes through saturatingAdd because overflow in a plain signed addition would be undefined.
    if (!listRow.entry()) {
        std::int64_t sum = 0;
        for (const AnalyzeEntry *member : listRow.members())
            sum = AnalyzeListPresentation::saturatingAdd(sum, member->measurement.displayBytes);
        return analyzeByteText(sum) + separator
            + QString::fromStdString(AnalyzeListPresentation::percentage(sum, total));
    }
    const AnalyzeEntry &entry = *listRow.entry();
    // Tested before the scan state, so this style shows the path even while sizes are still being
    // worked out.
    if (m_style == Style::biggestFiles)
        return analyzePathText(entry.url.path);
    // During a scan or while this entry is being sized the figures can still move, so no
    // percentage is given.
    if (m_analyze.sizingIDs().contains(entry.id) || m_analyze.scanning())
        return AnalyzeViewStyle::sizingBytes(entry, m_analyze.sizingIDs());
    return AnalyzeViewStyle::bytes(entry) + separator
        + QString::fromStdString(AnalyzeListPresentation::percentage(entry.measurement.displayBytes, total));
}

// Empty unless the row is a single entry in the sidebar, a comparison with an earlier scan exists
// and that comparison lists this entry. Both the painting and the tooltip rely on it, so they
// agree on which rows have a label.
std::optional<AnalyzeRowDelegate::Growth> AnalyzeRowDelegate::growth(int row) const
{
    const std::optional<AnalyzeGrowth> &growth = m_analyze.growth();
    const AnalyzeEntry *entry = m_analyze.listRows().at(static_cast<std::size_t>(row)).entry();
    if (m_style != Style::sidebar || !growth || !entry)
        return std::nullopt;
    const auto change = growth->changes.find(entry->id);
    if (change == growth->changes.end())
        return std::nullopt;
    const QString label = AnalyzeGrowth::label(change->second);
    // Values below 1 are drawn in green and the rest in orange; exactly 1 falls on the orange
    // side.
    return Growth {label,
        label + QStringLiteral(" since the scan on ")
            + QString::fromStdString(DateTexts::current().abbreviatedWithTime(growth->since)),
        change->second < 1 ? QColor::fromRgbF(0.55f, 0.85f, 0.60f) : QColor::fromRgbF(1.0f, 0.62f, 0.40f)};
}

// Rows with a growth label show its longer text and report the event as handled. All other rows
// and events go to the base class.
bool AnalyzeRowDelegate::helpEvent(
    QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() == QEvent::ToolTip && index.isValid()) {
        if (const std::optional<Growth> grown = growth(index.row())) {
            QToolTip::showText(event->globalPos(), grown->help, view);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// The height includes the gap that paint() leaves at the bottom: 52 - 4 gives a 48 high sidebar
// row, 63 - 3 a 60 high card. Change the gap and the height together.
QSize AnalyzeRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return {option.rect.width(), m_style == Style::sidebar ? 52 : 63};
}

// The base class paint isn't called, so background, selection and focus mark all have to be drawn
// here.
void AnalyzeRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto &rows = m_analyze.listRows();
    // A view can ask for a row the controller no longer has. Leaving here also protects the later
    // subtitle() and growth() calls, whose at() would throw.
    if (index.row() < 0 || static_cast<std::size_t>(index.row()) >= rows.size())
        return;
    const AnalyzeListRow &row = rows[static_cast<std::size_t>(index.row())];
    const AnalyzeEntry *entry = row.entry();
    // Selection comes from the controller's chosen ID, not from the view's own state, so a group
    // row is never drawn as selected.
    const bool selected = entry && m_analyze.selectedID() == entry->id;
    // Saved only after the early return, so each save meets the restore at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The sidebar's rows sit 4 apart, the cards 3.
    const QRectF box = QRectF(option.rect).adjusted(0, 0, 0, m_style == Style::sidebar ? -4 : -3);
    QPainterPath shape;
    const double radius = m_style == Style::sidebar ? 10 : 12;
    shape.addRoundedRect(box, radius, radius);
    if (selected) {
        painter->fillPath(shape, QVStyle::navSelected());
    } else if (m_style == Style::biggestFiles) {
        QColor card = QVStyle::navFill();
        card.setAlphaF(0.92f);
        painter->fillPath(shape, card);
    }
    paintRowFocus(*painter, option, box, radius); // the row the menu keys act on

    const QRectF inner = box.adjusted(12, 0, -12, 0);
    const double iconSize = m_style == Style::sidebar ? 16 : 20;
    const QRectF iconBox(inner.left(), inner.center().y() - iconSize / 2, iconSize, iconSize);
    // Only a sidebar row that is an application shows the icon found by its path; the others get a
    // tinted glyph.
    if (m_style == Style::sidebar && entry && isApplication(*entry))
        QVIconCache::shared().paint(*painter, iconBox, entry->url.path);
    else
        QVImages::shared()
            .icon(glyphName(entry), QStringLiteral("tabler-"))
            .paint(*painter, iconBox, AnalyzeViewStyle::secondary());
    const double textLeft = inner.left() + iconSize + (m_style == Style::sidebar ? 8 : 10);
    double right = inner.right();
    // Marks rows that lead further: groups and browsable folders.
    const bool chevron = m_style == Style::sidebar && (!entry || browsable(*entry));
    if (chevron) {
        QVImages::shared()
            .icon(QStringLiteral("chevron-right"), QStringLiteral("tabler-"))
            .paint(*painter, QRectF(right - 12, inner.center().y() - 6, 12, 12), AnalyzeViewStyle::secondary());
        // The chevron takes 12 and leaves a gap of 2 before the text area ends.
        right -= 14;
    }
    // The 15 wide eye sits centred in a slot of 22, followed by a gap of 10. With the right edge
    // at 400 the eye covers 381.5 to 396.5 and the size text ends at 368; if that text is 50 wide,
    // the title area ends at 308.
    if (m_style == Style::biggestFiles && entry) {
        QVImages::shared()
            .icon(QStringLiteral("eye"), QStringLiteral("tabler-"))
            .paint(*painter, QRectF(right - 18.5, inner.center().y() - 7.5, 15, 15), AnalyzeViewStyle::secondary());
        right -= 22 + 10;
        const QFont small = QVStyle::systemFont(11);
        painter->setFont(small);
        painter->setPen(QVStyle::text());
        const QString size = AnalyzeViewStyle::bytes(*entry);
        const double width = QFontMetricsF(small).horizontalAdvance(size);
        painter->drawText(QRectF(right - width, inner.top(), width, inner.height()), Qt::AlignVCenter, size);
        right -= width + 10;
    }

    const QString title = entry
        ? QString::fromStdString(entry->name)
        : QString::fromStdString(plural(static_cast<std::int64_t>(row.members().size()), "item"));
    const QFont titleFont = QVStyle::systemFont(12, QFont::Medium);
    const QFont subtitleFont = QVStyle::systemFont(11);
    const QFontMetricsF titleMetrics(titleFont);
    const QFontMetricsF subtitleMetrics(subtitleFont);
    // Title, a gap of 4 and subtitle are centred as one block: line heights of 15 and 14 make 33,
    // so the block starts 16.5 above the middle.
    const double block = titleMetrics.height() + 4 + subtitleMetrics.height();
    const double top = inner.center().y() - block / 2;
    // In a very narrow row the trailing items can use up all the space; the width then stops at 0
    // instead of turning negative.
    const double width = std::max(0.0, right - textLeft - 2);
    painter->setFont(titleFont);
    painter->setPen(QVStyle::text());
    painter->drawText(QRectF(textLeft, top, width, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
        titleMetrics.elidedText(title, Qt::ElideMiddle, width));
    painter->setFont(subtitleFont);
    const QRectF line(textLeft, top + titleMetrics.height() + 4, width, subtitleMetrics.height());
    const std::optional<Growth> grown = growth(index.row());
    // Room for the growth label and its gap of 6 is set aside first, so the size text is shortened
    // before the label is. With a width of 200 and a label of 34, the sizes get 160.
    const double growthWidth = grown ? subtitleMetrics.horizontalAdvance(grown->label) + 6 : 0;
    const QString sizes
        = subtitleMetrics.elidedText(subtitle(index.row()), Qt::ElideMiddle, std::max(0.0, width - growthWidth));
    painter->setPen(AnalyzeViewStyle::secondary());
    painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter, sizes);
    if (grown) {
        painter->setPen(grown->colour);
        // The label follows the size text as drawn, after elision, so it stands right behind a
        // short text instead of at the far edge.
        painter->drawText(line.adjusted(subtitleMetrics.horizontalAdvance(sizes) + 6, 0, 0, 0),
            Qt::AlignLeft | Qt::AlignVCenter, grown->label);
    }
    painter->restore();
}

} // namespace quarnvel
