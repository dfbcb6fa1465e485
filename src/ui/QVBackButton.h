#pragma once

#include <QAbstractButton>

namespace quarnvel {

// The round back button of detail pages: a left arrow on a dark disc. The view that
// places it gives it a help text and an identifier.
class QVBackButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit QVBackButton(QWidget *parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override { return {32, 32}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    [[nodiscard]] bool hitButton(const QPoint &position) const override;
};

} // namespace quarnvel
