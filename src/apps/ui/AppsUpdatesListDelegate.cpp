/*
 * Draws the rows of the updates list and turns clicks and key activation on them into requests to
 * the controller. The model supplies a row by index, and targetRect decides which of its targets
 * (Update all, Ignore, the action button) exist and where. Painting, hit testing and keyboard
 * activation all ask targetRect, so what is drawn is what can be clicked. clickRow and activateRow
 * both end in trigger, which checks once more that the target is enabled before it calls the
 * controller. Row heights come from sizeHint and must agree with what the paint methods draw,
 * above all for the status text under an entry.
 */
#include "apps/ui/AppsUpdatesListDelegate.h"

#include "apps/controller/AppsUpdatesController.h"
#include "apps/ui/AppsActionStyle.h"
#include "apps/ui/AppsApplicationIcon.h"
#include "apps/ui/AppsUpdateTexts.h"
#include "foundation/qt/ShownText.h"
#include "ui/QVCardList.h"
#include "ui/QVIconCache.h"
#include "ui/QVStyle.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace quarnvel {

namespace {

using Row = AppsUpdatesListModel::Row;
using Kind = AppsUpdatesListModel::Kind;
using Group = AppsUpdatesListModel::Group;
using Target = AppsUpdatesListDelegate::Target;

constexpr int margin = 24; // between the list's edge and its cards
constexpr int padding = 16; // inside a card, left and right
constexpr int gap = 8; // below each card
// Holds the name line from 12 to 28 and the versions line from 33 to 49, both measured from the
// card's top.
constexpr int cardHeight = 62;
constexpr int statusHeight = 33; // 5 px above two lines of 11 px text
constexpr int headingHeight = 34;
constexpr int messageHeight = 80;

QColor muted()
{
    QColor colour = Qt::white;
    colour.setAlphaF(0.42F);
    return colour;
}

// Draws value at x on the baseline box and returns where the next part starts.
int drawPart(QPainter &painter, int x, const QRect &line, const QString &value, const QColor &colour)
{
    // A part that would start at or past the right edge is skipped and x comes back unchanged, so
    // the parts after it are skipped as well.
    if (x >= line.right())
        return x;
    painter.setPen(colour);
    const QString shown = painter.fontMetrics().elidedText(value, Qt::ElideRight, line.right() - x);
    painter.drawText(QRect(x, line.top(), line.right() - x, line.height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
    // The advance is measured on the elided text, plus a gap of 7: a part 40 wide drawn at 100
    // lets the next one start at 147.
    return x + painter.fontMetrics().horizontalAdvance(shown) + 7;
}

} // namespace

AppsUpdatesListDelegate::AppsUpdatesListDelegate(AppsUpdatesController &updates, const AppsUpdatesListModel &model,
    ByteFormatter formatBytes, QVIconCache &icons, QObject *parent)
    : QVCardDelegate(parent)
    , m_updates(updates)
    , m_model(model)
    , m_formatBytes(std::move(formatBytes))
    , m_icons(icons)
    , m_packageIcon(QStringLiteral("package"), QVStyle::text())
{
}

// Checking and installing lock the list alike: entry buttons and Update all are dimmed and do
// nothing until both are over.
bool AppsUpdatesListDelegate::busy() const
{
    return m_updates.checking() || m_updates.installing();
}

QSize AppsUpdatesListDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    const Row *row = m_model.row(index);
    if (!row)
        return {};
    switch (row->kind) {
    case Kind::heading:
        return {400, headingHeight};
    case Kind::message:
        return {400, messageHeight};
    case Kind::package:
        return {400, cardHeight + gap};
    case Kind::entry:
        break;
    }
    // The height depends on the receipts, so it can change while the row stays the same: 62 + 8 =
    // 70 without a status line, 62 + 33 + 8 = 103 with one. The view has to ask again after a
    // receipt arrives.
    const bool status = AppsUpdateTexts::statusLine(*row->entry, m_updates.receipts()).has_value();
    return {400, cardHeight + (status ? statusHeight : 0) + gap};
}

// Ignore, and the action of a row that isn't a package, read row.entry, so they may be asked for
// entry rows only. targetRect keeps to this by ruling out the other kinds before it measures a
// title.
QString AppsUpdatesListDelegate::targetTitle(const Row &row, Target target) const
{
    switch (target) {
    case Target::updateAll:
        return tr("Update all");
    case Target::ignore:
        return m_updates.ignored().contains(AppsUpdatesController::ignoreKey(*row.entry)) ? tr("Stop ignoring")
                                                                                          : tr("Ignore");
    case Target::action:
        return row.kind == Kind::package ? tr("Update") : shownText(row.entry->primaryActionTitle());
    case Target::none:
        break;
    }
    return {};
}

bool AppsUpdatesListDelegate::targetEnabled(const Row &row, Target) const
{
    // Package rows stay enabled: the controller refuses a request while it works.
    return row.kind == Kind::package || !busy();
}

// An empty rectangle means that the row doesn't have this target. Widths are measured from the
// current title, so a change from "Ignore" to "Stop ignoring" moves the left edge of the clickable
// area too.
QRect AppsUpdatesListDelegate::targetRect(const QRect &rowRect, const Row &row, Target target) const
{
    const QRect card = rowRect.adjusted(margin, 0, -margin, -gap);
    // QRect::right() is the last pixel inside, hence the + 1 further down. For a row 800 wide
    // starting at 0 the card ends at 775 and right is 759; a button 80 wide then starts at 680 and
    // covers 680 to 759.
    const int right = card.right() - padding;
    if (row.kind == Kind::heading) {
        if (target != Target::updateAll || row.group != Group::inApp)
            return {};
        const int width = QFontMetrics(QVStyle::systemFont(12)).horizontalAdvance(targetTitle(row, target));
        return {right - width + 1, rowRect.top() + 12, width, headingHeight - 18};
    }
    // Of the entries, only those with an available update carry buttons, so Ignore isn't offered
    // on the others.
    const bool buttons = row.kind == Kind::package
        || (row.kind == Kind::entry && row.entry->status == AppsUpdateCheckStatus::available);
    if (!buttons || target == Target::updateAll || target == Target::none
        || (row.kind == Kind::package && target == Target::ignore))
        return {};
    // Centred in cardHeight, not in the card's real height, so the buttons stay level with the
    // name and versions when a status line makes the card taller.
    const int top = card.top() + (cardHeight - AppsActionStyle::height) / 2;
    const bool hasAction = offersAction(row);
    const int actionWidth = hasAction ? AppsActionStyle::width(targetTitle(row, Target::action)) : 0;
    const QRect action(right - actionWidth + 1, top, actionWidth, AppsActionStyle::height);
    if (target == Target::action)
        return hasAction ? action : QRect();
    // This edge is exclusive. With the action starting at 680 it is 664, so a title 40 wide covers
    // 624 to 663 and leaves 16 pixels free; without an action the title moves to the card's inner
    // edge.
    const int ignoreRight = hasAction ? action.left() - padding : right + 1;
    const int ignoreWidth = QFontMetrics(QVStyle::systemFont(12)).horizontalAdvance(targetTitle(row, target));
    return {ignoreRight - ignoreWidth, top, ignoreWidth, AppsActionStyle::height};
}

bool AppsUpdatesListDelegate::offersAction(const Row &row) const
{
    if (row.kind != Kind::entry)
        return row.kind == Kind::package;
    // An entry that can't be updated here still gets a button when its hand-off address passes the
    // checks of offeredHandoff, including the opener's. An entry with neither keeps just Ignore.
    return row.entry->canUpdateInApp() || AppsUpdateTexts::offeredHandoff(*row.entry, m_updates.opener());
}

std::vector<Target> AppsUpdatesListDelegate::targets(const Row &row) const
{
    // Any row rectangle will do: a target exists wherever it has a place.
    const QRect somewhere(0, 0, 800, 200);
    std::vector<Target> found;
    // The order is relied on: activateRow takes the last target found, so Ignore has to come
    // before the action.
    for (const Target target : {Target::ignore, Target::updateAll, Target::action})
        if (!targetRect(somewhere, row, target).isEmpty())
            found.push_back(target);
    return found;
}

QString AppsUpdatesListDelegate::targetsText(const Row &row) const
{
    QStringList titles;
    for (const Target target : targets(row))
        titles << targetTitle(row, target);
    return titles.join(QStringLiteral(", "));
}

void AppsUpdatesListDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const Row *row = m_model.row(index);
    if (!row)
        return;
    // The row painters change pen, font and opacity, and paintHeading leaves its opacity lowered
    // while busy, so the state is restored before the next row is drawn.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The validity test is needed because an empty persistent index would compare equal to an
    // invalid index.
    const bool pressed = m_pressed.isValid() && m_pressed == index;
    switch (row->kind) {
    case Kind::heading:
        paintHeading(*painter, option.rect, *row);
        break;
    case Kind::entry:
        paintEntry(*painter, option.rect, *row, pressed);
        break;
    case Kind::package:
        paintPackage(*painter, option.rect, *row, pressed);
        break;
    case Kind::message:
        painter->setPen(QVStyle::secondaryText());
        painter->setFont(QVStyle::systemFont(12));
        painter->drawText(option.rect.adjusted(32, 32, -32, -32), Qt::AlignCenter, m_model.message());
        break;
    }
    // The row Return and the context menu act on: a card, or a heading's line.
    if (row->kind == Kind::heading)
        paintRowFocus(*painter, option, QRectF(option.rect.adjusted(margin, 6, -margin, 0)), 8);
    else if (row->kind != Kind::message)
        paintRowFocus(*painter, option, QRectF(option.rect.adjusted(margin, 0, -margin, -gap)), 16);
    painter->restore();
}

