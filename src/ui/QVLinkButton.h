#pragma once

#include "ui/QVGlyphButton.h"

namespace quarnvel {

// A borderless text link with a template icon before its text, in the text colour.
class QVLinkButton : public QVGlyphButton {
    Q_OBJECT
public:
    QVLinkButton(const QString &iconName, const QString &iconPrefix, int iconSize, int spacing, const QString &text,
        QWidget *parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_spacing;
};

} // namespace quarnvel
