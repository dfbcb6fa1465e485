#pragma once

#include "analyze/controller/AnalyzeInspectorModel.h"
#include "analyze/disposal/AnalyzeTrashPlan.h"
#include "analyze/engine/AnalyzeModel.h"
#include "analyze/ui/AnalyzeInspectorView.h"
#include "ui/ToolDetailsSheet.h"
#include "ui/ToolReviewSheet.h"

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QHBoxLayout;
class QMenu;

namespace quarnvel {

class AnalyzeBreadcrumbBar;
class AnalyzeController;
class AnalyzeInspectorView;
class AnalyzeListModel;
class AnalyzeRowList;
class AnalyzeSidebar;
class AnalyzeTreemapCanvas;
class FileSearchController;
class FileSearchResults;
class QuickLookPreview;
class ToolDetailsSheet;
class ToolReviewSheet;

// The removal review the page shows for a plan of the disposal flow; absent hooks hide
// the removal line of the item menu.
struct AnalyzeRemovalHooks {
    std::function<bool(const AnalyzeEntry &)> canRemove;
    std::function<QString(const AnalyzeEntry &)> actionTitle;
    std::function<void(const AnalyzeEntry &)> request;

    [[nodiscard]] bool available() const { return canRemove && actionTitle && request; }
};

// The Analyze page: the sidebar, the path bar with status, search and actions, and one
// main view (search results, scan progress, nothing yet, Biggest Files or the treemap),
// with the inspector, skipped-folders and error sheets.
class AnalyzePage : public QWidget {
    Q_OBJECT
public:
    struct Services {
        QuickLookPreview &preview;
        // Opens a file in its default application, or a folder in the file manager.
        std::function<void(const std::string &path)> openFile;
        std::function<void(const FileUrl &)> reveal;
        std::function<void(const QString &)> copyText;
        AnalyzeInspectorModel::Measure measure = AnalyzeInspectorModel::liveMeasure();
        AnalyzeRemovalHooks removal;
        // The scan progress view fades in after this, so a short scan never flashes it.
        std::chrono::milliseconds revealDelay {300};
    };
    enum class MainView { search, loading, empty, biggestFiles, treemap };

    AnalyzePage(AnalyzeController &analyze, FileSearchController &search, Services services, QWidget *parent = nullptr);
    ~AnalyzePage() override;

    [[nodiscard]] MainView mainView() const;
    [[nodiscard]] AnalyzeInspectorModel &inspector() { return m_inspector; }
    [[nodiscard]] AnalyzeInspectorView *inspectorSheet() const { return m_inspectorSheet; }
    [[nodiscard]] ToolDetailsSheet *skippedSheet() const { return m_skippedSheet; }
    [[nodiscard]] AnalyzeTreemapCanvas *treemap() const { return m_treemap; }
    [[nodiscard]] AnalyzeSidebar *sidebar() const { return m_sidebar; }
    [[nodiscard]] AnalyzeBreadcrumbBar *breadcrumbBar() const { return m_breadcrumb; }
    // The item menu of an entry, as the list, the treemap and the cards show it.
    [[nodiscard]] QMenu *entryMenu(const AnalyzeEntry &entry, QWidget *parent);
    void inspect(const AnalyzeEntry &entry);
    // Space: previews the chosen row of the list with focus, elsewhere the selected hit or item;
    // false when there is nothing to preview.
    bool previewSelection();
    // The review of the controller's pending plan, open exactly while that plan waits.
    [[nodiscard]] ToolReviewSheet *reviewSheet() const { return m_review; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void chooseMainView();
    void presentInspector();
    void presentSkipped();
    void presentError();
    void showNextAlert();
    void presentReview();
    [[nodiscard]] bool searchActive() const;

    AnalyzeController &m_analyze;
    FileSearchController &m_search;
    Services m_services;
    AnalyzeInspectorModel m_inspector;
    std::unique_ptr<AnalyzeListModel> m_list;
    AnalyzeSidebar *m_sidebar;
    AnalyzeBreadcrumbBar *m_breadcrumb;
    QStackedWidget *m_main;
    FileSearchResults *m_results;
    QWidget *m_loading;
    QLabel *m_loadingCount;
    QLabel *m_loadingPath;
    QWidget *m_empty;
    AnalyzeRowList *m_biggest;
    AnalyzeTreemapCanvas *m_treemap;
    QPointer<AnalyzeInspectorView> m_inspectorSheet;
    QPointer<ToolDetailsSheet> m_skippedSheet;
    QPointer<QWidget> m_alert;
    // Title and text of the errors still to be shown, oldest first.
    std::deque<std::pair<QString, QString>> m_alerts;
    QPointer<ToolReviewSheet> m_review;
    std::optional<AnalyzeTrashPlan> m_reviewedPlan;
};

} // namespace quarnvel
