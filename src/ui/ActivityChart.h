#pragma once

#include <QWidget>

#include <cstdint>
#include <vector>

namespace quarnvel {

// The Activity page's weekly bars, oldest week on the left, bottoms aligned.
class ActivityChart : public QWidget {
    Q_OBJECT
public:
    static constexpr int chartHeight = 150;
    static constexpr int tallestBar = 120;
    static constexpr int shortestBar = 4;

    struct Week {
        std::int64_t bytes = 0;
        QString label; // day and month
        QString toolTip;
        QString accessibleName;
    };

    // A bar's height for a week's bytes against the tallest week's (scale, at least 1).
    [[nodiscard]] static double barHeight(std::int64_t bytes, std::int64_t scale);
    // White at 85 %, or at 10 % for a week with nothing cleaned.
    [[nodiscard]] static double barOpacity(std::int64_t bytes);

    explicit ActivityChart(QWidget *parent = nullptr);

    // Weeks oldest first.
    void setWeeks(const std::vector<Week> &weeks);
};

} // namespace quarnvel
