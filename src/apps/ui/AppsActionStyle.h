#pragma once

#include <QRect>
#include <QString>

class QPainter;

namespace quarnvel {

// The Updates rows' action button: black text on a white capsule, 30 px high, dimmed a
// little while pressed. Painted by the list's delegate, which also asks it for the size.
struct AppsActionStyle {
    AppsActionStyle() = delete;

    static constexpr int height = 30;
    static constexpr int horizontalPadding = 16;

    [[nodiscard]] static int width(const QString &title);
    static void paint(QPainter &painter, const QRect &rect, const QString &title, bool pressed);
};

} // namespace quarnvel
