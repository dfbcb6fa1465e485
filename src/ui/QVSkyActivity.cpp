/*
 * Paints a glow and twinkling stars as functions of the timeline's time, so nothing but the fading
 * opacity is kept between frames. Changes to the working or reduced-motion flag go through
 * refresh, which starts or stops the timeline and either fades to the target opacity or jumps to
 * it.
 */
#include "ui/QVSkyActivity.h"

#include "ui/QVStyle.h"

#include <QPainter>
#include <QRadialGradient>

#include <cmath>
#include <cstdint>
#include <numbers>

namespace quarnvel {

namespace {

// A 64-bit linear congruential generator with the MMIX constants.
class StarGenerator {
public:
    double next()
    {
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The top 53 bits fit a double exactly; scaled by 2 to the power -53 they give a value
        // from 0 up to, but not including, 1.
        return static_cast<double>(m_state >> 11) * 0x1.0p-53;
    }

private:
    // The fixed seed is what makes the star table the same in each run.
    std::uint64_t m_state = 0x9E3779B97F4A7C15ULL;
};

std::array<QVSkyActivity::Star, 70> makeStars()
{
    StarGenerator generator;
    std::array<QVSkyActivity::Star, 70> stars;
    for (auto &star : stars) {
        // Each star takes five draws in this order, so adding, removing or moving one changes the
        // whole sky.
        star.x = generator.next();
        star.y = 0.8 * generator.next();
        star.size = 1.3 + 1.5 * generator.next();
        star.speed = 0.6 + 1.2 * generator.next();
        star.phase = 2 * std::numbers::pi * generator.next();
    }
    return stars;
}

} // namespace

const std::array<QVSkyActivity::Star, 70> &QVSkyActivity::stars()
{
    // A function-local static is initialised once even when two layers draw first together.
    static const std::array<Star, 70> table = makeStars();
    return table;
}

double QVSkyActivity::brightness(const Star &star, double t)
{
    // Clipping gives the dark half and the fourth power narrows the flash: a sine of 0.5 yields
    // only 0.0625, a sine of 1 yields 1.
    return std::pow(std::max(std::sin(star.speed * t + star.phase), 0.0), 4);
}

double QVSkyActivity::glowOpacity(double t)
{
    return 0.07 + 0.05 * std::sin(0.7 * t);
}

QVSkyActivity::QVSkyActivity(QWidget *parent, QVTimeline::Clock clock)
    : QWidget(parent)
    , m_timeline(this, std::move(clock))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_fade.setDuration(800);
    m_fade.setEasingCurve(QEasingCurve::InOutCubic);
    connect(&m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_opacity = value.toDouble();
        update();
    });
}

double QVSkyActivity::targetOpacity() const
{
    return m_working && !m_reduceMotion ? 1 : 0;
}

void QVSkyActivity::setWorking(bool working)
{
    if (working == m_working)
        return;
    m_working = working;
    refresh(true);
}

void QVSkyActivity::setReduceMotion(bool reduceMotion)
{
    if (reduceMotion == m_reduceMotion)
        return;
    m_reduceMotion = reduceMotion;
    refresh(false);
}

void QVSkyActivity::refresh(bool animate)
{
    // The timeline stops as soon as the work ends; during the fade-out the repaints come from the
    // fade's own value changes.
    m_timeline.setActive(m_working && !m_reduceMotion);
    m_fade.stop();
    // A hidden layer has nothing to fade: it shows its final opacity when it appears.
    if (animate && !m_reduceMotion && isVisible()) {
        // Starting from the current opacity lets a fade reverse halfway without a jump.
        m_fade.setStartValue(m_opacity);
        m_fade.setEndValue(targetOpacity());
        m_fade.start();
    } else {
        m_opacity = targetOpacity();
    }
    update();
}

void QVSkyActivity::paintEvent(QPaintEvent *)
{
    if (m_opacity <= 0)
        return;
    const double t = m_timeline.now();
    const qreal w = width();
    const qreal h = height();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_opacity);
    painter.setPen(Qt::NoPen);

    const QPointF glowCentre(0.72 * w, 0.95 * h);
    const qreal glowRadius = 0.55 * w;
    QRadialGradient glow(glowCentre, glowRadius);
    glow.setColorAt(0, QVStyle::white(glowOpacity(t)));
    glow.setColorAt(1, QVStyle::white(0));
    painter.setBrush(glow);
    painter.drawEllipse(glowCentre, glowRadius, glowRadius);

    for (const Star &star : stars()) {
        const double b = brightness(star, t);
        if (b <= 0.02)
            continue;
        const QPointF point(w * star.x, h * star.y);
        painter.setBrush(QVStyle::white(0.18 * b));
        // The faint halo has three times the core's radius: for a size of 2, radius 3 around a
        // core of radius 1.
        painter.drawEllipse(point, 1.5 * star.size, 1.5 * star.size);
        painter.setBrush(QVStyle::white(b));
        painter.drawEllipse(point, star.size / 2, star.size / 2);
    }
}

} // namespace quarnvel
