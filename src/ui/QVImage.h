#pragma once

#include <QColor>
#include <QRectF>

#include <memory>

class QImage;
class QPainter;
class QSvgRenderer;

namespace quarnvel {

// One picture of the resources. A template picture takes the colour it is drawn with;
// an empty one (missing or undecodable file) draws nothing.
class QVImage {
public:
    QVImage() = default;
    QVImage(std::shared_ptr<QSvgRenderer> renderer, bool isTemplate);

    [[nodiscard]] bool isEmpty() const;
    [[nodiscard]] bool isTemplate() const { return m_template; }
    // Stretches the picture over rect; a template is tinted with tint.
    void paint(QPainter &painter, const QRectF &rect, const QColor &tint = Qt::white) const;
    // A template picture tinted into an image of size at scale, as paint draws it; lists keep
    // it so that scrolling does not render the picture again for every row.
    [[nodiscard]] QImage tinted(const QSizeF &size, const QColor &tint, qreal scale) const;

    [[nodiscard]] bool sameSource(const QVImage &other) const { return m_renderer == other.m_renderer; }

    // The pixels per point of what painter draws on: the image a widget is rendered into,
    // not the widget's screen.
    [[nodiscard]] static qreal deviceScale(const QPainter &painter);

private:
    std::shared_ptr<QSvgRenderer> m_renderer;
    bool m_template = false;
};

} // namespace quarnvel
