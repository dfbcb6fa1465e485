#pragma once

#include "ui/QVTimeline.h"

#include <QVariantAnimation>
#include <QWidget>

#include <array>

namespace quarnvel {

// Twinkling stars and a breathing glow over a landing, visible only while its feature
// works; with motion reduced it stays invisible.
class QVSkyActivity : public QWidget {
    Q_OBJECT
public:
    struct Star {
        double x = 0; // fraction of the width
        double y = 0; // fraction of the height, 0 to 0.8
        double size = 0; // diameter of the core
        double speed = 0; // radians per second
        double phase = 0; // radians
    };
    // The same 70 stars on every launch.
    [[nodiscard]] static const std::array<Star, 70> &stars();
    // How bright a star is at t: dark half of its period, a brief flash around the peak.
    [[nodiscard]] static double brightness(const Star &star, double t);
    // Opacity of the glow at t, between 0.02 and 0.12.
    [[nodiscard]] static double glowOpacity(double t);

    explicit QVSkyActivity(QWidget *parent = nullptr, QVTimeline::Clock clock = QVTimeline::wallClock);

    void setWorking(bool working);
    void setReduceMotion(bool reduceMotion);
    [[nodiscard]] const QVTimeline &timeline() const { return m_timeline; }
    // The layer's opacity now (it fades over 0.8 s when the work starts or ends).
    [[nodiscard]] double layerOpacity() const { return m_opacity; }
    [[nodiscard]] double targetOpacity() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh(bool animate);

    QVTimeline m_timeline;
    QVariantAnimation m_fade;
    bool m_working = false;
    bool m_reduceMotion = false;
    double m_opacity = 0;
};

} // namespace quarnvel
