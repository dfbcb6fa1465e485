/*
 * Draws the rows of the result list and turns clicks and keys on them into actions. Each entry
 * point first asks the model what kind of row it has, then handles that kind; ticks are read from
 * the controller at every paint, so a changed selection needs a repaint and no new rows. The
 * heights given by sizeHint() and the offsets used for painting are two halves of one layout and
 * must be changed together. Measured and shortened texts are cached per row and text width, and
 * dropped when the model resets.
 */
#include "aitools/ui/AIToolItemsDelegate.h"

#include "aitools/controller/AIToolController.h"
#include "aitools/ui/AIToolItemsModel.h"
#include "foundation/FriendlyMessage.h"
#include "foundation/qt/FileTexts.h"
#include "ui/QVCardList.h"
#include "ui/QVCheckbox.h"
#include "ui/QVStyle.h"

#include <QAbstractItemView>
#include <QFontDatabase>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

namespace quarnvel {

namespace {

// The tick box is 20 wide, which leaves a gap of 10 before the text.
constexpr int textLeft = 30; // after the tick box
constexpr int lineHeight = 17;
constexpr int captionHeight = 15;

QString text(const std::string &value)
{
    return QString::fromStdString(value);
}

QFont captionFont()
{
    return QVStyle::systemFont(11);
}

QFont digitsFont()
{
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    digits.setPixelSize(12);
    return digits;
}

} // namespace

// The controller, the model and the services are kept by reference, so all three have to outlive
// the delegate.
AIToolItemsDelegate::AIToolItemsDelegate(
    AIToolController &ai, AIToolItemsModel &model, const AIToolPageServices &services, QObject *parent)
    : QVCardDelegate(parent)
    , m_ai(ai)
    , m_model(model)
    , m_services(services)
    , m_folder(QStringLiteral("folder"), QVStyle::text())
{
    // After a reset the same row number can stand for another item, so texts kept from before
    // would show up on the wrong row.
    connect(&model, &QAbstractItemModel::modelReset, this, [this] { m_texts.clear(); });
}

// Gives heights that match the painting code. An item takes 12 + 17 + 4 + 15 = 48, and 4 + 15
// more, 67 in all, when it has a held reason. In both cases paintItem() leaves 11 free below the
// last line: without a reason the path ends 37 below the top of the row, with one the reason ends
// at 56.
QSize AIToolItemsDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    switch (m_model.row(index).kind) {
    case AIToolItemsModel::Kind::heading:
        // A band after another one keeps the gap of 20 between sections.
        return {400, index.row() == 0 ? 28 : 44};
    case AIToolItemsModel::Kind::item: {
        const AIToolItem *item = m_model.item(index);
        return {400, 12 + lineHeight + 4 + captionHeight + (item && item->heldReason ? 4 + captionHeight : 0)};
    }
    case AIToolItemsModel::Kind::skipped:
        return {400, 40};
    case AIToolItemsModel::Kind::issue:
        // 8 + 15 + 4 + 17 = 44: paintIssue() starts 4 below the top and ends 40 below it, so the 8
        // is split evenly above and below.
        return {400, 8 + captionHeight + 4 + lineHeight};
    }
    return {400, 30};
}

QRect AIToolItemsDelegate::tickBox(const QRect &row)
{
    return {row.left(), row.top(), 20, 22};
}

QRect AIToolItemsDelegate::revealBox(const QRect &row)
{
    // QRect::right() is the last column inside the rectangle, hence the + 1. For a row from 0 with
    // a width of 400, right() is 399 and the box covers columns 376 to 399, flush with the row's
    // edge.
    return {row.right() - 24 + 1, row.top(), 24, 22};
}

QString AIToolItemsDelegate::sizeText(std::int64_t bytes) const
{
    return m_services.formatBytes(std::max<std::int64_t>(bytes, 0));
}

