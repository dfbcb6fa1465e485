#pragma once

#include <QFocusFrame>

namespace quarnvel {

// The kit's focus ring: a light outline just outside a control, rounded as the control is
// (a capsule for a button, a rounded rectangle for a field or a list).
class QVFocusRing : public QFocusFrame {
    Q_OBJECT

public:
    static constexpr int width = 2;

    explicit QVFocusRing(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace quarnvel
