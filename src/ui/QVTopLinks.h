#pragma once

#include <QWidget>

class QMenu;

namespace quarnvel {

class AppNavigation;
class QVLinkButton;

// The Tools menu and the Recover link near the top-right corner of every page.
class QVTopLinks : public QWidget {
    Q_OBJECT
public:
    explicit QVTopLinks(AppNavigation &navigation, QWidget *parent = nullptr);

    // Rebuilt from the current preferences each time it opens.
    [[nodiscard]] QMenu *toolsMenu() const { return m_menu; }
    void rebuildToolsMenu();

private:
    AppNavigation &m_navigation;
    QVLinkButton *m_tools;
    QMenu *m_menu;
};

} // namespace quarnvel
