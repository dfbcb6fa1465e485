/*
 * Paints the whole title row itself and lays a button over each title to take the input. Painting
 * and button placement both rely on columnRect, so whatever moves a column must call placeTitles
 * and update together. A click asks the controller to toggle the sort; the column and direction
 * are read back from it while painting, once sortChanged has asked for a repaint.
 */
#include "status/ui/StatusProcessHeader.h"

#include "status/controller/StatusController.h"
#include "status/ui/StatusProcessRowDelegate.h"
#include "status/ui/StatusStyle.h"
#include "ui/QVImages.h"
#include "ui/QVStyle.h"

#include <QAbstractButton>
#include <QPainter>

namespace quarnvel {

namespace {

// Widths from the trailing edge: the actions spacer, then PID, Energy, CPU and Memory.
constexpr int actionsWidth = 36;
struct Fixed {
    StatusProcessSort column;
    int width;
};
// Listed from right to left, the order in which columnRect takes the widths off. Name is absent
// because it gets what is left.
constexpr std::array<Fixed, 4> trailingColumns {{
    {StatusProcessSort::pid, 80},
    {StatusProcessSort::power, 80},
    {StatusProcessSort::cpu, 150},
    {StatusProcessSort::memory, 90},
}};
constexpr int chevronSize = 12;
constexpr int chevronGap = 3;

// A title as a button: the header paints the title, the button takes the pointer, the focus
// and Space, and outlines itself while it has the focus.
class TitleButton : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!hasFocus())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QVStyle::text(), 1));
        // The half pixels put the one-pixel line on whole pixels. With a height of 30 the outline
        // runs from 4.5 to 25.5, clear of the row's edges.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 4.5, -0.5, -4.5), 4, 4);
    }
};

// Used for object names, so it is not translated, unlike title().
QString sortName(StatusProcessSort column)
{
    return QString::fromUtf8(toString(column));
}

} // namespace

StatusProcessHeader::StatusProcessHeader(StatusController &status, QWidget *parent)
    : QWidget(parent)
    , m_status(status)
{
    setFixedHeight(height);
    for (const StatusProcessSort column : allStatusProcessSorts) {
        auto *button = new TitleButton(this);
        button->setObjectName(QStringLiteral("qv-status-sort-") + sortName(column));
        button->setCursor(Qt::PointingHandCursor);
        button->setFocusPolicy(Qt::TabFocus); // outlined only when reached from the keyboard
        connect(button, &QAbstractButton::clicked, this, [this, column] { m_status.toggleSort(column); });
        // The enum value is the index, so the values must run from zero without gaps.
        m_titles[static_cast<std::size_t>(column)] = button;
    }
    placeTitles();
    // A new sort changes colours and the chevron but moves no column, so a repaint is enough.
    connect(&m_status, &StatusController::sortChanged, this, qOverload<>(&QWidget::update));
}

void StatusProcessHeader::placeTitles()
{
    for (const StatusProcessSort column : allStatusProcessSorts) {
        QAbstractButton *button = m_titles[static_cast<std::size_t>(column)];
        button->setGeometry(columnRect(column));
        // The buttons draw no text, so this is how a screen reader learns the title. It is renewed
        // here because the Name title contains the group count.
        button->setAccessibleName(title(column));
    }
}

void StatusProcessHeader::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeTitles();
}

void StatusProcessHeader::setGroupCount(std::size_t count)
{
    if (count == m_groupCount)
        return;
    m_groupCount = count;
    placeTitles();
    update();
}

void StatusProcessHeader::setTrailingInset(int inset)
{
    if (inset == m_trailingInset)
        return;
    m_trailingInset = inset;
    placeTitles();
    update();
}

QSize StatusProcessHeader::sizeHint() const
{
    return {600, height};
}

QString StatusProcessHeader::title(StatusProcessSort column) const
{
    switch (column) {
    case StatusProcessSort::name:
        return tr("Name (%1)").arg(m_groupCount);
    case StatusProcessSort::memory:
        return tr("Memory");
    case StatusProcessSort::cpu:
        return tr("CPU");
    case StatusProcessSort::power:
        return tr("Energy");
    case StatusProcessSort::pid:
        return tr("PID");
    }
    return {};
}

// Walks from the right edge to the wanted column. At a width of 600 and an inset of 16 it starts
// at 600 - 16 - 36 = 548, so PID covers 468 to 548, Energy 388 to 468, CPU 238 to 388 and Memory
// 148 to 238. Name runs from the padding to 148, and its width stops at zero when the header is
// too narrow.
QRect StatusProcessHeader::columnRect(StatusProcessSort column) const
{
    int right = width() - m_trailingInset - actionsWidth;
    for (const Fixed &fixed : trailingColumns) {
        if (fixed.column == column)
            return {right - fixed.width, 0, fixed.width, height};
        right -= fixed.width;
    }
    const int left = StatusProcessRowDelegate::padding;
    return {left, 0, std::max(right - left, 0), height};
}

void StatusProcessHeader::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(QVStyle::systemFont(12, QFont::Medium));
    const QString chevron = m_status.sortAscending() ? QStringLiteral("chevron-up") : QStringLiteral("chevron-down");
    for (const StatusProcessSort column : allStatusProcessSorts) {
        const QRect cell = columnRect(column);
        const bool current = m_status.sort() == column;
        const bool numeric = column != StatusProcessSort::name;
        const QColor colour = current ? StatusStyle::value() : StatusStyle::label();
        const QString text = title(column);
        const int textWidth = painter.fontMetrics().horizontalAdvance(text);
        // The current title gives up 12 + 3 = 15 pixels of its cell to the chevron.
        const int chevronRoom = current ? chevronSize + chevronGap : 0;
        // Numeric titles stand right with the chevron before them; Name stands left with it after.
        const int textLeft = numeric ? cell.right() + 1 - textWidth : cell.left();
        painter.setPen(colour);
        painter.drawText(QRect(textLeft, 0, std::min(textWidth, cell.width() - chevronRoom) + 1, height),
            Qt::AlignLeft | Qt::AlignVCenter, text);
        if (!current)
            continue;
        // For PID at 468 to 548 and a text 30 wide, the text starts at 518 and the chevron at 518
        // - 3 - 12 = 503. QRect::right() is one less than the edge, hence the + 1 above.
        const int chevronLeft = numeric ? textLeft - chevronGap - chevronSize : textLeft + textWidth + chevronGap;
        QVImages::shared()
            .icon(chevron, QStringLiteral("tabler-"))
            .paint(painter, QRectF(chevronLeft, (height - chevronSize) / 2.0, chevronSize, chevronSize), colour);
    }
}

} // namespace quarnvel
