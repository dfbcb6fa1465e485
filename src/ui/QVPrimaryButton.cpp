/*
 * Paints the filled button as a blend of a resting and a pressed look. The pressed and released
 * signals run animatePress, which moves m_pressProgress towards 1 or 0, at once under reduced
 * motion and otherwise over 120 milliseconds. Each change asks for a repaint, and paintEvent draws
 * what currentLook() works out from the progress.
 */
#include "ui/QVPrimaryButton.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace quarnvel {

QVPrimaryButton::Look QVPrimaryButton::look(bool enabled, bool pressed, bool reduceMotion)
{
    if (!enabled)
        return {0.35, 1};
    if (!pressed)
        return {1, 1};
    return {0.85, reduceMotion ? 1 : 0.97};
}

QVPrimaryButton::QVPrimaryButton(const QString &text, QWidget *parent)
    : QVCapsuleButton(text, 24, 46, parent)
{
    m_press.setDuration(120);
    m_press.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_press, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_pressProgress = value.toDouble();
        update();
    });
    connect(this, &QAbstractButton::pressed, this, [this] { animatePress(true); });
    connect(this, &QAbstractButton::released, this, [this] { animatePress(false); });
}

void QVPrimaryButton::setReduceMotion(bool reduceMotion)
{
    m_reduceMotion = reduceMotion;
    update();
}

void QVPrimaryButton::animatePress(bool pressed)
{
    const double target = pressed ? 1 : 0;
    // A running change is stopped first, so it cannot overwrite the value set below.
    m_press.stop();
    if (m_reduceMotion) {
        m_pressProgress = target;
        update();
        return;
    }
    // Starts from the progress reached so far: a release at 0.4 runs back from 0.4 without a jump.
    m_press.setStartValue(m_pressProgress);
    m_press.setEndValue(target);
    m_press.start();
}

QVPrimaryButton::Look QVPrimaryButton::currentLook() const
{
    const Look resting = look(isEnabled(), false, m_reduceMotion);
    const Look pressed = look(isEnabled(), true, m_reduceMotion);
    const double progress = isEnabled() ? m_pressProgress : 0;
    // Halfway through a press with motion allowed, opacity is 0.925 and scale 0.985.
    return {resting.opacity + (pressed.opacity - resting.opacity) * progress,
        resting.scale + (pressed.scale - resting.scale) * progress};
}

void QVPrimaryButton::paintEvent(QPaintEvent *)
{
    const Look shown = currentLook();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(shown.opacity);
    const QPointF centre = QRectF(rect()).center();
    // Moving the centre to the origin and back makes the button shrink evenly towards its middle.
    painter.translate(centre);
    painter.scale(shown.scale, shown.scale);
    painter.translate(-centre);

    const QRectF bounds = rect();
    QLinearGradient fill(bounds.left() + 0.1 * bounds.width(), bounds.top() + 0.3 * bounds.height(),
        bounds.left() + 0.9 * bounds.width(), bounds.top() + 0.7 * bounds.height());
    fill.setColorAt(0.048, Qt::white);
    fill.setColorAt(0.93, QColor::fromRgbF(0.6f, 0.6f, 0.6f));
    painter.fillPath(capsule(bounds), fill);

    painter.setPen(Qt::black);
    painter.setFont(font());
    painter.drawText(bounds, Qt::AlignCenter, text());
}

} // namespace quarnvel
