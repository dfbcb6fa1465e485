/*
 * Draws one of two emblems around the widget's centre. Each paint reads the time once, and the
 * static motion functions turn it into angles and a scale, so nothing is accumulated between
 * frames. The setters for work and reduced motion both pass the combined result of isActive() to
 * the timeline. While inactive, time is taken as 0 and the motion functions give their rest
 * values.
 */
#include "ui/QVPlanet.h"

#include "ui/QVOrbit.h"
#include "ui/QVStyle.h"

#include <QConicalGradient>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

namespace quarnvel {

namespace {

// A circle whose 1-point line lies entirely inside its diameter.
void ringInside(QPainter &painter, qreal diameter, const QBrush &brush)
{
    // Half the line's width comes off the radius: for 202, r is 100.5 and the line reaches out to
    // 101, the edge of the widget's height.
    const qreal r = diameter / 2 - 0.5;
    painter.setPen(QPen(brush, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPointF(0, 0), r, r);
}

double cycle(double t, double period)
{
    // The remainder is taken before scaling to degrees: t = 30 with period 24 leaves 6, a quarter
    // turn, so 90.
    return std::fmod(t, period) / period * 360.0;
}

} // namespace

double QVPlanet::cleanTurn(double t, bool active)
{
    return active ? cycle(t, 24) : 0;
}
double QVPlanet::optimizeSpin(double t, bool active)
{
    return active ? cycle(t, 20) : 0;
}
double QVPlanet::optimizeSweep(double t, bool active)
{
    return active ? cycle(t, 3) : 0;
}
double QVPlanet::optimizePulse(double t, bool active)
{
    // Swings between 0.94 and 1.06, one beat in about 2.6 seconds (2π / 2.4).
    return active ? 1 + 0.06 * std::sin(2.4 * t) : 1;
}

QVPlanet::QVPlanet(Style style, QWidget *parent, QVTimeline::Clock clock)
    : QWidget(parent)
    , m_timeline(this, std::move(clock))
    , m_style(style)
{
    setFixedSize(300, 202);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void QVPlanet::setStyle(Style style)
{
    m_style = style;
    update();
}

void QVPlanet::setWorking(bool working)
{
    m_working = working;
    // The flag must be stored first, because isActive() reads it.
    m_timeline.setActive(isActive());
    update();
}

void QVPlanet::setReduceMotion(bool reduceMotion)
{
    m_reduceMotion = reduceMotion;
    m_timeline.setActive(isActive());
    update();
}

void QVPlanet::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // QRectF gives the true centre (150, 101); the integer QRect centre would be (149, 100) and
    // shift the drawing.
    painter.translate(QRectF(rect()).center());
    const double t = isActive() ? m_timeline.now() : 0;
    if (m_style == Style::clean)
        cleanPlanet(painter, cleanTurn(t, isActive()));
    else
        optimizePlanet(painter, t, isActive());
}

void QVPlanet::cleanPlanet(QPainter &painter, double turn)
{
    ringInside(painter, 202, Qt::white);

    painter.save();
    painter.rotate(turn);
    dashed(painter, 170);
    painter.restore();

    // The end points are fractions of the ring's 138-point box, here (-34.5, -55.2) to (49.68,
    // 69).
    QLinearGradient fade(-69 + 0.25 * 138, -69 + 0.1 * 138, -69 + 0.86 * 138, -69 + 1.0 * 138);
    fade.setColorAt(0, Qt::white);
    fade.setColorAt(1, QVStyle::white(0));
    ringInside(painter, 138, fade);

    painter.save();
    // The inner ring turns the other way and half as fast again: 90 becomes -135.
    painter.rotate(-1.5 * turn);
    dashed(painter, 106);
    painter.restore();

    QRadialGradient core(QPointF(0, 0), 44.5);
    core.setColorAt(0, Qt::white);
    core.setColorAt(1, QVStyle::white(0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(core);
    // The circle stops at 37 of the gradient's 44.5, so the core ends in a visible edge before the
    // fade is complete.
    painter.drawEllipse(QPointF(0, 0), 37, 37);

    painter.save();
    painter.rotate(-10.52);
    painter.setPen(QPen(Qt::white, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(QVOrbit::path(QRectF(-147, -19, 294, 38)));
    painter.restore();
}

void QVPlanet::dashed(QPainter &painter, qreal diameter)
{
    QPen pen(QVStyle::white(0.85), 1);
    // Dash lengths count in pen widths; at width 1 they are 4 points on and 4 off.
    pen.setDashPattern({4, 4});
    // Other caps would lengthen the dashes into the gaps.
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPointF(0, 0), diameter / 2, diameter / 2);
}

void QVPlanet::optimizePlanet(QPainter &painter, double seconds, bool working)
{
    ringInside(painter, 200, Qt::white);

    const auto vertical = [](std::initializer_list<std::pair<qreal, QColor>> stops) {
        // Spans the petal's full height in its own coordinates, so the fade turns with the petal.
        QLinearGradient gradient(0, -168.7 / 2, 0, 168.7 / 2);
        for (const auto &[at, colour] : stops)
            gradient.setColorAt(at, colour);
        return gradient;
    };
    painter.save();
    painter.rotate(optimizeSpin(seconds, working));
    petal(painter, vertical({{0, Qt::white}, {1, QVStyle::white(0)}}), 0);
    petal(painter, vertical({{0, Qt::white}, {0.5, QVStyle::white(0.67)}, {1, Qt::white}}), 90);
    petal(painter, vertical({{0, Qt::white}, {1, QVStyle::white(0)}}), -45);
    petal(painter, vertical({{0, Qt::white}, {1, QVStyle::white(0.38)}}), 45);
    painter.restore();

    // Qt's conical gradient runs counter-clockwise from its angle; the sweep runs clockwise
    // on screen, so both the angle and the stop positions are mirrored.
    const qreal pulse = optimizePulse(seconds, working);
    // At rest the angle is 45, which the 45-degree painter rotation below turns to point right on
    // screen.
    QConicalGradient sweep(QPointF(0, 0), -(optimizeSweep(seconds, working) - 45));
    sweep.setColorAt(0, QVStyle::white(0));
    // The jump to full white in the last sliver of the turn gives the sweep a sharp leading line.
    sweep.setColorAt(1 - 0.0002, QVStyle::white(0.46));
    sweep.setColorAt(1, Qt::white);
    painter.save();
    painter.rotate(45);
    // Scaling about the origin makes the square pulse around the planet's centre.
    painter.scale(pulse, pulse);
    painter.fillRect(QRectF(-29.7, -29.7, 59.4, 59.4), sweep);
    painter.restore();
}

void QVPlanet::petal(QPainter &painter, const QGradient &gradient, qreal angle)
{
    painter.save();
    painter.rotate(angle);
    const QRectF shape(-83.85 / 2, -168.7 / 2, 83.85, 168.7);
    painter.setPen(QPen(QBrush(gradient), 1));
    painter.setBrush(Qt::NoBrush);
    // A corner radius of half the width rounds both ends into semicircles.
    painter.drawRoundedRect(shape, shape.width() / 2, shape.width() / 2);
    painter.restore();
}

} // namespace quarnvel
