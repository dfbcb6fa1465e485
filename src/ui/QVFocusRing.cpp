#include "ui/QVFocusRing.h"

#include "ui/QVStyle.h"

#include <QPainter>
#include <QProxyStyle>

#include <algorithm>

namespace quarnvel {

namespace {

// Room for both lines outside the control, and the ring above the control's containers, so
// a row as tall as its buttons does not cut it off. No mask: the common style's is a
// rectangular band, which cuts a rounded ring off at its corners.
class RingStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        if (metric == PM_FocusFrameHMargin || metric == PM_FocusFrameVMargin)
            return 2 * QVFocusRing::width;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
        QStyleHintReturn *returned) const override
    {
        if (hint == SH_FocusFrame_AboveWidget)
            return 1;
        if (hint == SH_FocusFrame_Mask)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

} // namespace

QVFocusRing::QVFocusRing(QWidget *parent)
    : QFocusFrame(parent)
{
    setObjectName(QStringLiteral("qv-focus-ring"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *style = new RingStyle;
    style->setParent(this);
    setStyle(style);
}

void QVFocusRing::paintEvent(QPaintEvent *)
{
    if (!widget() || !parentWidget())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // Controls up to a large button's height are capsules in this kit; larger ones have the
    // cards' corners.
    const bool capsule = widget()->height() <= 46;
    // A control that reaches the edge of the area that holds the ring (a list filling a
    // scrolled page) has the ring inside its own edge there, so it still shows whole.
    const QRect shown = rect() & QRect(mapFromParent(QPoint(0, 0)), parentWidget()->size());
    const auto line = [&](int inset, const QColor &colour) {
        const qreal middle = inset + width / 2.0;
        const QRectF path = QRectF(shown).adjusted(middle, middle, -middle, -middle);
        const qreal radius = capsule ? path.height() / 2 : 8 + 2 * width - middle;
        painter.setPen(QPen(colour, width));
        painter.drawRoundedRect(path, std::min(radius, path.width() / 2), std::min(radius, path.width() / 2));
    };
    line(0, QVStyle::text());
    line(width, Qt::black);
}

} // namespace quarnvel
