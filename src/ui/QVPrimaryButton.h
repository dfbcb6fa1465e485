#pragma once

#include "ui/QVCapsuleButton.h"

#include <QVariantAnimation>

namespace quarnvel {

// The filled action button: white-to-grey capsule, black label, dimmed when disabled,
// slightly smaller while pressed unless motion is reduced.
class QVPrimaryButton : public QVCapsuleButton {
    Q_OBJECT
public:
    struct Look {
        double opacity = 1;
        double scale = 1;
        bool operator==(const Look &) const = default;
    };
    [[nodiscard]] static Look look(bool enabled, bool pressed, bool reduceMotion);

    explicit QVPrimaryButton(const QString &text = {}, QWidget *parent = nullptr);

    void setReduceMotion(bool reduceMotion);
    [[nodiscard]] bool reduceMotion() const { return m_reduceMotion; }
    // What is drawn now, between the resting and the pressed look while the change animates.
    [[nodiscard]] Look currentLook() const;
    [[nodiscard]] bool isAnimating() const { return m_press.state() == QAbstractAnimation::Running; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void animatePress(bool pressed);

    bool m_reduceMotion = false;
    QVariantAnimation m_press;
    double m_pressProgress = 0;
};

} // namespace quarnvel
