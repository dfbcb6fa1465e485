#pragma once

#include "apps/ui/AppsPageServices.h"

#include <QWidget>

#include <map>
#include <optional>
#include <utility>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace quarnvel {

class AppsController;
class AppsUninstallPane;
class QVIconButton;
enum class AppsSection;
enum class AppsSort;

// The Software page: title, header (sections, refresh, sort, search) and the section's pane.
class AppsPane : public QWidget {
    Q_OBJECT
public:
    AppsPane(AppsController &apps, AppsPageServices services, QWidget *parent = nullptr);

    [[nodiscard]] AppsUninstallPane *uninstallPane() const { return m_uninstall; }

private:
    QWidget *makeHeader();
    QWidget *makeWaiting();
    void showState();
    void showSection();
    void showSort();

    AppsController &m_apps;
    AppsPageServices m_services;
    std::map<AppsSection, QPushButton *> m_segments;
    std::map<AppsSort, QPushButton *> m_sorts;
    QVIconButton *m_refresh = nullptr;
    QLineEdit *m_search = nullptr;
    QVIconButton *m_searchButton = nullptr;
    QStackedWidget *m_panes = nullptr;
    AppsUninstallPane *m_uninstall = nullptr;
    AppsSection m_shownSection;
    std::optional<std::pair<AppsSort, bool>> m_shownOrder;
};

} // namespace quarnvel
