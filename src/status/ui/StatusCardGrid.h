#pragma once

#include <QWidget>

#include <array>

namespace quarnvel {

class StatusCard;

// Two rows of four cards, 312 pixels high: the first card of a row takes 31 % of the width
// left after the gaps, the other three share the rest.
class StatusCardGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int gridHeight = 312;
    static constexpr int gap = 12;

    // The cards in reading order, first row first.
    explicit StatusCardGrid(std::array<StatusCard *, 8> cards, QWidget *parent = nullptr);

    // The wide and the narrow column in a width.
    [[nodiscard]] static std::pair<double, double> columns(int width);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    std::array<StatusCard *, 8> m_cards;
};

} // namespace quarnvel
