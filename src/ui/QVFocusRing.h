#pragma once

#include <QFocusFrame>

namespace quarnvel {

// The kit's focus ring, just outside a control and rounded as the control is (a capsule for a
// button, a rounded rectangle for a list): a dark line along the control inside a light line,
// so one of them stands out against any control and any background, white or dark.
class QVFocusRing : public QFocusFrame {
    Q_OBJECT

public:
    // The width of each of the two lines; the ring stands twice that outside the control.
    static constexpr int width = 2;

    explicit QVFocusRing(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace quarnvel
