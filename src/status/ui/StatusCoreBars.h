#pragma once

#include <QWidget>

#include <vector>

namespace quarnvel {

// One bar per CPU core, bottom-aligned, sharing the width; a busy core is amber.
class StatusCoreBars : public QWidget {
    Q_OBJECT
public:
    explicit StatusCoreBars(QWidget *parent = nullptr);

    void setValues(std::vector<double> values);
    [[nodiscard]] const std::vector<double> &values() const { return m_values; }

    // The bars' rectangles in a rectangle of that size, with their colours.
    struct Bar {
        QRectF rect;
        QColor colour;
    };
    [[nodiscard]] static std::vector<Bar> bars(const std::vector<double> &values, QSizeF size);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::vector<double> m_values;
};

} // namespace quarnvel
