#pragma once

#include "ui/QVTimeline.h"

#include <QWidget>

class QPainter;
class QGradient;

namespace quarnvel {

// The 300 x 202 emblem of a landing. It turns while its feature works, unless motion is
// reduced; stopped, it snaps back to its rest pose.
class QVPlanet : public QWidget {
    Q_OBJECT
public:
    enum class Style { clean, optimize };

    // Motion at t seconds since 2001; the rest values when not active.
    [[nodiscard]] static double cleanTurn(double t, bool active);
    [[nodiscard]] static double optimizeSpin(double t, bool active);
    [[nodiscard]] static double optimizeSweep(double t, bool active);
    [[nodiscard]] static double optimizePulse(double t, bool active);

    explicit QVPlanet(Style style, QWidget *parent = nullptr, QVTimeline::Clock clock = QVTimeline::wallClock);

    void setStyle(Style style);
    void setWorking(bool working);
    void setReduceMotion(bool reduceMotion);
    [[nodiscard]] Style style() const { return m_style; }
    [[nodiscard]] bool isActive() const { return m_working && !m_reduceMotion; }
    [[nodiscard]] const QVTimeline &timeline() const { return m_timeline; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    static void cleanPlanet(QPainter &painter, double turn);
    static void optimizePlanet(QPainter &painter, double seconds, bool working);
    static void dashed(QPainter &painter, qreal diameter);
    static void petal(QPainter &painter, const QGradient &gradient, qreal angle);

    QVTimeline m_timeline;
    Style m_style;
    bool m_working = false;
    bool m_reduceMotion = false;
};

} // namespace quarnvel