void AppsUpdatesListDelegate::paintHeading(QPainter &painter, const QRect &rect, const Row &row) const
{
    const QRect line = rect.adjusted(margin + padding, 12, -margin - padding, -6);
    painter.setPen(QVStyle::secondaryText());
    painter.setFont(QVStyle::systemFont(12, QFont::DemiBold));
    const QString heading = AppsUpdatesListModel::heading(row.group);
    painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, heading);
    // Measured before the font changes, since the count has to start after the heading as drawn in
    // its heavier weight.
    const int headingWidth = painter.fontMetrics().horizontalAdvance(heading);
    QFont digits = QVStyle::systemFont(12);
    digits.setStyleHint(QFont::Monospace, QFont::PreferDefault);
    painter.setFont(digits);
    painter.drawText(
        line.adjusted(headingWidth + 8, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, QString::number(row.count));
    const QRect updateAll = targetRect(rect, row, Target::updateAll);
    if (updateAll.isEmpty())
        return;
    painter.setOpacity(targetEnabled(row, Target::updateAll) ? 1.0 : 0.4);
    painter.setPen(Qt::white);
    painter.setFont(QVStyle::systemFont(12));
    painter.drawText(updateAll, Qt::AlignRight | Qt::AlignVCenter, targetTitle(row, Target::updateAll));
}

