/*
 * Lays out a metric card as one column and paints the capsule badges of its header. The
 * constructor builds the column once, from header and big value down to the caller's middle and
 * footer. Later changes pass through setBadges, which replaces the badge widgets, and through the
 * big value. A badge asks for its full text width, accepts less from the layout and, on each
 * paint, fits its text to the width it got.
 */
#include "status/ui/StatusCard.h"

#include "status/ui/StatusBigValue.h"
#include "status/ui/StatusStyle.h"
#include "ui/QVElidedLabel.h"
#include "ui/QVIcon.h"
#include "ui/QVStyle.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace quarnvel {

namespace {

constexpr int badgeHorizontalPadding = 7;
constexpr int badgeVerticalPadding = 2;

void colour(QWidget *widget, QColor colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

} // namespace

// footer must not be null, as its children are searched here. The layouts reparent middle, footer,
// badge row and value, so they live and die with the card.
StatusCard::StatusCard(
    const QString &icon, const QString &title, QWidget *middle, QWidget *footer, int middleHeight, QWidget *parent)
    : QVCard(16, parent)
    , m_badgeRow(new QHBoxLayout)
    , m_value(new StatusBigValue)
{
    setMinimumHeight(minimumHeight);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);

    auto *header = new QHBoxLayout;
    header->setSpacing(6);
    auto *glyph = new QVIcon(icon, 16);
    colour(glyph, QVStyle::text());
    header->addWidget(glyph);
    auto *heading = new QLabel(title);
    heading->setObjectName(QStringLiteral("qv-status-card-title"));
    heading->setFont(QVStyle::systemFont(12, QFont::Medium));
    // A fixed width keeps the title whole; in a narrow card the badges give way instead.
    heading->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    // As high as a badge, so the value below stays put whether badges show or not.
    heading->setMinimumHeight(StatusBadge::rowHeight());
    colour(heading, QVStyle::text());
    header->addWidget(heading);
    header->addSpacerItem(new QSpacerItem(4, 0, QSizePolicy::Expanding));
    m_badgeRow->setSpacing(6);
    header->addLayout(m_badgeRow);
    column->addLayout(header);

    column->addWidget(m_value);

    auto *middleFrame = new QWidget;
    // The parameter hides the class constant of the same name, so the caller's height counts here.
    middleFrame->setFixedHeight(middleHeight);
    middleFrame->setFont(QVStyle::systemFont(12));
    auto *middleLayout = new QVBoxLayout(middleFrame);
    middleLayout->setContentsMargins(0, 0, 0, 0);
    middleLayout->addWidget(middle);
    column->addWidget(middleFrame);

    // Every line of the footer, also inside a row the caller made, is set itself.
    QList<QWidget *> lines = footer->findChildren<QWidget *>();
    // findChildren returns descendants only, so a footer that is itself a label has to be added.
    lines << footer;
    for (QWidget *line : lines) {
        if (auto *elided = qobject_cast<QVElidedLabel *>(line))
            elided->setColour(StatusStyle::label());
        else if (qobject_cast<QLabel *>(line))
            colour(line, StatusStyle::label());
        else
            continue;
        line->setFont(QVStyle::systemFont(11));
    }
    column->addWidget(footer);
    column->addStretch(1);
}

// The grid takes each card's height from this hint, so the floor has to hold here as well as in
// the constructor's minimum.
QSize StatusCard::sizeHint() const
{
    const QSize own = QVCard::sizeHint();
    return {own.width(), std::max(own.height(), minimumHeight)};
}

QSize StatusCard::minimumSizeHint() const
{
    const QSize own = QVCard::minimumSizeHint();
    return {own.width(), std::max(own.height(), minimumHeight)};
}

void StatusCard::setBadges(const QStringList &badges, std::optional<QColor> tagTint)
{
    // Equal input leaves the widgets alone. The tint is compared too, since it colours the badges.
    if (badges == m_badges && tagTint == m_tagTint)
        return;
    m_badges = badges;
    m_tagTint = tagTint;
    // takeAt only detaches an item, so the widget and the item are deleted separately; it returns
    // null once the row is empty.
    while (QLayoutItem *item = m_badgeRow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString &badge : badges)
        m_badgeRow->addWidget(new StatusBadge(badge, tagTint));
}

StatusBadge::StatusBadge(const QString &text, std::optional<QColor> tint, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
    , m_tint(tint)
{
    setObjectName(QStringLiteral("qv-status-badge"));
    setFont(QVStyle::systemFont(11));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

int StatusBadge::rowHeight()
{
    return QFontMetrics(QVStyle::systemFont(11)).height() + 2 * badgeVerticalPadding;
}

QSize StatusBadge::sizeHint() const
{
    return {QFontMetrics(font()).horizontalAdvance(m_text) + 2 * badgeHorizontalPadding, rowHeight()};
}

// Room for the ellipsis alone, which lets the row squeeze a badge far below its text's width.
QSize StatusBadge::minimumSizeHint() const
{
    return {2 * badgeHorizontalPadding + QFontMetrics(font()).horizontalAdvance(QStringLiteral("…")), rowHeight()};
}

// A badge 100 pixels wide leaves 86 for its text after 7 on either side.
StatusFittedText StatusBadge::drawn() const
{
    return StatusFittedText::fit(font(), m_text, width() - 2 * badgeHorizontalPadding, StatusCard::smallestTextScale);
}

void StatusBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    // Sets the alpha outright, whatever the tint carried; without a tint the capsule is a faint
    // white.
    QColor fill = m_tint.value_or(Qt::white);
    fill.setAlphaF(0.08F);
    painter.fillPath(capsule, fill);
    const StatusFittedText fitted = drawn();
    painter.setFont(fitted.font);
    painter.setPen(m_tint.value_or(QVStyle::secondaryText()));
    painter.drawText(
        rect().adjusted(badgeHorizontalPadding, 0, -badgeHorizontalPadding, 0), Qt::AlignCenter, fitted.text);
}

} // namespace quarnvel
