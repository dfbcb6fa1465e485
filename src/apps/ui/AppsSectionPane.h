#pragma once

#include "apps/inventory/AppsApplication.h"

#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QAbstractItemModel;
class QLabel;
class QListView;
class QStackedWidget;

namespace quarnvel {

class QVCardDelegate;

// What the Software page's checked sections (Startup, Updates) share: a stack of state pages
// that starts with "Finding your apps", a load when shown and once the page has its apps, a
// list whose rows are dropped while hidden and keep their position, and the footer.
class AppsSectionPane : public QWidget {
    Q_OBJECT
public:
    // The page's fresh application inventory, read when the section loads or checks.
    using Inventory = std::function<std::optional<AppsInventoryResult>()>;
    // The page the state pages start with: "Finding your apps".
    static constexpr int waitingPage = 0;

    // The page is still building its application inventory; turning false loads the section.
    void setWaitingForApps(bool waiting);

    [[nodiscard]] QListView *list() const { return m_list; }

protected:
    // The footer's parts: progress bar, text, Stop and Details.
    struct Footer {
        QWidget *bar = nullptr;
        QWidget *busy = nullptr;
        QLabel *text = nullptr;
        QAbstractButton *stop = nullptr;
        QAbstractButton *details = nullptr;
    };
    enum class FooterText { beside, wrapped }; // Stop beside the text, or the text filling the row

    // name: the section's object name, also the prefix of its parts' names.
    AppsSectionPane(const QString &name, Inventory inventory, QWidget *parent);

    void showEvent(QShowEvent *event) override;

    // Asks the controller to load, unless it has a result already.
    virtual void load() = 0;
    // Shows the controller's state; starts with rowsShown().
    virtual void showState() = 0;
    virtual void clearRows() = 0;
    virtual void showContextMenu(const QPoint &at) = 0;

    [[nodiscard]] bool waitingForApps() const { return m_waitingForApps; }
    [[nodiscard]] std::optional<AppsInventoryResult> inventory() const { return m_inventory(); }
    // The state pages; the waiting page is waitingPage, the section adds its own after it.
    [[nodiscard]] QStackedWidget *pages() const { return m_pages; }
    [[nodiscard]] const Footer &footer() const { return m_footer; }

    // The section's list over model and delegate, its context menu asked of showContextMenu.
    QListView *makeList(QAbstractItemModel *model, QVCardDelegate *delegate, QWidget *parent);
    // The footer below the pages; stop and details are what its buttons do.
    void addFooter(FooterText layout, std::function<void()> stop, std::function<void()> details);
    // False while hidden: the rows are dropped, as they point into a result that may change
    // meanwhile, and the list's position is kept for the next showing.
    [[nodiscard]] bool rowsShown();
    // Refills the list through fill at the position it had, its current row kept.
    void refillList(const std::function<void()> &fill);

private:
    QString m_name;
    Inventory m_inventory;
    bool m_waitingForApps = false;
    QStackedWidget *m_pages = nullptr;
    QListView *m_list = nullptr;
    std::optional<int> m_keptScroll; // the list's position when it was cleared while hidden
    Footer m_footer;
};

} // namespace quarnvel