void AppsUpdatesListDelegate::paintEntry(QPainter &painter, const QRect &rect, const Row &row, bool pressed) const
{
    const AppsUpdateEntry &entry = *row.entry;
    const QRect card = rect.adjusted(margin, 0, -margin, -gap);
    paintCard(painter, card);
    const QString name = shownText(AppsUpdateTexts::name(entry.application, m_updates.duplicatedBundleIDs()));
    // 15 above, 32 of icon and 15 below make up the 62 of cardHeight.
    const QRect icon(card.left() + padding, card.top() + 15, 32, 32);
    QVIconCache::paint(painter, QRectF(icon), appsApplicationIcon(m_icons, entry.application));

    const bool enabled = !busy();
    const QRect ignore = targetRect(rect, row, Target::ignore);
    const QRect action = targetRect(rect, row, Target::action);
    // The action is drawn inside this branch because both targets depend on the same available
    // status: where Ignore has no place, the action has none either.
    if (!ignore.isEmpty()) {
        painter.setOpacity(enabled ? 1.0 : 0.4);
        painter.setPen(muted());
        painter.setFont(QVStyle::systemFont(12));
        painter.drawText(ignore, Qt::AlignCenter, targetTitle(row, Target::ignore));
        if (!action.isEmpty())
            AppsActionStyle::paint(painter, action, targetTitle(row, Target::action), pressed && enabled);
        // The opacity is set back at once, so that the name and versions drawn next aren't dimmed
        // with the buttons.
        painter.setOpacity(1.0);
    }

    const int left = icon.right() + 1 + padding;
    // Ignore lies to the left of the action, so stopping before it keeps the text clear of both.
    const int right = ignore.isEmpty() ? card.right() - padding : ignore.left() - padding;
    const QRect nameLine(left, card.top() + 12, right - left, 16);
    painter.setFont(QVStyle::systemFont(12, QFont::Medium));
    int x = drawPart(painter, left, nameLine, name, QVStyle::text());
    // The chip starts where drawPart left off, and is dropped when the name has used up the line.
    if (const auto label = AppsUpdateTexts::sourceLabel(entry.channel); label && x < right) {
        painter.setFont(QVStyle::systemFont(11, QFont::Medium));
        const QString labelText = shownText(*label);
        const QRect chip(x, nameLine.top() - 1, painter.fontMetrics().horizontalAdvance(labelText) + 10, 18);
        QColor fill = Qt::white;
        fill.setAlphaF(0.05F);
        QPainterPath path;
        path.addRoundedRect(QRectF(chip), 3, 3);
        painter.fillPath(path, fill);
        painter.setPen(QVStyle::secondaryText());
        painter.drawText(chip, Qt::AlignCenter, labelText);
    }

    const QRect versions(left, card.top() + 33, right - left, 16);
    painter.setFont(QVStyle::systemFont(12));
    x = drawPart(painter, left, versions, shownText(AppsUpdateTexts::installedText(entry)), QVStyle::secondaryText());
    // The rest of the line depends on the status: an available update shows the new version, and
    // any other row shows the size on disk and whether the application is running.
    if (entry.status == AppsUpdateCheckStatus::available) {
        x = drawPart(painter, x, versions, QStringLiteral("→"), Qt::white);
        drawPart(painter, x, versions, shownText(AppsUpdateTexts::availableText(entry)), Qt::white);
    } else {
        // A negative size is shown as zero.
        const std::int64_t bytes = std::max<std::int64_t>(0, entry.application.size.allocatedBytes);
        x = drawPart(painter, x, versions, QStringLiteral("· ") + (m_formatBytes ? m_formatBytes(bytes) : QString()),
            QVStyle::secondaryText());
        if (entry.application.isRunning)
            drawPart(painter, x, versions, tr("· Running"), QVStyle::success());
    }

    // sizeHint asks the same question with the same receipts to reserve the extra height. If the
    // two differed, the text would run out of the card or leave a blank strip.
    if (const auto status = AppsUpdateTexts::statusLine(entry, m_updates.receipts())) {
        painter.setFont(QVStyle::systemFont(11));
        painter.setPen(QVStyle::secondaryText());
        const QRect lines(left, card.top() + 54, right - left, 2 * painter.fontMetrics().lineSpacing());
        painter.drawText(lines, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, shownText(*status));
    }
}

