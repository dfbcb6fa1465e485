#pragma once

#include <QFont>
#include <QImage>
#include <QSize>
#include <QString>

#include <array>
#include <functional>
#include <vector>

class QPainter;
class QWidget;

namespace quarnvel {

// What a widget painted on its own plain background, for the last few states it showed. A
// sheet that is laid out anew moves its widgets, and each moved widget paints again; copying
// a kept image is much cheaper than blending its text and edges once more. The image is made
// in the target's pixel format on the same background colour, so the copy has the very
// pixels painting in place would give.
class KeptPainting {
public:
    // Copies the painting kept for this text and state, made first through draw where none is. False, with nothing
    // painted, where it cannot be kept: the widget does not fill its background with a plain opaque colour, or the
    // target is not a plain image.
    bool paint(QPainter &painter, const QWidget &widget, const QString &text, std::vector<int> state,
        const std::function<void(QPainter &)> &draw);

private:
    struct Made {
        QString text;
        std::vector<int> state;
        QFont font;
        qint64 palette = 0;
        QSize size;
        qreal ratio = 0;
        QImage::Format format = QImage::Format_Invalid;
        bool operator==(const Made &) const = default;
    };
    struct Kept {
        Made made;
        QImage image;
    };
    std::array<Kept, 4> m_kept; // a control toggles between a few states: enabled, checked
    std::size_t m_next = 0;
};

} // namespace quarnvel
