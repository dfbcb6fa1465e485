/*
 * Draws the application list as cards, each an application row with its related rows below, and
 * turns clicks and key actions on a row into controller calls. The row heights from sizeHint and
 * the fixed offsets in the paint methods belong together and must change together. Painting reads
 * rows from the model and selection from the controller. The tick box position is shared by
 * painting, clicks and tooltips, and row actions end in press.
 */
#include "apps/ui/AppsListDelegate.h"

#include "apps/controller/AppsController.h"
#include "apps/ui/AppsApplicationIcon.h"
#include "apps/ui/AppsListModel.h"
#include "apps/ui/AppsUninstallTexts.h"
#include "foundation/qt/FileTexts.h"
#include "ui/QVCardList.h"
#include "ui/QVCheckbox.h"
#include "ui/QVIconCache.h"
#include "ui/QVImages.h"
#include "ui/QVStyle.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

namespace quarnvel {

namespace {

constexpr int margin = 24; // between the list's edge and its cards
constexpr int gap = 8; // between cards

QString text(const std::string &value)
{
    return QString::fromStdString(value);
}

// The last row of a card is 8 px taller than its content, and that strip is left out here to show
// as the space between cards. A 68 px last row thus gives a 60 px card part.
QRect cardRect(const QRect &row, bool last)
{
    return row.adjusted(margin, 0, -margin, last ? -gap : 0);
}

} // namespace

AppsListDelegate::AppsListDelegate(
    AppsController &apps, const AppsListModel &model, const AppsPageServices &services, QObject *parent)
    : QVCardDelegate(parent)
    , m_apps(apps)
    , m_model(model)
    , m_services(services)
{
}

// The heights 60, 50 and 40 are repeated as literals in the paint methods, which centre text in
// them and leave out the gap that a last row adds.
QSize AppsListDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    const int last = m_model.lastInCard(index) ? gap : 0;
    switch (m_model.kind(index)) {
    case AppsListModel::Kind::application:
        return {400, 60 + last};
    case AppsListModel::Kind::item:
        return {400, 50 + last};
    default:
        return {400, 40 + last};
    }
}

// For a row starting at 0 and 600 wide, the card's last pixel is 575 and the box starts at 532,
// leaving 16 px free on its right. The 1 is added because QRect::right is the last pixel inside.
// Painters take only the left edge and choose their own top.
QRect AppsListDelegate::tickBox(const QRect &row)
{
    const QRect card = row.adjusted(margin, 0, -margin, 0);
    return {card.right() - 16 - 28 + 1, row.top() + 1, 28, 28};
}

// A negative size is shown as zero, and a plus sign marks a measurement that is not complete.
QString AppsListDelegate::sizeText(const AppsSizeMeasurement &size) const
{
    QString shown = m_services.formatBytes(std::max<std::int64_t>(size.allocatedBytes, 0));
    if (size.state != AppsMeasurementState::complete)
        shown += QLatin1Char('+');
    return shown;
}

// A running application shows that in place of its last use. The word must stay at the end of the
// line, because paintApplication cuts it off there to colour it.
QString AppsListDelegate::details(const AppsApplication &app) const
{
    QString line;
    if (app.version && !app.version->empty())
        line = text(*app.version) + QStringLiteral(" · ");
    if (app.isRunning)
        return line + tr("Running");
    // Without a date, lastUsedKnown separates an application known to be unopened from one whose
    // use could not be told.
    if (!app.lastUsed)
        return line + (app.lastUsedKnown ? tr("Never opened") : tr("Last used: Unknown"));
    return line + tr("Used ") + text(m_services.relativeDate(*app.lastUsed));
}

void AppsListDelegate::paintIcon(QPainter &painter, const QString &name, const QRect &box, const QColor &tint) const
{
    const qreal scale = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Everything that changes the pixels is in the key, so another tint, box size or screen scale
    // gets its own image and not a wrongly coloured or blurred one.
    const QString key
        = QStringLiteral("%1 %2x%3 %4 %5").arg(name).arg(box.width()).arg(box.height()).arg(tint.rgba64()).arg(scale);
    auto found = m_icons.constFind(key);
    if (found == m_icons.cend()) {
        const QVImage image = QVImages::shared().icon(name, QStringLiteral("tabler-"));
        if (image.isEmpty() || box.isEmpty())
            return;
        // An image that is not a template is painted directly and is not put in the cache.
        if (!image.isTemplate()) {
            image.paint(painter, box, tint);
            return;
        }
        found = m_icons.insert(key, image.tinted(box.size(), tint, scale));
    }
    painter.drawImage(box.topLeft(), *found);
}

void AppsListDelegate::paintTick(QPainter &painter, const QRect &box, bool selected, bool allowed) const
{
    // The lock is for what the engine never removes: a box the user may tick stays a box
    // while the page is busy for a moment.
    const QRectF square(box.center().x() - 8.5, box.center().y() - 8.5, 18, 18);
    // The lock needs a box that is both unselected and not allowed, so a selected one still shows
    // its tick.
    QVCheckbox::paint(painter, square, QVCheckbox::look(selected, false, !selected && !allowed));
}

void AppsListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const bool last = m_model.lastInCard(index);
    const bool first = m_model.kind(index) == AppsListModel::Kind::application;
    const QRect card = cardRect(option.rect, last);
    // A card spans its application row and the rows below it.
    paintCardPart(*painter, card, first, last);
    // The content goes over the card background drawn just before, and the focus mark comes after
    // both so that neither covers it.
    if (first)
        paintApplication(*painter, option.rect, index);
    else
        paintChild(*painter, option.rect, index);
    paintRowFocus(*painter, option, QRectF(card), 12); // the row Space and Return act on
    painter->restore();
}

// Laid out from the right: tick, chevron and size take their places first, and the name and
// details get what remains. In a 600 px row from 0 the tick starts at 532 and the chevron at 508;
// a 50 px size then starts at 448, which leaves 352 px of text from 86.
void AppsListDelegate::paintApplication(QPainter &painter, const QRect &row, const QModelIndex &index) const
{
    const AppsListModel::Row &entry = m_model.application(index);
    const AppsApplication &app = entry.app;
    const QRect content = row.adjusted(margin + 16, 12, -margin - 16, -12).adjusted(0, 0, 0, 0);
    const QRect iconBox(content.left(), row.top() + 12, 36, 36);
    QVIconCache::paint(painter, QRectF(iconBox), appsApplicationIcon(QVIconCache::shared(), app));

    const QRect tick(tickBox(row).left(), row.top() + 16, 28, 28);
    const bool selected = m_apps.selectedAppIDs().contains(app.id);
    paintTick(painter, tick, selected, app.allowsRemoval());
    const QRect chevron(tick.left() - 10 - 14, row.top() + 23, 14, 14);
    paintIcon(painter, entry.open ? QStringLiteral("chevron-up") : QStringLiteral("chevron-down"), chevron,
        QVStyle::navText());

    painter.setFont(QVStyle::systemFont(13));
    const QString size = sizeText(app.size);
    // The width must be measured after the 13-point font is set, as it decides where the size
    // starts and how much room the name gets.
    const int sizeWidth = painter.fontMetrics().horizontalAdvance(size);
    // Uses 60 and not the row's height, which would push the text down in a last row with its
    // extra gap.
    const QRect sizeBox(chevron.left() - 10 - sizeWidth, row.top(), sizeWidth, 60);
    painter.setPen(QVStyle::text());
    painter.drawText(sizeBox, Qt::AlignVCenter | Qt::AlignRight, size);

    const int textLeft = iconBox.right() + 11;
    const int textWidth = sizeBox.left() - 10 - textLeft;
    painter.setFont(QVStyle::systemFont(13, QFont::Medium));
    painter.drawText(QRect(textLeft, row.top() + 12, textWidth, 18), Qt::AlignLeft | Qt::AlignVCenter,
        painter.fontMetrics().elidedText(text(entry.name), Qt::ElideMiddle, textWidth));
    painter.setFont(QVStyle::systemFont(12));
    const QString line = details(app);
    const QRect detailsBox(textLeft, row.top() + 32, textWidth, 16);
    if (app.isRunning) {
        // Splits the line to draw it in two colours: "1.2 · Running" gives the prefix "1.2 · " in
        // grey, and the rest starts where the prefix ends. The length cut is that of the
        // translated word, so details must use the same translation.
        const QString prefix = line.left(line.size() - tr("Running").size());
        painter.setPen(QVStyle::secondaryText());
        painter.drawText(detailsBox, Qt::AlignLeft | Qt::AlignVCenter, prefix);
        painter.setPen(QVStyle::success());
        painter.drawText(detailsBox.adjusted(painter.fontMetrics().horizontalAdvance(prefix), 0, 0, 0),
            Qt::AlignLeft | Qt::AlignVCenter, tr("Running"));
    } else {
        painter.setPen(QVStyle::secondaryText());
        painter.drawText(detailsBox, Qt::AlignLeft | Qt::AlignVCenter,
            painter.fontMetrics().elidedText(line, Qt::ElideRight, textWidth));
    }
}

