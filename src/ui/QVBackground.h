#pragma once

#include <QImage>
#include <QWidget>

namespace quarnvel {

class QVImage;

// The still night sky behind every page: a soft glow, a soft shadow and a tilted star
// field, composed on the 1120 x 760 window canvas and scaled to cover any size.
class QVBackground : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize canvas {1120, 760};

    // The scale that makes the canvas cover size, cropping the overflow evenly.
    [[nodiscard]] static qreal fitScale(QSizeF size);
    [[nodiscard]] static QImage renderScene(QSize size, const QVImage &stars);

    explicit QVBackground(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Drawn again only when the size changes: the two large blurs are composed once.
    QImage m_scene;
};

} // namespace quarnvel
