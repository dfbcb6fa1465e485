#pragma once

#include <QObject>

#include <functional>
#include <optional>

namespace quarnvel {

// What the windows tell of whether the user can see the application. Desktops report no
// occlusion, so the main window shown, not minimised and exposed stands in for "seen";
// the application is hidden when every one of its windows is hidden or minimised.
struct WindowsSeen {
    bool applicationHidden = false;
    std::optional<bool> mainWindowSeen; // nothing without a main window

    bool operator==(const WindowsSeen &) const = default;
};

[[nodiscard]] WindowsSeen currentWindowsSeen();

// Reports currentWindowsSeen() at once and then each change of it, after the event that
// made it.
class WindowVisibility : public QObject {
    Q_OBJECT
public:
    using Changed = std::function<void(const WindowsSeen &)>;
    WindowVisibility(Changed changed, QObject *parent = nullptr);
    ~WindowVisibility() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void update();

    Changed m_changed;
    WindowsSeen m_last;
    bool m_pending = false;
};

} // namespace quarnvel
