#pragma once

#include <QWidget>

namespace quarnvel {

class AppNavigation;
class QVBackground;
class QVSidebar;
class QVTopLinks;

// The frame of every page: the backdrop, the sidebar, the page content to its right and
// the top links near the top-right corner.
class QVShell : public QWidget {
    Q_OBJECT
public:
    explicit QVShell(AppNavigation &navigation, QWidget *parent = nullptr);

    // The page content; the shell owns it from now on.
    void setContent(QWidget *content);
    [[nodiscard]] QWidget *content() const { return m_content; }
    [[nodiscard]] QVSidebar *sidebar() const { return m_sidebar; }
    [[nodiscard]] QVTopLinks *topLinks() const { return m_topLinks; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutLayers();

    QVBackground *m_background;
    QWidget *m_content = nullptr;
    QVSidebar *m_sidebar;
    QVTopLinks *m_topLinks;
};

} // namespace quarnvel
