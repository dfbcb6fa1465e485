/*
 * Places eight cards by hand, without a layout, each time the grid is resized. The widths come
 * from columns() and the heights from the cards' own size hints, so a row is as high as its
 * tallest card.
 */
#include "status/ui/StatusCardGrid.h"

#include "status/ui/StatusCard.h"

#include <algorithm>
#include <cmath>

namespace quarnvel {

StatusCardGrid::StatusCardGrid(std::array<StatusCard *, 8> cards, QWidget *parent)
    : QWidget(parent)
    , m_cards(cards)
{
    setFixedHeight(gridHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    for (StatusCard *card : m_cards)
        card->setParent(this);
}

// A width of 1036 leaves 1000 after three gaps: 310 for the wide column, 230 for each narrow one.
std::pair<double, double> StatusCardGrid::columns(int width)
{
    const double wide = (width - 3 * gap) * 0.31;
    return {wide, (width - 3 * gap - wide) / 3};
}

void StatusCardGrid::resizeEvent(QResizeEvent *)
{
    place();
}

void StatusCardGrid::place()
{
    const auto [wide, narrow] = columns(width());
    std::array<int, 2> rowHeights {};
    for (std::size_t index = 0; index < m_cards.size(); ++index) {
        const int own = m_cards[index]->sizeHint().height();
        rowHeights[index / 4] = std::max(rowHeights[index / 4], own);
    }
    // The two rows stand in the middle of the grid's height, each card in the middle of its row.
    int top = (height() - rowHeights[0] - gap - rowHeights[1]) / 2;
    // Two rows of 150 and the gap of 12 fill the 312 exactly, so top starts at 0.
    for (std::size_t row = 0; row < 2; ++row) {
        double x = 0;
        for (std::size_t column = 0; column < 4; ++column) {
            StatusCard *card = m_cards[row * 4 + column];
            const double cardWidth = column == 0 ? wide : narrow;
            const int cardHeight = card->sizeHint().height();
            // Rounds the edges, not the widths, so fractions do not add up across a row.
            const int left = static_cast<int>(std::lround(x));
            card->setGeometry(left, top + (rowHeights[row] - cardHeight) / 2,
                static_cast<int>(std::lround(x + cardWidth)) - left, cardHeight);
            x += cardWidth + gap;
        }
        top += rowHeights[row] + gap;
    }
}

} // namespace quarnvel
