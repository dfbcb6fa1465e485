#pragma once

#include <QLabel>

#include <array>

namespace quarnvel {

// A word-wrapped plain-text label that remembers its height at the last few widths. A label
// lays its whole text out again for each height a layout asks, and one layout pass asks many
// times; a long line would be shaped dozens of times on every relayout.
class WrappingLabel : public QLabel {
    Q_OBJECT
public:
    explicit WrappingLabel(const QString &text, QWidget *parent = nullptr);

    [[nodiscard]] int heightForWidth(int width) const override;

protected:
    void changeEvent(QEvent *event) override;

private:
    struct Measured {
        int width = -1;
        int height = 0;
    };
    // What the heights were measured with; anything else measures again.
    struct Shape {
        QString text;
        Qt::Alignment alignment;
        int margin = 0;
        int indent = 0;
        bool wordWrap = false;
        bool operator==(const Shape &) const = default;
    };
    [[nodiscard]] Shape shape() const;

    mutable Shape m_measuredShape;
    mutable std::array<Measured, 4> m_heights {};
    mutable std::size_t m_nextSlot = 0;
};

} // namespace quarnvel
