#pragma once

#include <QObject>
#include <QPointer>
#include <QRectF>

#include <functional>
#include <optional>

class QWidget;

namespace quarnvel {

namespace AnalyzeWindowLayout {

// How far below the top of a view the window's content begins, both rectangles in the
// view's coordinates: 0 to 128 points, 32 for geometry that cannot be used.
[[nodiscard]] double topInset(const QRectF &viewBounds, const QRectF &layoutRect, bool isFlipped);

} // namespace AnalyzeWindowLayout

// Follows the window of a view (its size, full screen and screen) and reports the view's
// top inset whenever it changes: at most once per event-loop turn, with the newest value.
class AnalyzeWindowInsetObserver : public QObject {
    Q_OBJECT
public:
    explicit AnalyzeWindowInsetObserver(QWidget &view);

    // Nothing is measured or reported while there is no report.
    void setReport(std::function<void(double)> report);
    void measure();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void bindWindow();
    void deliver();

    QWidget &m_view;
    QPointer<QWidget> m_window;
    QMetaObject::Connection m_screen;
    std::function<void(double)> m_report;
    std::optional<double> m_delivered;
    std::optional<double> m_pending;
    bool m_scheduled = false;
};

} // namespace quarnvel
