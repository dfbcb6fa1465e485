#pragma once

#include "ui/PreviewPage.h"

#include <QAbstractButton>

namespace quarnvel {

class QVSidebar;

// One 84 x 56 page entry: icon above title on a rounded tile. Checked means selected.
class QVSidebarEntry : public QAbstractButton {
    Q_OBJECT
public:
    QVSidebarEntry(PreviewPage page, QVSidebar &sidebar);

    [[nodiscard]] PreviewPage page() const { return m_page; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    [[nodiscard]] bool hitButton(const QPoint &position) const override;
    // Selection follows the navigation, not the click.
    void nextCheckState() override { }

private:
    PreviewPage m_page;
    QVSidebar &m_sidebar;
};

} // namespace quarnvel
