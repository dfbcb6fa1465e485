#pragma once

#include <QAbstractButton>

namespace quarnvel {

// A plain button whose label is a layout of ordinary widgets; its whole area is clickable.
class QVRowButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit QVRowButton(QWidget *parent = nullptr);

    // Children never take the mouse: every click lands on the button.
    void addLabelWidget(QWidget *widget);
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace quarnvel
