#pragma once

#include "ui/AppPage.h"

#include <QAbstractButton>

namespace quarnvel {

class QVSidebar;

// One 84 x 56 page entry: icon above title on a rounded tile. Checked means selected.
class QVSidebarEntry : public QAbstractButton {
    Q_OBJECT
public:
    QVSidebarEntry(AppPage page, QVSidebar &sidebar);

    [[nodiscard]] AppPage page() const { return m_page; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    [[nodiscard]] bool hitButton(const QPoint &position) const override;
    // Selection follows the navigation, not the click.
    void nextCheckState() override { }

private:
    AppPage m_page;
    QVSidebar &m_sidebar;
};

} // namespace quarnvel
