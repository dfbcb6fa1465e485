#pragma once

#include <QAbstractButton>

class QPainter;

namespace quarnvel {

// An on/off switch: a capsule track with a round knob, checkable like a check box.
// The accessible name is the row's title; no text is drawn.
class QVSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit QVSwitch(const QString &accessibleName, QWidget *parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override;
    // The look alone, for views that paint switches in their rows.
    static void paint(QPainter &painter, const QRectF &bounds, bool on, bool enabled, bool focused = false);
    static constexpr QSize trackSize {34, 20};

protected:
    void paintEvent(QPaintEvent *event) override;
    [[nodiscard]] bool hitButton(const QPoint &position) const override;
};

} // namespace quarnvel
