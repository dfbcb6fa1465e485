#pragma once

#include "ui/AppPage.h"

#include <QWidget>

#include <optional>
#include <vector>

namespace quarnvel {

class AppNavigation;
class QVSidebarEntry;

// The 132-point column of page entries on the left of every page.
class QVSidebar : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 132;

    // The order of the entries, the same as the View menu's.
    static constexpr std::array order {AppPage::clean, AppPage::software, AppPage::analyze,
        AppPage::status, AppPage::optimize, AppPage::duplicates, AppPage::oldFiles,
        AppPage::activity};
    [[nodiscard]] static QString title(AppPage page);
    [[nodiscard]] static QString iconName(AppPage page);

    explicit QVSidebar(AppNavigation &navigation, QWidget *parent = nullptr);

    [[nodiscard]] std::optional<AppPage> hovered() const { return m_hovered; }
    [[nodiscard]] bool isSelected(AppPage page) const;

private:
    friend class QVSidebarEntry;
    void choose(AppPage page);
    void enter(AppPage page);
    void leave(AppPage page);
    void refresh();

    AppNavigation &m_navigation;
    std::optional<AppPage> m_hovered;
    std::vector<QVSidebarEntry *> m_entries;
};

} // namespace quarnvel
