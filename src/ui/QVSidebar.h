#pragma once

#include "ui/PreviewPage.h"

#include <QWidget>

#include <optional>
#include <vector>

namespace quarnvel {

class PreviewNavigation;
class QVSidebarEntry;

// The 132-point column of page entries on the left of every page.
class QVSidebar : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 132;

    // The order of the entries, the same as the View menu's.
    static constexpr std::array order {PreviewPage::clean, PreviewPage::software, PreviewPage::analyze,
        PreviewPage::status, PreviewPage::optimize, PreviewPage::duplicates, PreviewPage::oldFiles,
        PreviewPage::activity};
    [[nodiscard]] static QString title(PreviewPage page);
    [[nodiscard]] static QString iconName(PreviewPage page);

    explicit QVSidebar(PreviewNavigation &navigation, QWidget *parent = nullptr);

    [[nodiscard]] std::optional<PreviewPage> hovered() const { return m_hovered; }
    [[nodiscard]] bool isSelected(PreviewPage page) const;

private:
    friend class QVSidebarEntry;
    void choose(PreviewPage page);
    void enter(PreviewPage page);
    void leave(PreviewPage page);
    void refresh();

    PreviewNavigation &m_navigation;
    std::optional<PreviewPage> m_hovered;
    std::vector<QVSidebarEntry *> m_entries;
};

} // namespace quarnvel
