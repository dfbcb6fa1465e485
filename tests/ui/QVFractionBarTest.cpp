/*
 * Sets one bar to fractions below, inside and above 0 to 1 and to NaN, expecting -0.2 and NaN to
 * draw as 0 and 1.7 as 1.
 */
#include "ui/QVFractionBar.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quarnvel {
namespace {

TEST(QVFractionBar, DrawsTheFractionClamped)
{
    const struct {
        double fraction;
        double drawn;
    } cases[] = {{-0.2, 0}, {0, 0}, {0.42, 0.42}, {1, 1}, {1.7, 1}, {std::nan(""), 0}};
    QVFractionBar bar;
    for (const auto &c : cases) {
        bar.set(c.fraction, QColor(Qt::blue));
        EXPECT_DOUBLE_EQ(bar.drawnFraction(), c.drawn) << c.fraction;
    }
}

} // namespace
} // namespace quarnvel
