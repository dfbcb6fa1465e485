#pragma once

#include "status/engine/StatusProcess.h"

#include <QWidget>

class QAbstractButton;

#include <array>

namespace quarnvel {

class StatusController;

// The titles above the process rows, each a button that sorts by it through the controller;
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
    // Where a column's title sits.
    [[nodiscard]] QRect columnRect(StatusProcessSort column) const;

    [[nodiscard]] QSize sizeHint() const override;

    static constexpr int height = 30;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeTitles();

    StatusController &m_status;
    std::size_t m_groupCount = 0;
    int m_trailingInset = 16;
    std::array<QAbstractButton *, std::size(allStatusProcessSorts)> m_titles {};
};

} // namespace quarnvel
