#pragma once

#include "app/DesktopShortcutBinding.h"
#include "foundation/Date.h"
#include "foundation/PreferenceValues.h"
#include "platform/X11KeyboardGrab.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QKeyEvent;
class QWidget;

namespace quarnvel {

class ScreenCleaningCover;

// Wipe Mode: a black cover on every screen, the keyboard kept from everything else, a
// countdown, and the ways out (the stop key, a held Escape, the held capsule, the end).
class ScreenCleaningController : public QObject {
    Q_OBJECT
public:
    struct Environment {
        Clock clock = systemNow;
        // The keyboard, held while the covers show; nothing when it cannot be taken.
        std::function<std::unique_ptr<KeyboardGrab>()> grabKeyboard = [] { return nullptr; };
        // A refused grab is tried again this often, this many times: the global shortcut
        // that started Wipe Mode holds the keyboard until its keys are released.
        std::chrono::milliseconds grabRetry {50};
        int grabAttempts = 60;
        // An X11 grab on the application's own display connection, when it has one.
        [[nodiscard]] static Environment production();
    };

    static constexpr std::chrono::milliseconds holdTime {1200};

    explicit ScreenCleaningController(Environment environment, QObject *parent = nullptr);
    ~ScreenCleaningController() override;

    [[nodiscard]] bool active() const { return m_active; }
    [[nodiscard]] std::optional<int> remaining() const { return m_remaining; }
    [[nodiscard]] bool functionKeysBlocked() const { return m_functionKeysBlocked; }
    [[nodiscard]] const std::optional<DesktopShortcutBinding> &shortcut() const { return m_shortcut; }
    [[nodiscard]] std::vector<ScreenCleaningCover *> covers() const;

    void start(ScreenCleaningDuration duration, std::optional<DesktopShortcutBinding> shortcut);
    void stop();
    // Every key press and release the covers receive.
    void handleKey(const QKeyEvent &event);
    // The checks of the countdown and the Escape hold against the clock; the timers run it.
    void tick();

signals:
    void changed();

private:
    void rebuildCovers();
    void closeCovers();
    void retryGrab();

    Environment m_environment;
    bool m_active = false;
    std::optional<int> m_remaining;
    bool m_functionKeysBlocked = false;
    // Each cover with its QObject identity, which still compares while the cover is torn down.
    struct Cover {
        QObject *identity;
        ScreenCleaningCover *view;
    };
    std::vector<Cover> m_covers;
    QTimer m_countdown;
    QTimer m_holdTimer;
    QTimer m_grabTimer;
    int m_grabAttemptsLeft = 0;
    std::optional<Date> m_escapeDown;
    std::unique_ptr<KeyboardGrab> m_grab;
    std::optional<Date> m_endDate;
    std::optional<DesktopShortcutBinding> m_shortcut;
    QPointer<QWidget> m_previousWindow;
    QMetaObject::Connection m_screenAdded;
    QMetaObject::Connection m_screenRemoved;
};

} // namespace quarnvel
