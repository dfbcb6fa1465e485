#pragma once

#include "ui/QVCapsuleButton.h"

namespace quarnvel {

// The outlined button: a white capsule outline, brighter at rest than while pressed.
// Disabled, it looks the same; only the button's own state keeps it from acting.
class QVSecondaryButton : public QVCapsuleButton {
    Q_OBJECT
public:
    explicit QVSecondaryButton(const QString &text = {}, QWidget *parent = nullptr);

    [[nodiscard]] static double outlineOpacity(bool pressed) { return pressed ? 0.5 : 0.85; }

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace quarnvel
