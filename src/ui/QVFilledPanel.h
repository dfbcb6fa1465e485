#pragma once

#include <QColor>
#include <QWidget>

namespace quarnvel {

// A rounded rectangle of one colour behind its children; the content sets its own padding.
class QVFilledPanel : public QWidget {
    Q_OBJECT
public:
    QVFilledPanel(const QColor &fill, qreal radius, QWidget *parent = nullptr);

    // The same panel drawn over the whole of a widget that must derive from elsewhere (a row
    // button), from its paintEvent.
    static void paint(QWidget &widget, const QColor &fill, qreal radius);

    [[nodiscard]] const QColor &fill() const { return m_fill; }
    [[nodiscard]] qreal radius() const { return m_radius; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_fill;
    qreal m_radius;
};

} // namespace quarnvel
