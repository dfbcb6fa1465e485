/*
 * Declares a page that switches between three panes under a shared header. It holds the controller
 * by reference, so the controller must outlive it, and keeps pointers to child widgets that Qt's
 * parent ownership deletes. The m_shown members record what was last drawn and let the show
 * methods skip needless work.
 */
#pragma once

#include "apps/ui/AppsPageServices.h"
#include "foundation/Date.h"

#include <QPointer>
#include <QWidget>

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace quarnvel {

class AppsController;
class AppsFilterPopover;
class AppsStartupPane;
class AppsUninstallPane;
class AppsUpdatesPane;
class QVIconButton;
// Declared without their values, which is enough for map keys and members here; code that names a
// value needs the full definition.
enum class AppsSection;
enum class AppsSort;

// The Software page: title, header (sections, refresh, sort, search) and the section's pane.
class AppsPane : public QWidget {
    Q_OBJECT
public:
    AppsPane(AppsController &apps, AppsPageServices services, QWidget *parent = nullptr);

    [[nodiscard]] AppsUninstallPane *uninstallPane() const { return m_uninstall; }
    [[nodiscard]] AppsUpdatesPane *updatesPane() const { return m_updates; }
    [[nodiscard]] AppsStartupPane *startupPane() const { return m_startup; }

private:
    QWidget *makeHeader();
    void showState();
    void showSection();
    void showSort();
    void showRefreshTip();
    void showFilter();
    void toggleFilter();
    void refreshSection();
    [[nodiscard]] std::string sectionQuery() const;
    void setSectionQuery(const std::string &query);

    AppsController &m_apps;
    // The page's own set, handed to each of the three panes.
    AppsPageServices m_services;
    std::map<AppsSection, QPushButton *> m_segments;
    std::map<AppsSort, QPushButton *> m_sorts;
    QVIconButton *m_refresh = nullptr;
    QLineEdit *m_search = nullptr;
    QVIconButton *m_searchButton = nullptr;
    QStackedWidget *m_panes = nullptr;
    AppsUninstallPane *m_uninstall = nullptr;
    AppsUpdatesPane *m_updates = nullptr;
    AppsStartupPane *m_startup = nullptr;
    QPushButton *m_filter = nullptr;
    // Turns null by itself when the popover is destroyed, so toggleFilter() and showState() can
    // test it.
    QPointer<AppsFilterPopover> m_filterPopover;
    AppsSection m_shownSection;
    // Section, key and ascending; unset until showSort() first runs.
    std::optional<std::tuple<AppsSection, AppsSort, bool>> m_shownOrder;
    std::optional<QString> m_shownTip;
    // The last check's time as the tooltip writes it, made once per check.
    std::optional<std::pair<Date, QString>> m_checkedTime;
};

} // namespace quarnvel