void AppsListDelegate::paintChild(QPainter &painter, const QRect &row, const QModelIndex &index) const
{
    const AppsListModel::Child *child = m_model.child(index);
    // The indent of 24 + 62 equals the application row's 24 + 16 + 36 + 10, so related rows start
    // right under the application's name.
    const int left = row.left() + margin + 62;
    const int right = row.right() - margin - 16;
    painter.setFont(QVStyle::systemFont(12));
    if (m_model.place(index).child == 0U) { // the card's first related row
        QColor divider = Qt::white;
        divider.setAlphaF(0.06F);
        painter.setPen(QPen(divider, 1));
        painter.drawLine(row.left() + margin + 16, row.top(), row.right() - margin - 16, row.top());
    }
    // Rows that are not items have no tick or size, only one line of text from the model, so they
    // return before the item is read.
    if (child->kind != AppsListModel::Kind::item) {
        QRect box(left, row.top(), right - left, 40);
        if (child->kind == AppsListModel::Kind::loading) {
            painter.setPen(QVStyle::secondaryText());
            // Qt counts arc angles in sixteenths of a degree: this starts at the top and sweeps
            // three quarters of a circle. The text then moves 20 px right to clear the 12 px ring.
            painter.drawArc(QRect(left, row.top() + 14, 12, 12), 90 * 16, 270 * 16);
            box.adjust(20, 0, 0, 0);
        } else if (child->kind == AppsListModel::Kind::skipped) {
            // Of the rows handled here, this is the only kind that press answers, and white sets
            // it apart.
            painter.setPen(Qt::white);
        } else {
            painter.setPen(QVStyle::secondaryText());
        }
        painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, index.data().toString());
        return;
    }
    const AppsAssociatedItem &item = *child->item;
    paintIcon(painter, QStringLiteral("folder"), QRect(left - 26, row.top() + 17, 16, 16), QVStyle::secondaryText());
    // 11 px above and below centre the 28 px box in the 50 px row.
    const QRect tick(tickBox(row).left(), row.top() + 11, 28, 28);
    paintTick(painter, tick, m_apps.selectedDataIDs().contains(item.id), item.allowsRemoval);
    const QString size = sizeText(item.size);
    const int sizeWidth = painter.fontMetrics().horizontalAdvance(size);
    const QRect sizeBox(tick.left() - 10 - sizeWidth, row.top(), sizeWidth, 50);
    painter.setPen(QVStyle::secondaryText());
    painter.drawText(sizeBox, Qt::AlignVCenter | Qt::AlignRight, size);
    const int width = sizeBox.left() - 10 - left;
    painter.setPen(QVStyle::text());
    // Eliding in the middle keeps both the start of the path and the file name readable.
    painter.drawText(QRect(left, row.top() + 8, width, 16), Qt::AlignLeft | Qt::AlignVCenter,
        painter.fontMetrics().elidedText(FileTexts::path(item.url, m_apps.home()), Qt::ElideMiddle, width));
    std::string description;
    for (const std::string &reason : item.reasons)
        description += (description.empty() ? "" : " · ") + reason;
    // An item without reasons is described by the title of its kind, so the second line has
    // something to show.
    if (description.empty())
        description = std::string(title(item.kind));
    painter.setPen(QVStyle::secondaryText());
    painter.drawText(QRect(left, row.top() + 26, width, 16), Qt::AlignLeft | Qt::AlignVCenter,
        painter.fontMetrics().elidedText(text(description), Qt::ElideRight, width));
}

bool AppsListDelegate::clickRow(const QModelIndex &index, const QRect &row, const QPoint &at)
{
    // Only the horizontal position counts, so the full row height works as the tick. The area
    // begins 4 px before the box and runs to the card's edge, 528 to 575 in a 600 px row from 0.
    const bool onTick = at.x() >= tickBox(row).left() - 4 && at.x() <= row.right() - margin;
    return press(index, onTick);
}

bool AppsListDelegate::toggleRow(const QModelIndex &index)
{
    return press(index, true);
}

bool AppsListDelegate::activateRow(const QModelIndex &index)
{
    return press(index, false);
}

// Shared end of the mouse and keyboard paths; the result tells whether the row had an action. An
// application row toggles on its tick and expands elsewhere, an item row reacts only on its tick,
// and a skipped row opens the issues wherever it is pressed.
bool AppsListDelegate::press(const QModelIndex &index, bool onTick)
{
    if (!index.isValid())
        return false;
    switch (m_model.kind(index)) {
    case AppsListModel::Kind::application:
        if (onTick)
            m_apps.toggle(m_model.application(index).app);
        else
            m_apps.expand(m_model.application(index).app);
        return true;
    case AppsListModel::Kind::item:
        if (!onTick)
            return false;
        m_apps.toggleItem(*m_model.child(index)->item);
        return true;
    case AppsListModel::Kind::skipped:
        m_apps.setShowingIssues(true);
        return true;
    default:
        return false;
    }
}

bool AppsListDelegate::helpEvent(
    QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    // Only the tick column explains itself, from the same left edge as in clickRow; other
    // positions and other events go to the base class.
    if (!event || event->type() != QEvent::ToolTip || event->pos().x() < tickBox(option.rect).left() - 4)
        return QVCardDelegate::helpEvent(event, view, option, index);
    std::string reason;
    if (m_model.kind(index) == AppsListModel::Kind::application) {
        reason = AppsUninstallTexts::restrictionReason(m_model.application(index).app);
    } else if (const AppsListModel::Child *child = m_model.child(index); child && child->item) {
        for (const std::string &part : child->item->reasons)
            reason += (reason.empty() ? "" : " · ") + part;
    }
    // With nothing to explain, a tooltip still showing from another row is hidden. The event
    // counts as handled either way.
    if (reason.empty())
        QToolTip::hideText();
    else
        QToolTip::showText(event->globalPos(), text(reason), view);
    return true;
}

} // namespace quarnvel
