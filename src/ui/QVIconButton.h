#pragma once

#include "ui/QVGlyphButton.h"

namespace quarnvel {

// A plain button that is only a template icon ("tabler-" + name) in the button's text colour.
class QVIconButton : public QVGlyphButton {
    Q_OBJECT
public:
    QVIconButton(QString iconName, int size, QWidget *parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace quarnvel
