#pragma once

#include "status/engine/StatusProcess.h"

#include <QWidget>

#include <array>

namespace quarnvel {

class StatusController;

// The titles above the process rows; pressing one sorts by it through the controller, and
// the current sort column is lit with a chevron for its direction.
class StatusProcessHeader : public QWidget {
    Q_OBJECT
public:
    explicit StatusProcessHeader(StatusController &status, QWidget *parent = nullptr);

    // "Name (" + the number of groups + ")".
    void setGroupCount(std::size_t count);
    // Right of the titles: room for the rows' scroll bar besides the padding.
    void setTrailingInset(int inset);
    [[nodiscard]] int trailingInset() const { return m_trailingInset; }

    [[nodiscard]] QString title(StatusProcessSort column) const;
    // Where a column's title sits, and the column under a point, if any.
    [[nodiscard]] QRect columnRect(StatusProcessSort column) const;
    [[nodiscard]] std::optional<StatusProcessSort> columnAt(QPoint point) const;

    [[nodiscard]] QSize sizeHint() const override;

    static constexpr int height = 30;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    StatusController &m_status;
    std::size_t m_groupCount = 0;
    int m_trailingInset = 16;
};

} // namespace quarnvel
