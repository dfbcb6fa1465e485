#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

class QWidget;

namespace quarnvel {

// The animation clock of a moving layer: redraws its view at most 30 times a second,
// only while the layer is active and the view is visible, so an idle or hidden layer costs nothing.
class QVTimeline : public QObject {
    Q_OBJECT
public:
    // Seconds since 2001-01-01 00:00:00 UTC, the time every motion is a function of.
    using Clock = std::function<double()>;
    [[nodiscard]] static double wallClock();

    explicit QVTimeline(QWidget *view, Clock clock = wallClock);

    void setActive(bool active);
    [[nodiscard]] bool isActive() const { return m_active; }
    [[nodiscard]] bool isRunning() const { return m_timer.isActive(); }
    [[nodiscard]] double now() const { return m_clock(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();

    QWidget *m_view;
    Clock m_clock;
    QTimer m_timer;
    bool m_active = false;
};

} // namespace quarnvel
