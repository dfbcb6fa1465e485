/*
 * Runs one cleaning session at a time, guarded by m_active. start() takes the keyboard, builds one
 * cover per screen and starts the countdown; the covers hand their keys to handleKey(), and two
 * timers call tick(), which judges by the clock. All endings go through stop(), which undoes what
 * start() set up. The covers hold no session state of their own: they read it from here when
 * changed() is emitted.
 */
#include "app/ScreenCleaningController.h"

#include "app/ScreenCleaningCover.h"
#include "platform/X11Connection.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <qguiapplication_platform.h>

#include <cmath>

namespace quarnvel {

ScreenCleaningController::Environment ScreenCleaningController::Environment::production()
{
    Environment environment;
    environment.grabKeyboard = []() -> std::unique_ptr<KeyboardGrab> {
        const auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        // Without an X11 connection every attempt gives null; the session still runs, but
        // functionKeysBlocked() stays false.
        if (!x11)
            return nullptr;
        // On the root window of Qt's own connection, reporting keys of our windows to them:
        // the cover still sees Escape and the stop key, nothing else sees anything.
        return X11KeyboardGrab::take(x11->connection(), x11RootWindow(x11->connection()));
    };
    return environment;
}

ScreenCleaningController::ScreenCleaningController(Environment environment, QObject *parent)
    : QObject(parent)
    , m_environment(std::move(environment))
{
    // Four checks a second keep the shown second at most about a quarter of a second late. tick()
    // emits only when the number changes.
    m_countdown.setInterval(250);
    connect(&m_countdown, &QTimer::timeout, this, &ScreenCleaningController::tick);
    m_holdTimer.setSingleShot(true);
    m_holdTimer.setInterval(holdTime);
    connect(&m_holdTimer, &QTimer::timeout, this, &ScreenCleaningController::tick);
    m_grabTimer.setInterval(m_environment.grabRetry);
    connect(&m_grabTimer, &QTimer::timeout, this, &ScreenCleaningController::retryGrab);
}

ScreenCleaningController::~ScreenCleaningController()
{
    stop();
}

std::vector<ScreenCleaningCover *> ScreenCleaningController::covers() const
{
    std::vector<ScreenCleaningCover *> shown;
    for (const Cover &cover : m_covers)
        shown.push_back(cover.view);
    return shown;
}

void ScreenCleaningController::start(ScreenCleaningDuration duration, std::optional<DesktopShortcutBinding> shortcut)
{
    // With no screen there would be no cover to receive the keys that end the session, so the
    // keyboard is not taken.
    if (m_active || QGuiApplication::screens().isEmpty())
        return;
    // Remembered before the covers take the activation. The QPointer turns null if that window is
    // deleted meanwhile, and stop() then skips it.
    m_previousWindow = QApplication::activeWindow();
    m_shortcut = std::move(shortcut);
    if (duration == ScreenCleaningDuration::manual) {
        m_endDate.reset();
        m_remaining.reset();
    } else {
        // A fixed end time instead of a count of ticks, so late or missed timer events do not
        // lengthen the session.
        m_endDate = m_environment.clock() + std::chrono::seconds(seconds(duration));
        m_remaining = seconds(duration);
    }
    // Must be set before rebuildCovers(), which returns at once when inactive. The remaining time
    // and the grab result also come first, because each cover reads them in its constructor.
    m_active = true;
    m_grab = m_environment.grabKeyboard();
    m_functionKeysBlocked = m_grab != nullptr;
    if (!m_grab) {
        // With the default 60 attempts, 50 ms apart, the retries go on for about three seconds.
        m_grabAttemptsLeft = m_environment.grabAttempts;
        m_grabTimer.start();
    }
    rebuildCovers();
    // Queued, so the covers are replaced after the signal has returned; a call that arrives after
    // stop() ends at the m_active check.
    m_screenAdded = connect(qApp, &QGuiApplication::screenAdded, this, &ScreenCleaningController::rebuildCovers,
        Qt::QueuedConnection);
    m_screenRemoved = connect(qApp, &QGuiApplication::screenRemoved, this,
        &ScreenCleaningController::rebuildCovers, Qt::QueuedConnection);
    m_countdown.start();
    emit changed();
}

void ScreenCleaningController::stop()
{
    if (!m_active)
        return;
    m_countdown.stop();
    m_holdTimer.stop();
    m_grabTimer.stop();
    m_escapeDown.reset();
    m_grab.reset();
    disconnect(m_screenAdded);
    disconnect(m_screenRemoved);
    closeCovers();
    m_active = false;
    m_functionKeysBlocked = false;
    m_remaining.reset();
    if (m_previousWindow) {
        m_previousWindow->raise();
        m_previousWindow->activateWindow();
    }
    emit changed();
}

void ScreenCleaningController::closeCovers()
{
    // Taken out first: a cover's destruction must not find itself in the list.
    const std::vector<Cover> covers = std::exchange(m_covers, {});
    for (const Cover &cover : covers) {
        // Cut off before the deletion, or the cover's destroyed signal would call stop() and end
        // the session during a mere rebuild.
        cover.identity->disconnect(this);
        cover.view->hide();
        // Deferred, because stop() can be running inside this cover's own key or close handler.
        cover.view->deleteLater();
    }
}

void ScreenCleaningController::rebuildCovers()
{
    if (!m_active)
        return;
    closeCovers();
    const QString stopKey = m_shortcut ? m_shortcut->title() : QString();
    for (QScreen *screen : QGuiApplication::screens()) {
        auto *cover = new ScreenCleaningCover(*this, stopKey);
        // Screen and geometry are set before showing, so that full screen applies to the intended
        // monitor.
        cover->setScreen(screen);
        cover->setGeometry(screen->geometry());
        cover->showFullScreen();
        cover->raise();
        cover->activateWindow();
        // A cover closed or destroyed from outside ends Wipe Mode: the keyboard is never
        // left grabbed behind a cover that is gone.
        connect(cover, &QObject::destroyed, this, [this](QObject *gone) {
            // Half torn down already: it must hear nothing more from here.
            disconnect(this, nullptr, gone, nullptr);
            // Erased before stop(), which would otherwise call hide() on a widget whose destructor
            // has already run. Only the address is compared; the object is not used.
            std::erase_if(m_covers, [gone](const Cover &cover) { return cover.identity == gone; });
            stop();
        });
        m_covers.push_back({cover, cover});
    }
}

void ScreenCleaningController::retryGrab()
{
    if (!m_active || m_grab || m_grabAttemptsLeft <= 0) {
        m_grabTimer.stop();
        return;
    }
    --m_grabAttemptsLeft;
    m_grab = m_environment.grabKeyboard();
    // The last attempt brings the count to 0 and falls through, so the timer stops whether or not
    // the grab came.
    if (!m_grab && m_grabAttemptsLeft > 0)
        return;
    // Taken, or given up: the cover's note says which.
    m_grabTimer.stop();
    if (m_grab) {
        m_functionKeysBlocked = true;
        emit changed();
    }
}

void ScreenCleaningController::tick()
{
    if (!m_active)
        return;
    const Date now = m_environment.clock();
    // Checked before the end time, so the hold also works in a manual session, which has none.
    // Should the hold timer fire a little early, the next countdown tick finds the 1200 ms
    // complete.
    if (m_escapeDown && now - *m_escapeDown >= holdTime) {
        stop();
        return;
    }
    if (!m_endDate)
        return;
    const double left = std::chrono::duration<double>(*m_endDate - now).count();
    // Rounded up so that 0 appears only when the time is over: 0.3 s left shows 1, while a late
    // tick at -1.3 s gives -1 and is clamped to 0.
    const int rounded = static_cast<int>(std::ceil(left));
    if (m_remaining != std::max(rounded, 0)) {
        m_remaining = std::max(rounded, 0);
        emit changed();
    }
    if (rounded <= 0)
        stop();
}

void ScreenCleaningController::handleKey(const QKeyEvent &event)
{
    const bool press = event.type() == QEvent::KeyPress;
    if (press && m_shortcut) {
        // Tested before the Escape handling, so a matching stop key ends the session at once
        // instead of beginning a hold.
        if (const auto pressed = DesktopShortcutBinding::from(event); pressed && pressed->sameKeys(*m_shortcut)) {
            stop();
            return;
        }
    }
    if (event.key() == Qt::Key_Escape && event.type() == QEvent::KeyRelease) {
        // Auto-repeat sends a release before each repeated press; only the real one ends the hold.
        if (event.isAutoRepeat())
            return;
        // The release counts whatever modifiers are down; otherwise letting go of Escape with
        // Shift pressed would leave the hold running.
        m_escapeDown.reset();
        m_holdTimer.stop();
        return;
    }
    const Qt::KeyboardModifiers counted
        = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    // Only a first, unmodified press starts the hold. Accepting repeats would reset the start time
    // again and again, and 1200 ms would never pass.
    if (event.key() != Qt::Key_Escape || (event.modifiers() & counted) || !press || event.isAutoRepeat())
        return;
    m_escapeDown = m_environment.clock();
    m_holdTimer.start();
}

} // namespace quarnvel
