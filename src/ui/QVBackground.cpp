/*
 * Composes the page background as one image and keeps it until the widget's size changes.
 * renderScene maps the canvas onto the asked size, then paints black, the glow, the shadow and the
 * stars in that order, each over the last. The glow and shadow are ellipses drawn at quarter size,
 * blurred by repeated box passes and stretched back when drawn.
 */
#include "ui/QVBackground.h"

#include "ui/QVImages.h"

#include <QPainter>

#include <cmath>
#include <vector>

namespace quarnvel {

namespace {

// Blurs work on a quarter-size image: the result is too soft for the lost detail to show.
constexpr int blurDownscale = 4;

// One pass of a running-sum box blur along rows (or columns) of a premultiplied image.
void boxBlurPass(QImage &image, int radius, bool horizontal)
{
    // The image is changed in place, one line at a time, and the cost per pixel does not grow with
    // the radius, because the window's sums are updated rather than added up anew. Averaging
    // premultiplied channels keeps transparent pixels from tinting the edges.
    const int w = image.width();
    const int h = image.height();
    const int lines = horizontal ? h : w;
    const int length = horizontal ? w : h;
    const int window = 2 * radius + 1;
    // A copy of the line as it was: the pixels written below would otherwise be read again as
    // input.
    std::vector<QRgb> line(static_cast<std::size_t>(length));
    for (int l = 0; l < lines; ++l) {
        const auto pixel = [&](int i) -> QRgb & {
            const int x = horizontal ? i : l;
            const int y = horizontal ? l : i;
            return reinterpret_cast<QRgb *>(image.scanLine(y))[x];
        };
        for (int i = 0; i < length; ++i)
            line[static_cast<std::size_t>(i)] = pixel(i);
        // Outside the line counts as transparent, so a shape fades out towards the image edge.
        const auto at = [&](int i) { return i < 0 || i >= length ? QRgb(0) : line[static_cast<std::size_t>(i)]; };
        long sums[4] = {0, 0, 0, 0};
        // Fills the window centred on pixel 0, from -radius to radius.
        for (int i = -radius; i <= radius; ++i) {
            const QRgb c = at(i);
            sums[0] += qAlpha(c), sums[1] += qRed(c), sums[2] += qGreen(c), sums[3] += qBlue(c);
        }
        for (int i = 0; i < length; ++i) {
            pixel(i) = qRgba(static_cast<int>(sums[1] / window), static_cast<int>(sums[2] / window),
                static_cast<int>(sums[3] / window), static_cast<int>(sums[0] / window));
            // Slides the window one step: with radius 2 at i = 5 it held 3 to 7, so 3 leaves and 8
            // enters.
            const QRgb out = at(i - radius);
            const QRgb in = at(i + radius + 1);
            sums[0] += qAlpha(in) - qAlpha(out);
            sums[1] += qRed(in) - qRed(out);
            sums[2] += qGreen(in) - qGreen(out);
            sums[3] += qBlue(in) - qBlue(out);
        }
    }
}

// An ellipse of size filled with colour and blurred with a Gaussian of the given radius,
// returned with its canvas rectangle (the ellipse plus the blur's reach).
struct BlurredShape {
    QImage image;
    QRectF rect;
};

BlurredShape blurredEllipse(QPointF centre, QSizeF size, const QColor &colour, qreal radius)
{
    // Room for the blur to fade out. For radius 157 this is 471 units; the three passes of 39
    // pixels spread 117 pixels, or 468 units, so nothing is cut off.
    const qreal reach = 3 * radius;
    const QRectF rect(centre.x() - size.width() / 2 - reach, centre.y() - size.height() / 2 - reach,
        size.width() + 2 * reach, size.height() + 2 * reach);
    QImage image(static_cast<int>(std::ceil(rect.width() / blurDownscale)),
        static_cast<int>(std::ceil(rect.height() / blurDownscale)), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner block ends this painter before the passes write to the pixels directly.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(1.0 / blurDownscale, 1.0 / blurDownscale);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(QRectF(QPointF(reach, reach), size));
    }
    // Three box passes approximate the Gaussian whose standard deviation is the radius.
    const qreal sigma = radius / blurDownscale;
    // Three boxes of width w have a variance of (w² - 1) / 4; setting that to sigma² gives w =
    // sqrt(4 sigma² + 1), and the box radius is (w - 1) / 2. Radius 157 gives sigma 39.25 and box
    // 39. At least 1, so that a small radius still blurs.
    const int box = std::max(1, static_cast<int>(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2)));
    for (int pass = 0; pass < 3; ++pass) {
        boxBlurPass(image, box, true);
        boxBlurPass(image, box, false);
    }
    return {image, rect};
}

} // namespace

qreal QVBackground::fitScale(QSizeF size)
{
    // The larger ratio wins: 2240 x 760 gives max(2, 1) = 2, so the canvas becomes 1520 high and
    // loses 380 at the top and at the bottom.
    return std::max(size.width() / canvas.width(), size.height() / canvas.height());
}

QImage QVBackground::renderScene(QSize size, const QVImage &stars)
{
    QImage scene(size, QImage::Format_ARGB32_Premultiplied);
    scene.fill(Qt::transparent);
    QPainter painter(&scene);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const qreal scale = fitScale(size);
    // Together these three steps put the canvas centre on the image centre; points go through them
    // from last to first, so the order matters.
    painter.translate(size.width() / 2.0, size.height() / 2.0);
    painter.scale(scale, scale);
    painter.translate(-canvas.width() / 2.0, -canvas.height() / 2.0);

    painter.fillRect(QRectF(QPointF(0, 0), canvas), Qt::black);

    const auto glow
        = blurredEllipse({650, 719}, {933, 777}, QColor::fromRgbF(94 / 255.0f, 94 / 255.0f, 94 / 255.0f), 157);
    painter.setOpacity(0.7);
    painter.drawImage(glow.rect, glow.image);

    const auto shadow = blurredEllipse({399, 843}, {824, 686}, Qt::black, 71);
    painter.setOpacity(1);
    painter.drawImage(shadow.rect, shadow.image);

    painter.save();
    painter.translate(713, 82);
    painter.rotate(-132.94);
    painter.setOpacity(0.6);
    // The picture is centred on the origin, so it turns about its own middle, which lands at (713,
    // 82).
    stars.paint(painter, QRectF(-916 / 2.0, -741 / 2.0, 916, 741));
    painter.restore();
    return scene;
}

QVBackground::QVBackground(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Qt no longer clears the background first, so paintEvent has to cover the widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void QVBackground::paintEvent(QPaintEvent *)
{
    if (m_scene.size() != size())
        m_scene = renderScene(size(), QVImages::shared().image(QStringLiteral("qv-stars"), QStringLiteral("svg")));
    QPainter painter(this);
    painter.drawImage(0, 0, m_scene);
}

} // namespace quarnvel
