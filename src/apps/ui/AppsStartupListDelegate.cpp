/*
 * Draws the Startup list and turns clicks and keys on it into requests to the controller. The row
 * behind an index is looked up in the model on each call, and a card's elided texts are cached
 * until the model resets. switchRect() is the one source of the switch's place, for painting,
 * clicks and tooltips alike. Clicks and keys meet in toggleRow(), which changes nothing on screen
 * itself.
 */
#include "apps/ui/AppsStartupListDelegate.h"

#include "apps/controller/AppsStartupController.h"
#include "apps/ui/AppsStartupListModel.h"
#include "apps/ui/AppsStartupTexts.h"
#include "foundation/qt/ShownText.h"
#include "ui/QVCardList.h"
#include "ui/QVIconCache.h"
#include "ui/QVStyle.h"
#include "ui/QVSwitch.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace quarnvel {

namespace {

constexpr int margin = 24; // between the list's edge and its cards
constexpr int padding = 16; // inside a card
constexpr int gap = 8; // below each card
constexpr int cardHeight = 56;
constexpr int headingHeight = 40;

} // namespace

AppsStartupListDelegate::AppsStartupListDelegate(
    AppsStartupController &startup, const AppsStartupListModel &model, QObject *parent)
    : QVCardDelegate(parent)
    , m_startup(startup)
    , m_model(model)
    , m_settingsIcon(QStringLiteral("settings"), QVStyle::secondaryText())
{
    // The texts are cached by row number, and after a reset the same number can belong to another
    // item.
    connect(&model, &QAbstractItemModel::modelReset, this, [this] { m_texts.clear(); });
}

// An item row is 56 + 8 = 64 high, its gap included; a heading, or an index without a row, gets
// 40.
QSize AppsStartupListDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    const AppsStartupListModel::Row *row = m_model.row(index);
    return {400, row && row->item ? cardHeight + gap : headingHeight};
}

// QRect::right() is the last pixel inside, hence the + 1: in a row from 0 that is 600 wide, the
// track ends at 560, 16 inside a card that ends at 576. The switch is centred in the card's
// height, not the row's, so the gap below does not push it down.
QRect AppsStartupListDelegate::switchRect(const QRect &row)
{
    const QSize size = QVSwitch::trackSize;
    return {row.right() - margin - padding - size.width() + 1, row.top() + (cardHeight - size.height()) / 2,
        size.width(), size.height()};
}

void AppsStartupListDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const AppsStartupListModel::Row *row = m_model.row(index);
    if (!row)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (row->item) {
        paintItem(*painter, option, index);
    } else {
        const QRect line = option.rect.adjusted(margin + padding, 0, -margin - padding, 0);
        painter->setPen(QVStyle::secondaryText());
        painter->setFont(QVStyle::systemFont(12, QFont::DemiBold));
        const QString heading = shownText(AppsStartupTexts::groupHeading(row->group));
        painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter, heading);
        // Measured while the DemiBold font is still set; a heading 80 wide puts the count 88 from
        // the line's start.
        const int headingWidth = painter->fontMetrics().horizontalAdvance(heading);
        painter->setFont(QVStyle::systemFont(12));
        painter->drawText(
            line.adjusted(headingWidth + 8, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, QString::number(row->count));
    }
    painter->restore();
}

// Precondition: the index is an item's row, as paint() has checked; the pointers are followed here
// without a test.
void AppsStartupListDelegate::paintItem(
    QPainter &painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const AppsStartupItem &item = *m_model.row(index)->item;
    const QRect &row = option.rect;
    const QRect card = row.adjusted(margin, 0, -margin, -gap);
    paintCard(painter, card);
    paintRowFocus(painter, option, QRectF(card), 16); // the row Space and Enter act on

    const QRect iconBox(card.left() + padding, card.top() + 12, 32, 32);
    // Without an app, the settings icon is drawn 5 in from each side, so 22 wide in the 32 box.
    if (item.associatedAppURL)
        QVIconCache::shared().paint(painter, QRectF(iconBox), *item.associatedAppURL);
    else
        m_settingsIcon.paint(painter, iconBox.adjusted(5, 5, -5, -5));

    const QRect toggle = switchRect(row);
    QVSwitch::paint(painter, QRectF(toggle), item.status == AppsStartupStatus::enabled, !m_startup.isBusy());

    // In a row starting at 0 the icon covers 40 to 71, so the text starts at 71 + 1 + 16 = 88 and
    // ends 16 before the switch.
    const int textLeft = iconBox.right() + 1 + padding;
    const int width = toggle.left() - padding - textLeft;
    const QFont nameFont = QVStyle::systemFont(12, QFont::Medium);
    const QFont detailFont = QVStyle::systemFont(12);
    const ItemTexts &texts = m_texts.at(index.row(), width, [&] {
        return ItemTexts {QFontMetrics(nameFont).elidedText(shownText(item.displayName), Qt::ElideRight, width),
            QFontMetrics(detailFont).elidedText(shownText(item.detail()), Qt::ElideRight, width)};
    });
    painter.setPen(QVStyle::text());
    painter.setFont(nameFont);
    painter.drawText(QRect(textLeft, card.top() + 10, width, 16), Qt::AlignLeft | Qt::AlignVCenter, texts.name);
    painter.setPen(QVStyle::secondaryText());
    painter.setFont(detailFont);
    painter.drawText(QRect(textLeft, card.top() + 31, width, 16), Qt::AlignLeft | Qt::AlignVCenter, texts.detail);
}

// The target reaches 4 beyond the switch on each side; a click elsewhere returns false without
// trying the toggle.
bool AppsStartupListDelegate::clickRow(const QModelIndex &index, const QRect &row, const QPoint &at)
{
    return switchRect(row).adjusted(-4, -4, 4, 4).contains(at) && toggleRow(index);
}

bool AppsStartupListDelegate::activateRow(const QModelIndex &index)
{
    return toggleRow(index);
}

// A status other than enabled, whichever it is, leads to a request to enable; an enabled item
// leads to a request to disable.
bool AppsStartupListDelegate::toggleRow(const QModelIndex &index)
{
    const AppsStartupListModel::Row *row = m_model.row(index);
    if (!row || !row->item)
        return false;
    // While the controller is busy the input counts as handled, but no request is sent.
    if (m_startup.isBusy())
        return true;
    // The switch never moves by itself: it shows the status the next scan reads.
    if (row->item->canToggle)
        m_startup.request(*row->item, AppsStartupAction::setEnabled(row->item->status != AppsStartupStatus::enabled));
    else
        m_startup.openSettings();
    return true;
}

// The status shows over the drawn switch itself, without the extra 4 of clickRow(); other events
// go to the base class.
bool AppsStartupListDelegate::helpEvent(
    QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    const AppsStartupListModel::Row *row = m_model.row(index);
    if (!event || event->type() != QEvent::ToolTip || !row || !row->item
        || !switchRect(option.rect).contains(event->pos()))
        return QVCardDelegate::helpEvent(event, view, option, index);
    QToolTip::showText(event->globalPos(), shownText(AppsStartupTexts::statusLabel(row->item->status)), view);
    return true;
}

} // namespace quarnvel
