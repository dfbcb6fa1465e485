/*
 * Shows one black window with the session's text and a hold button, and forwards key events to the
 * controller. The state stays in the controller: refresh() reads it once during construction and
 * again at each changed() signal. The button and closeEvent() both end in the controller's stop(),
 * which hides this cover and schedules its deletion.
 */
#include "app/ScreenCleaningCover.h"

#include "app/ScreenCleaningController.h"
#include "ui/QVKeyboardFocus.h"
#include "ui/QVPill.h"
#include "ui/QVStyle.h"

#include <QAbstractButton>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace quarnvel {

namespace {

// Ends Wipe Mode after a press held still for the hold time; its accessible press ends it at once.
class HoldCapsule : public QAbstractButton {
public:
    HoldCapsule(std::function<void()> onHold, QWidget *parent)
        : QAbstractButton(parent)
    {
        setObjectName("qv-wipe-hold");
        setText(tr("Hold to exit"));
        setAccessibleName(text());
        setFont(QVStyle::systemFont(13));
        m_timer.setSingleShot(true);
        m_timer.setInterval(ScreenCleaningController::holdTime);
        connect(&m_timer, &QTimer::timeout, this, onHold);
        // The mouse handlers below do not call the base class, so a mouse press never emits
        // clicked. This connection serves presses made without the mouse, such as the accessible
        // one.
        connect(this, &QAbstractButton::clicked, this, onHold);
    }

    QSize sizeHint() const override
    {
        return fontMetrics().size(Qt::TextSingleLine, text()) + QSize(24, 24);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // An alpha of 31 out of 255 is about 12 percent white over the black cover.
        paintPill(painter, *this, {QColor(255, 255, 255, 31), Qt::white});
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        // Kept as the fixed point from which mouseMoveEvent() measures the drift.
        m_pressedAt = event->position();
        m_timer.start();
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        // Measured from the press point, not from the last move, so slow drift adds up. An offset
        // of (6, 8) is exactly 10 and still holds; (8, 8) is about 11.3 and cancels. Moving back
        // does not restart the timer; that takes a new press.
        if (QLineF(m_pressedAt, event->position()).length() > 10)
            m_timer.stop();
    }
    // A click alone does nothing: only the hold, or the accessible press, ends Wipe Mode.
    void mouseReleaseEvent(QMouseEvent *) override { m_timer.stop(); }

private:
    QTimer m_timer;
    QPointF m_pressedAt;
};

QLabel *whiteLabel(const QString &text, const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
    return label;
}

} // namespace

QString ScreenCleaningCover::timeLeft(int seconds)
{
    // The seconds are padded to two digits and the minutes are not: 125 gives "2:05 left" and 9
    // gives "0:09 left".
    return QStringLiteral("%1:%2 left").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

ScreenCleaningCover::ScreenCleaningCover(ScreenCleaningController &controller, const QString &stopKey, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_controller(controller)
{
    setObjectName("qv-wipe-cover");
    // A cover closed from outside is thereby destroyed as well, and the controller watches for
    // that signal.
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    setProperty(QVKeyboardFocus::noRingProperty, true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);
    // Makes Qt fill the window with the palette's black; the class needs no paint code of its own.
    setAutoFillBackground(true);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(36, 36, 36, 36);
    column->setSpacing(12);
    column->addStretch(1);
    column->addWidget(whiteLabel(tr("Screen and keyboard covered"), QVStyle::systemFont(13, QFont::Bold), this));
    // Fixed-width digits, so the line does not shift as the seconds count down.
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    digits.setPixelSize(13);
    // Created empty; refresh() supplies the text or hides the label.
    m_remaining = whiteLabel({}, digits, this);
    m_remaining->setObjectName("qv-wipe-remaining");
    column->addWidget(m_remaining);
    auto *instruction = whiteLabel(stopKey.isEmpty() ? tr("Hold Escape to exit.")
                                                     : tr("Press %1, or hold Escape to exit.").arg(stopKey),
        QVStyle::systemFont(13), this);
    instruction->setObjectName("qv-wipe-instruction");
    column->addWidget(instruction);
    m_note = whiteLabel(tr("Function keys need Accessibility access in Settings."), QVStyle::systemFont(11), this);
    m_note->setObjectName("qv-wipe-note");
    column->addWidget(m_note);
    column->addWidget(new HoldCapsule([this] { m_controller.stop(); }, this), 0, Qt::AlignHCenter);
    column->addStretch(1);

    connect(&m_controller, &ScreenCleaningController::changed, this, &ScreenCleaningCover::refresh);
    // Needed because a cover built after a screen change gets no changed() signal from the
    // rebuild; without this call it would show an empty time line until the next change.
    refresh();
}

void ScreenCleaningCover::refresh()
{
    const auto remaining = m_controller.remaining();
    // A manual session has no remaining value, so the line disappears instead of showing zero.
    m_remaining->setVisible(remaining.has_value());
    if (remaining)
        m_remaining->setText(timeLeft(*remaining));
    // Visible while the keyboard is not grabbed. When a retry succeeds, changed() brings us here
    // and the note goes; when the retries run out, it stays.
    m_note->setVisible(!m_controller.functionKeysBlocked());
}

bool ScreenCleaningCover::event(QEvent *event)
{
    // No menu or window shortcut acts while the keyboard is covered.
    if (event->type() == QEvent::ShortcutOverride) {
        // Accepting the override tells Qt to deliver the key as an ordinary key press, which then
        // reaches keyPressEvent() and the controller.
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void ScreenCleaningCover::closeEvent(QCloseEvent *event)
{
    // Closed by the window system: Wipe Mode ends rather than leaving the keyboard held.
    QWidget::closeEvent(event);
    // Does nothing if the session has already ended, since stop() returns when inactive.
    m_controller.stop();
}

void ScreenCleaningCover::keyPressEvent(QKeyEvent *event)
{
    // The session may be over when this returns. The cover still exists then, because the
    // controller deletes it only from the event loop.
    m_controller.handleKey(*event);
}

void ScreenCleaningCover::keyReleaseEvent(QKeyEvent *event)
{
    m_controller.handleKey(*event);
}

} // namespace quarnvel
