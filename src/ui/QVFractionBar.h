#pragma once

#include <QColor>
#include <QWidget>

namespace quarnvel {

// A thin capsule filled from the leading edge to a fraction, on a faint track, 8 pixels
// high in the middle of its height.
class QVFractionBar : public QWidget {
    Q_OBJECT
public:
    explicit QVFractionBar(QWidget *parent = nullptr);

    void set(double fraction, QColor colour);
    // The fraction drawn: clamped to 0…1, and 0 for one that is not a number.
    [[nodiscard]] double drawnFraction() const { return m_fraction; }
    [[nodiscard]] static double clamped(double fraction);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_fraction = 0;
    QColor m_colour = Qt::white;
};

} // namespace quarnvel
