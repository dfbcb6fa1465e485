#pragma once

#include "apps/inventory/AppsApplication.h"
#include "foundation/Uuid.h"
#include "ui/SheetSync.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QAbstractButton;
class QAbstractItemModel;
class QLabel;
class QListView;
class QMessageBox;
class QStackedWidget;

namespace quarnvel {

class QVCardDelegate;
class ToolDetailsSheet;
class ToolReviewSheet;
struct AppsPageServices;

// What the Software page's checked sections (Startup, Updates) share: a stack of state pages
// that starts with "Finding your apps", a load when shown and once the page has its apps, a
// list whose rows are dropped while hidden and keep their position, the footer, and the
// review, details and alert sheets.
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

    // A centred state page: busy, the bar over a line (waiting, scanning); idle, a wrapped line
    // in the secondary colour. Under it a button, when it has a title, that does clicked.
    enum class StateLook { busy, idle };
    struct StatePage {
        QWidget *page = nullptr;
        QLabel *text = nullptr;
        QAbstractButton *button = nullptr;
    };

    // name: the section's object name, also the prefix of its parts' names.
    AppsSectionPane(const QString &name, const AppsPageServices &services, Inventory inventory, QWidget *parent);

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
    [[nodiscard]] const AppsPageServices &services() const { return m_services; }

    // The parts' names follow the section's name and a dash; an empty textName names no text.
    StatePage makeStatePage(StateLook look, const QString &name, const QString &textName,
        const QString &buttonTitle = {}, const QString &buttonName = {}, std::function<void()> clicked = {});

    // The section's list over model and delegate, its context menu asked of showContextMenu.
    QListView *makeList(QAbstractItemModel *model, QVCardDelegate *delegate, QWidget *parent);
    // The footer below the pages; stop and details are what its buttons do.
    void addFooter(FooterText layout, std::function<void()> stop, std::function<void()> details);
    // False while hidden: the rows are dropped, as they point into a result that may change
    // meanwhile, and the list's position is kept for the next showing.
    [[nodiscard]] bool rowsShown();
    // Refills the list through fill at the position it had, its current row kept.
    void refillList(const std::function<void()> &fill);

    // The review of the controller's pending plan, one sheet per plan.
    void syncReview(const std::optional<Uuid> &plan, const std::function<ToolReviewSheet *()> &make);
    // The details while showing; closed runs however the user closes them.
    void syncDetails(bool showing, const std::function<ToolDetailsSheet *()> &make, std::function<void()> closed);
    // The controller's error as an alert, worded by wording, dismissed once the user answers it.
    void syncAlert(const std::optional<std::string> &error, const QString &title, std::function<void()> dismissed,
        ErrorWording wording = nullptr);

private:
    [[nodiscard]] QString partName(const QString &part) const { return m_name + '-' + part; }

    QString m_name;
    const AppsPageServices &m_services;
    Inventory m_inventory;
    bool m_waitingForApps = false;
    QStackedWidget *m_pages = nullptr;
    QListView *m_list = nullptr;
    std::optional<int> m_keptScroll; // the list's position when it was cleared while hidden
    Footer m_footer;
    QPointer<ToolReviewSheet> m_review;
    std::optional<Uuid> m_reviewedPlan;
    QPointer<ToolDetailsSheet> m_details;
    QPointer<QMessageBox> m_alert;
};

} // namespace quarnvel
