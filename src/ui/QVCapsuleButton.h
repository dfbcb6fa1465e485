#pragma once

#include <QAbstractButton>

namespace quarnvel {

// A text button on a capsule: its width follows the label, its height is fixed and
// only the capsule takes clicks. The two button styles derive from it.
class QVCapsuleButton : public QAbstractButton {
    Q_OBJECT
public:
    QVCapsuleButton(const QString &text, int horizontalPadding, int height, QWidget *parent);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }
    [[nodiscard]] static QPainterPath capsule(const QRectF &rect);

protected:
    [[nodiscard]] bool hitButton(const QPoint &position) const override;

private:
    int m_padding;
    int m_height;
};

} // namespace quarnvel
