#pragma once

#include <QColor>
#include <QWidget>

namespace quarnvel {

// A rounded rectangle of one colour behind its children; the content sets its own padding.
class QVFilledPanel : public QWidget {
    Q_OBJECT
public:
    QVFilledPanel(const QColor &fill, qreal radius, QWidget *parent = nullptr);

    [[nodiscard]] const QColor &fill() const { return m_fill; }
    [[nodiscard]] qreal radius() const { return m_radius; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_fill;
    qreal m_radius;
};

} // namespace quarnvel