void AppsUpdatesListDelegate::paintPackage(QPainter &painter, const QRect &rect, const Row &row, bool pressed) const
{
    const AppsFormulaUpdate &formula = *row.formula;
    const QRect card = rect.adjusted(margin, 0, -margin, -gap);
    paintCard(painter, card);
    // The 24 px icon is inset by 4 to sit in the middle of the 32 px column entries use, and 19
    // centres it in the 62 px card.
    m_packageIcon.paint(painter, QRect(card.left() + padding + 4, card.top() + 19, 24, 24));
    const QRect action = targetRect(rect, row, Target::action);
    // No dimming here, unlike in paintEntry, because package rows stay enabled while the
    // controller works.
    AppsActionStyle::paint(painter, action, targetTitle(row, Target::action), pressed);
    // The same text column as in paintEntry: padding, 32 for the icon, padding.
    const int left = card.left() + padding + 32 + padding;
    const int right = action.left() - padding;
    painter.setFont(QVStyle::systemFont(12, QFont::Medium));
    drawPart(painter, left, QRect(left, card.top() + 12, right - left, 16), shownText(formula.token), QVStyle::text());
    painter.setFont(QVStyle::systemFont(12));
    drawPart(painter, left, QRect(left, card.top() + 33, right - left, 16),
        shownText(formula.installedVersion + " → " + formula.availableVersion), QVStyle::secondaryText());
}

