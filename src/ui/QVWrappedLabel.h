#pragma once

#include <QLabel>

namespace quarnvel {

// Plain text, centred, wrapped onto as many lines as it needs up to a width, and as tall as
// those lines: nothing of it is cut.
class QVWrappedLabel : public QLabel {
    Q_OBJECT
public:
    explicit QVWrappedLabel(int maximumTextWidth, QWidget *parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override;

private:
    int m_maximumTextWidth;
};

} // namespace quarnvel
