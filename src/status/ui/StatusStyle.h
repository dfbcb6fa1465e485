#pragma once

#include <QColor>

namespace quarnvel {

// The Status page's colours.
struct StatusStyle {
    StatusStyle() = delete;

    [[nodiscard]] static QColor cardEdge();
    [[nodiscard]] static QColor label();
    [[nodiscard]] static QColor value();
    [[nodiscard]] static QColor green();
    [[nodiscard]] static QColor amber();
    [[nodiscard]] static QColor red();
    // A light neutral the page draws its figures in, not a blue hue.
    [[nodiscard]] static QColor blue();
};

} // namespace quarnvel