AppsUpdatesListDelegate::Target AppsUpdatesListDelegate::targetAt(
    const QRect &rowRect, const Row &row, const QPoint &at) const
{
    // The rectangles of one row don't overlap and an absent target's empty rectangle contains no
    // point, so at most one target matches and the order of the loop doesn't matter.
    Target hit = Target::none;
    for (const Target target : {Target::updateAll, Target::ignore, Target::action})
        if (targetRect(rowRect, row, target).contains(at))
            hit = target;
    return hit;
}

bool AppsUpdatesListDelegate::editorEvent(
    QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    const Row *row = m_model.row(index);
    if (event->type() == QEvent::MouseButtonPress) {
        // The action button shows pressed while it is held.
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton || !row)
            return false;
        const Target hit = targetAt(option.rect, *row, mouse->position().toPoint());
        // A persistent index follows its row if the model moves it during the press. Pressing
        // anywhere but on the action button clears the earlier mark.
        m_pressed = hit == Target::action ? QPersistentModelIndex(index) : QPersistentModelIndex();
        return hit != Target::none;
    }
    // The mark is cleared before the release is passed on, so the button no longer counts as
    // pressed whatever the click then does.
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton
        && row)
        m_pressed = QPersistentModelIndex();
    return QVCardDelegate::editorEvent(event, model, option, index);
}

bool AppsUpdatesListDelegate::clickRow(const QModelIndex &index, const QRect &rowRect, const QPoint &at)
{
    const Row *row = m_model.row(index);
    const Target hit = row ? targetAt(rowRect, *row, at) : Target::none;
    // A hit on a disabled target still returns true: the click belongs to that target, even though
    // trigger then does nothing.
    if (hit == Target::none)
        return false;
    trigger(*row, hit);
    return true;
}

bool AppsUpdatesListDelegate::activateRow(const QModelIndex &index)
{
    const Row *row = m_model.row(index);
    if (!row)
        return false;
    const auto found = targets(*row);
    // The last target is the row's main one. An available entry with a button gives Ignore and the
    // action, and the action is taken; when Ignore is the only one, nothing happens, so a key
    // press can't hide an entry by accident.
    if (found.empty() || found.back() == Target::ignore)
        return false;
    trigger(*row, found.back());
    return true;
}

void AppsUpdatesListDelegate::trigger(const Row &row, Target target)
{
    // Neither clickRow nor activateRow looks at the enabled state, so this is the check that stops
    // them while the controller is busy.
    if (!targetEnabled(row, target))
        return;
    // Each call announces a change that rebuilds the rows: work on copies.
    switch (target) {
    case Target::updateAll:
        // The first list holds entries and the second Homebrew packages. Update all passes the
        // model's in-app entries and no packages.
        m_updates.request(m_model.inAppEntries(), {});
        return;
    case Target::ignore: {
        // The copy keeps the entry alive through setIgnored, even if the row it came from is
        // replaced meanwhile.
        const AppsUpdateEntry entry = *row.entry;
        m_updates.setIgnored(entry, !m_updates.ignored().contains(AppsUpdatesController::ignoreKey(entry)));
        return;
    }
    // The braces build new lists holding copies, so the request doesn't depend on the row after
    // the call begins.
    case Target::action:
        if (row.kind == Kind::package)
            m_updates.request({}, {*row.formula});
        else
            m_updates.request({*row.entry}, {});
        return;
    case Target::none:
        return;
    }
}

} // namespace quarnvel
