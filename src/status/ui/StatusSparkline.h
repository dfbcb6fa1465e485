#pragma once

#include <QColor>
#include <QPainterPath>
#include <QWidget>

#include <vector>

namespace quarnvel {

// A history as a line, oldest on the left; the maximum is drawn at the top edge.
class StatusSparkline : public QWidget {
    Q_OBJECT
public:
    explicit StatusSparkline(QColor colour, QWidget *parent = nullptr);

    void set(std::vector<double> values, double maximum);
    [[nodiscard]] const std::vector<double> &values() const { return m_values; }
    [[nodiscard]] double maximum() const { return m_maximum; }

    // The line in a rectangle of that size; empty with fewer than two values or no maximum.
    [[nodiscard]] static QPainterPath path(const std::vector<double> &values, double maximum, QSizeF size);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_colour;
    std::vector<double> m_values;
    double m_maximum = 100;
};

} // namespace quarnvel