// The painter's state is saved first and restored last, so fonts and pens set for one row do not
// leak into the next. The focus mark is drawn after the content and therefore lies on top of it.
void AIToolItemsDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect row = option.rect;
    switch (m_model.row(index).kind) {
    case AIToolItemsModel::Kind::heading:
        painter->setFont(QVStyle::systemFont(13, QFont::Medium));
        painter->setPen(QVStyle::text());
        // Aligned to the bottom, so the extra height of a later heading becomes space above it,
        // not below.
        painter->drawText(row.adjusted(0, 0, 0, -8), Qt::AlignLeft | Qt::AlignBottom, index.data().toString());
        break;
    case AIToolItemsModel::Kind::item:
        paintItem(*painter, row, index.row(), *m_model.item(index));
        break;
    case AIToolItemsModel::Kind::skipped: {
        painter->setFont(QVStyle::systemFont(12));
        painter->setPen(QVStyle::text());
        const QString arrow = m_model.skippedOpen() ? QStringLiteral("\u25BE ") : QStringLiteral("\u25B8 ");
        painter->drawText(row.adjusted(0, 12, 0, 0), Qt::AlignLeft | Qt::AlignTop, arrow + index.data().toString());
        break;
    }
    case AIToolItemsModel::Kind::issue:
        paintIssue(*painter, row, index);
        break;
    }
    paintRowFocus(*painter, option, QRectF(row), 6);
    painter->restore();
}

// Lays the row out from both ends: tick box on the left, folder on the right, texts in between. In
// a row from 0 with a width of 400, the folder box starts at 376, the text ends at 364 and begins
// at 30, which leaves 334 for the texts.
void AIToolItemsDelegate::paintItem(QPainter &painter, const QRect &row, int at, const AIToolItem &item) const
{
    const QRect tick = tickBox(row);
    const bool on = m_ai.selectedIDs().contains(item.id);
    QVCheckbox::paint(
        painter, QRectF(tick.left() + 1, tick.top() + 1, 18, 18), QVCheckbox::look(on, false, !m_model.choosable(item)));

    const QRect reveal = revealBox(row);
    m_folder.paint(painter, QRect(reveal.center().x() - 8, reveal.top() + 2, 16, 16));

    const int right = reveal.left() - 12;
    const QRect first(row.left() + textLeft, row.top() + 1, right - row.left() - textLeft, lineHeight);
    // The width given here is also that of the path and reason lines, so one cached entry serves
    // all three lines.
    const ItemTexts &texts = itemTexts(at, item, first.width());
    painter.setFont(digitsFont());
    painter.setPen(QVStyle::text());
    painter.drawText(first, Qt::AlignRight | Qt::AlignVCenter, texts.size);

    painter.setFont(QVStyle::systemFont(12));
    // Uses the same deduction, size width plus 12, as the shortening in itemTexts(). If the two
    // differed, the title would be cut too early or run into the size.
    painter.drawText(first.adjusted(0, 0, -texts.sizeWidth - 12, 0), Qt::AlignLeft | Qt::AlignVCenter, texts.title);

    painter.setFont(captionFont());
    painter.setPen(QVStyle::secondaryText());
    QRect line(first.left(), first.bottom() + 1 + 4, right - first.left(), captionHeight);
    painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, texts.path);
    if (item.heldReason) {
        line.translate(0, captionHeight + 4);
        painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, texts.held);
    }
}

// Returns the texts for a row at a given width and measures them in the lambda handed to the
// cache. The size comes first because the title gets what the size leaves: with a width of 334 and
// a size 50 wide, tool and title share 334 - 50 - 12 = 272. The fonts measured here must be the
// ones paintItem() draws with.
const AIToolItemsDelegate::ItemTexts &AIToolItemsDelegate::itemTexts(int row, const AIToolItem &item, int width) const
{
    return m_texts.at(row, width, [&] {
        ItemTexts texts;
        texts.size = sizeText(item.bytes);
        texts.sizeWidth = QFontMetrics(digitsFont()).horizontalAdvance(texts.size);
        // The tool's name stays whole; a long item name is cut in its middle.
        const QString tool = QStringLiteral("%1 · ").arg(
            QString::fromUtf8(item.toolName().data(), qsizetype(item.toolName().size())));
        const QFontMetrics titleMetrics(QVStyle::systemFont(12));
        texts.title = tool
            + titleMetrics.elidedText(text(item.title), Qt::ElideMiddle,
                std::max(0, width - texts.sizeWidth - 12 - titleMetrics.horizontalAdvance(tool)));
        const QFontMetrics caption(captionFont());
        texts.path = caption.elidedText(FileTexts::path(item.url, m_services.home), Qt::ElideMiddle, width);
        // Cut at the end, so the start of the reason stays readable; paths are cut in the middle
        // to keep both ends.
        texts.held = item.heldReason
            ? caption.elidedText(text(*item.heldReason), Qt::ElideRight, width)
            : QString();
        return texts;
    });
}

void AIToolItemsDelegate::paintIssue(QPainter &painter, const QRect &row, const QModelIndex &index) const
{
    const ScanIssue &issue = *m_model.issue(index);
    const QFont caption = captionFont();
    painter.setFont(caption);
    painter.setPen(QVStyle::text());
    const QRect path(row.left() + 16, row.top() + 4, row.width() - 16, captionHeight);
    painter.drawText(path, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(caption).elidedText(text(issue.path), Qt::ElideMiddle, path.width()));
    const QFont body = QVStyle::systemFont(12);
    painter.setFont(body);
    painter.setPen(QVStyle::secondaryText());
    // Moves down by 15 + 4 and grows by 17 - 15 = 2, since the message is set in the larger font.
    const QRect message = path.translated(0, captionHeight + 4).adjusted(0, 0, 0, lineHeight - captionHeight);
    painter.drawText(message, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(body).elidedText(text(FriendlyMessage::text(issue.message, FriendlyMessage::Context::item)),
            Qt::ElideRight, message.width()));
}

// Asks the model at the moment of the click, because an item that could be chosen when it was
// painted may be locked by now. Returns false when nothing was changed.
bool AIToolItemsDelegate::toggle(const AIToolItem &item)
{
    if (!m_model.choosable(item))
        return false;
    m_ai.toggle(item);
    return true;
}

// item() gives null for an invalid index, so the first test needs no check of its own; the later
// one does, because row() throws for row -1. Revealing does not depend on choosable(), so held
// items can be revealed too.
bool AIToolItemsDelegate::activateRow(const QModelIndex &index)
{
    if (const AIToolItem *item = m_model.item(index)) {
        m_services.reveal(item->url);
        return true;
    }
    if (!index.isValid() || m_model.row(index).kind != AIToolItemsModel::Kind::skipped)
        return false;
    m_model.toggleSkipped();
    return true;
}

bool AIToolItemsDelegate::toggleRow(const QModelIndex &index)
{
    if (m_model.row(index).kind == AIToolItemsModel::Kind::skipped) {
        m_model.toggleSkipped();
        return true;
    }
    // Copied: the toggle may rebuild the list the item lives in.
    const AIToolItem *item = m_model.item(index);
    return item && toggle(AIToolItem(*item));
}

// On an item row just the two boxes react; a click elsewhere, or on the tick box of an item that
// may not be chosen, returns false. The skipped line reacts over its whole area.
bool AIToolItemsDelegate::clickRow(const QModelIndex &index, const QRect &row, const QPoint &at)
{
    switch (m_model.row(index).kind) {
    case AIToolItemsModel::Kind::item: {
        // Copied: the toggle may rebuild the list the item lives in.
        const AIToolItem item = *m_model.item(index);
        if (revealBox(row).contains(at)) {
            m_services.reveal(item.url);
            return true;
        }
        return tickBox(row).contains(at) && toggle(item);
    }
    case AIToolItemsModel::Kind::skipped:
        activateRow(index);
        return true;
    default:
        return false;
    }
}

// Shows what the row has to shorten or reword: the issue's message as reported, where the row
// shows the friendlier text, or the item's path in full length. Over the folder the tip names the
// action instead. Rows without a tip of their own go to the base class.
bool AIToolItemsDelegate::helpEvent(
    QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    QString tip;
    if (const ScanIssue *issue = m_model.issue(index))
        tip = text(issue->message);
    else if (const AIToolItem *item = m_model.item(index); item && revealBox(option.rect).contains(event->pos()))
        tip = tr("Reveal %1 in the file manager").arg(text(item->title));
    else if (item)
        tip = FileTexts::path(item->url, m_services.home);
    if (tip.isEmpty())
        return QVCardDelegate::helpEvent(event, view, option, index);
    QToolTip::showText(event->globalPos(), tip, view);
    return true;
}

} // namespace quarnvel
