#pragma once

#include "analyze/controller/AnalyzeControllerDependencies.h"
#include "analyze/disposal/AnalyzeTrashPlan.h"
#include "analyze/controller/AnalyzeGrowth.h"
#include "analyze/controller/AnalyzeMode.h"
#include "analyze/controller/AnalyzeNavigation.h"
#include "analyze/controller/AnalyzePresentationGroup.h"
#include "analyze/controller/AnalyzeReadAccessStore.h"
#include "analyze/controller/AnalyzeResultCache.h"
#include "analyze/presentation/AnalyzeListPresentation.h"
#include "analyze/presentation/AnalyzeTreemapLayout.h"
#include "foundation/Uuid.h"
#include "foundation/qt/ControllerTask.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quarnvel {

class AppOperationCoordinator;
class AnalyzeMountWatch;

// The model behind the Analyze page, on the main thread: at most one scan run at a time
// under a shared admission, the saved map and provisional rows while it measures, recent
// results in memory and on disk, one automatic refinement of a budget-limited scan,
// navigation with breadcrumbs and opened groups, and the list and treemap presentation.
// A run publishes only while its generation is current and gives its admission back on
// every path, also when the controller is destroyed while it runs.
class AnalyzeController : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<quarnvel::AnalyzeScanResult> result READ result NOTIFY resultChanged)
    Q_PROPERTY(std::optional<quarnvel::AnalyzeLargestFilesResult> largestResult READ largestResult NOTIFY
            largestResultChanged)
    Q_PROPERTY(bool scanning READ scanning NOTIFY scanningChanged)
    Q_PROPERTY(bool refinementQueued READ refinementQueued NOTIFY refinementQueuedChanged)
    Q_PROPERTY(bool refining READ refining NOTIFY refiningChanged)
    Q_PROPERTY(bool stoppingRefinement READ stoppingRefinement NOTIFY stoppingRefinementChanged)
    Q_PROPERTY(std::optional<std::string> refinementMessage READ refinementMessage NOTIFY refinementMessageChanged)
    Q_PROPERTY(bool moving READ moving NOTIFY movingChanged)
    Q_PROPERTY(bool preparing READ preparing NOTIFY preparingChanged)
    Q_PROPERTY(std::string progressPath READ progressPath NOTIFY progressPathChanged)
    Q_PROPERTY(qint64 visitedEntries READ visitedEntries NOTIFY visitedEntriesChanged)
    Q_PROPERTY(quarnvel::AnalyzeMode mode READ mode NOTIFY modeChanged)
    Q_PROPERTY(std::vector<quarnvel::AnalyzePresentationGroup> groups READ groups NOTIFY groupsChanged)
    Q_PROPERTY(std::optional<std::string> selectedID READ selectedID WRITE setSelectedID NOTIFY selectedIDChanged)
    Q_PROPERTY(
        std::optional<std::string> errorMessage READ errorMessage WRITE setErrorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(bool showingIssues READ showingIssues WRITE setShowingIssues NOTIFY showingIssuesChanged)
    Q_PROPERTY(bool usedLongerBudget READ usedLongerBudget NOTIFY usedLongerBudgetChanged)
    Q_PROPERTY(std::set<std::string> sizingIDs READ sizingIDs NOTIFY sizingIDsChanged)
    Q_PROPERTY(std::optional<double> scanFraction READ scanFraction NOTIFY scanFractionChanged)
    Q_PROPERTY(bool showingSavedMap READ showingSavedMap NOTIFY showingSavedMapChanged)
    Q_PROPERTY(std::optional<quarnvel::AnalyzeGrowth> growth READ growth NOTIFY growthChanged)
    Q_PROPERTY(std::vector<quarnvel::FileUrl> volumes READ volumes NOTIFY volumesChanged)
    Q_PROPERTY(std::optional<quarnvel::AnalyzeTrashPlan> pendingPlan READ pendingPlan NOTIFY pendingPlanChanged)
    Q_PROPERTY(std::optional<quarnvel::AnalyzeTrashReceipt> lastReceipt READ lastReceipt NOTIFY lastReceiptChanged)
    Q_PROPERTY(bool hasReadAccessGrants READ hasReadAccessGrants NOTIFY hasReadAccessGrantsChanged)

public:
    // The totals of the folders' views kept in memory, by folder path: bytes and whether
    // they are a lower bound.
    using ViewFigures = std::unordered_map<std::string, std::pair<std::int64_t, bool>>;
    using Mode = AnalyzeMode;
    static constexpr double snapshotValidity = 300; // seconds on the configuration's clock
    static constexpr std::size_t snapshotsKept = 12;
    static constexpr std::size_t snapshotEntriesKept = 20'000;
    static constexpr double treemapGap = 4.0;
    // Up to this many visible entries the treemap is laid out at once, within a frame;
    // more are laid out off the main thread.
    static constexpr std::size_t inlineLayoutEntries = 2'000;

    struct TreemapKey {
        std::uint64_t revision = 0;
        double width = 0;
        double height = 0;
        AnalyzeTreemapDensity density = AnalyzeTreemapDensity::regular;
        bool groupsByKind = false;
        bool operator==(const TreemapKey &) const = default;
    };
    // The treemap of one presentation and size: its tiles, and per tile without an entry of
    // its own the byte text of its members (empty for entry tiles).
    struct Treemap {
        TreemapKey key;
        std::vector<AnalyzeTreemapTile> tiles;
        std::vector<QString> memberBytes;
    };

    // resultCache: nothing for the default (none for a fixture configuration), an empty
    // optional inside for no disk cache.
    AnalyzeController(AppOperationCoordinator &operations, AnalyzeScanConfiguration configuration,
        AnalyzeControllerDependencies dependencies,
        std::optional<std::optional<AnalyzeResultCache>> resultCache = std::nullopt, QObject *parent = nullptr);
    // Stops the running scan; it still gives its admission back when it ends.
    ~AnalyzeController() override;

    [[nodiscard]] const std::optional<AnalyzeScanResult> &result() const { return *m_result; }
    [[nodiscard]] const std::optional<AnalyzeLargestFilesResult> &largestResult() const { return *m_largestResult; }
    [[nodiscard]] bool scanning() const { return m_scanning; }
    [[nodiscard]] bool refinementQueued() const { return m_refinementQueued; }
    [[nodiscard]] bool refining() const { return m_refining; }
    [[nodiscard]] bool stoppingRefinement() const { return m_stoppingRefinement; }
    [[nodiscard]] const std::optional<std::string> &refinementMessage() const { return m_refinementMessage; }
    // Set by the removal flow while it prepares or executes a plan.
    [[nodiscard]] bool moving() const { return m_moving; }
    [[nodiscard]] bool preparing() const { return m_preparing; }
    [[nodiscard]] const std::string &progressPath() const { return m_progressPath; }
    [[nodiscard]] std::int64_t visitedEntries() const { return m_visitedEntries; }
    [[nodiscard]] const AnalyzeNavigation &navigation() const { return m_navigation; }
    [[nodiscard]] Mode mode() const { return m_mode; }
    [[nodiscard]] const std::vector<AnalyzePresentationGroup> &groups() const { return m_groups; }
    [[nodiscard]] const std::optional<std::string> &selectedID() const { return m_selectedID; }
    void setSelectedID(std::optional<std::string> id);
    [[nodiscard]] const std::optional<std::string> &errorMessage() const { return m_errorMessage; }
    // The page clears the error after showing it.
    void setErrorMessage(std::optional<std::string> message);
    [[nodiscard]] const std::string &errorTitle() const { return m_errorTitle; }
    [[nodiscard]] bool showingIssues() const { return m_showingIssues; }
    void setShowingIssues(bool showing);
    [[nodiscard]] bool usedLongerBudget() const { return m_usedLongerBudget; }
    [[nodiscard]] const std::set<std::string> &sizingIDs() const { return m_sizingIDs; }
    [[nodiscard]] std::optional<double> scanFraction() const { return m_scanFraction; }
    [[nodiscard]] bool showingSavedMap() const { return m_showingSavedMap; }
    [[nodiscard]] const std::optional<AnalyzeGrowth> &growth() const { return m_growth; }
    [[nodiscard]] const std::vector<FileUrl> &volumes() const { return m_volumes; }
    [[nodiscard]] const AnalyzeScanConfiguration &configuration() const { return m_configuration; }
    [[nodiscard]] const std::optional<AnalyzeResultCache> &resultCache() const { return m_resultCache; }
    // The plan the user reviews, and the outcome of the last removal.
    [[nodiscard]] const std::optional<AnalyzeTrashPlan> &pendingPlan() const { return m_pendingPlan; }
    [[nodiscard]] const std::optional<AnalyzeTrashReceipt> &lastReceipt() const { return m_lastReceipt; }

    // The presentation, rebuilt after every change of results, mode or groups.
    [[nodiscard]] const std::vector<AnalyzeEntry> &visibleEntries() const { return *m_presentation.visibleEntries; }
    [[nodiscard]] const std::vector<AnalyzeListRow> &listRows() const { return m_presentation.listRows; }
    // The display bytes of every list row, saturating.
    [[nodiscard]] std::int64_t listTotalBytes() const { return m_presentation.listTotalBytes; }
    // The items of the view: every entry of the folder, also those too small to get a row,
    // or the members of the opened group.
    [[nodiscard]] std::size_t itemCount() const { return m_presentation.itemCount; }
    [[nodiscard]] const QString &presentationTotalLabel() const { return m_presentation.presentationTotalLabel; }
    [[nodiscard]] const QString &totalLabel() const { return m_presentation.totalLabel; }
    [[nodiscard]] std::uint64_t presentationRevision() const { return m_presentationRevision; }

    // Derived views of the current mode's result.
    [[nodiscard]] bool isBusy() const;
    [[nodiscard]] std::optional<Date> scannedAt() const;
    [[nodiscard]] std::optional<AnalyzeCoverage> coverage() const;
    [[nodiscard]] const std::vector<AnalyzeEntry> &entries() const;
    [[nodiscard]] std::vector<AnalyzeScanIssue> issues() const;
    [[nodiscard]] std::optional<AnalyzeEntry> selectedEntry() const;
    [[nodiscard]] std::int64_t totalBytes() const;
    [[nodiscard]] bool totalIsLowerBound() const;
    [[nodiscard]] QString scanHelp() const;

    // The tiles of the visible entries for a size, laid out once per presentation, size,
    // density and grouping.
    [[nodiscard]] std::vector<AnalyzeTreemapTile> treemapTiles(
        double width, double height, AnalyzeTreemapDensity density);
    // The same treemap for painting, without blocking: when it is not laid out yet and the
    // presentation is large, it is laid out off the main thread (treemapChanged follows) and
    // the last treemap laid out, of another presentation or size, stands in meanwhile.
    [[nodiscard]] std::shared_ptr<const Treemap> treemap(double width, double height, AnalyzeTreemapDensity density);
    // What the treemap for a size is laid out from right now.
    [[nodiscard]] TreemapKey treemapKey(double width, double height, AnalyzeTreemapDensity density) const;

    // The user's Stop: cancels the queued refinement, the running scan and the removal task.
    void cancel();
    // Winds down at quit: cancels, and the future ends once the scan run and the removal
    // task that were under way have given their admissions back.
    [[nodiscard]] QFuture<void> stopAndWait();
    void refresh();
    // Scans once when the current mode has nothing to show.
    void loadIfNeeded();
    // Rescans with the extended budget when the shown result hit a budget.
    void scanLonger();

    // Browses into a folder, or reveals anything else (links, bundles) in the file manager.
    void open(const AnalyzeEntry &entry);
    void navigate(const AnalyzeLocation &location);
    // A crumb: leaves the groups of the current folder, or navigates.
    void showFolder(const AnalyzeLocation &location);
    void setMode(Mode mode);
    void openGroup(const std::string &title, const std::vector<std::string> &memberIDs);
    void showGroup(const Uuid &id);
    void leaveGroups();

    // Removal of one item: moved into the Trash, or deleted permanently when it already lies
    // there, each time from a reviewed plan.
    [[nodiscard]] bool canRemove(const AnalyzeEntry &entry) const;
    [[nodiscard]] QString removalActionTitle(const AnalyzeEntry &entry) const;
    void requestTrash(const AnalyzeEntry &entry);
    void discardPlan();
    void confirmTrash(const AnalyzeTrashPlan &plan);

    // Takes a new list of mounted external volumes; leaves a folder whose volume went away.
    void refreshVolumes(std::vector<FileUrl> volumes);
    // Reads the mount table again off the main thread and takes its volumes; a table that
    // cannot be read keeps the last good list, as it is no sign that every volume went.
    // The future ends once the list is taken.
    [[nodiscard]] QFuture<void> rereadVolumes();
    // The first volume in list order that holds the current folder.
    [[nodiscard]] std::optional<FileUrl> currentVolume() const;
    [[nodiscard]] bool onExternalVolume() const { return currentVolume().has_value(); }

    // Folders inside the home chosen to be measured exactly.
    [[nodiscard]] bool hasReadAccessGrants() const { return m_hasReadAccessGrants; }
    // Whether choosing folders could change a measurement: grants are only ever inside the
    // home, so only a folder kept out there can be reached by one; forgetting needs grants.
    [[nodiscard]] bool readFoldersCanHelp() const;
    void chooseReadFolders();
    [[nodiscard]] std::expected<void, AnalyzeError> addReadFolders(const std::vector<FileUrl> &folders);
    void clearReadFolders();

signals:
    void resultChanged();
    void largestResultChanged();
    void scanningChanged();
    void refinementQueuedChanged();
    void refiningChanged();
    void stoppingRefinementChanged();
    void refinementMessageChanged();
    void movingChanged();
    void preparingChanged();
    void progressPathChanged();
    void visitedEntriesChanged();
    void navigationChanged();
    void modeChanged();
    void groupsChanged();
    void selectedIDChanged();
    void errorMessageChanged();
    void showingIssuesChanged();
    void usedLongerBudgetChanged();
    void sizingIDsChanged();
    void scanFractionChanged();
    void showingSavedMapChanged();
    void growthChanged();
    void volumesChanged();
    void pendingPlanChanged();
    void lastReceiptChanged();
    void hasReadAccessGrantsChanged();
    // The visible entries, rows and total labels were rebuilt.
    void presentationChanged();
    // A treemap laid out off the main thread is ready.
    void treemapChanged();

private:
    // Results are shared, not copied, between the shown state, snapshots, the disk cache's
    // writer and layouts running off the main thread.
    using SharedResult = std::shared_ptr<const std::optional<AnalyzeScanResult>>;
    using SharedLargestResult = std::shared_ptr<const std::optional<AnalyzeLargestFilesResult>>;

    struct Snapshot {
        AnalyzeNavigation navigation;
        Mode mode = Mode::currentFolder;
        SharedResult result;
        SharedLargestResult largestResult;
        std::vector<AnalyzePresentationGroup> groups;
        bool usedLongerBudget = false;

        [[nodiscard]] std::size_t size() const;
    };
    struct CacheKey {
        AnalyzeLocation location;
        std::string mode;
        bool operator==(const CacheKey &) const = default;
    };
    struct CachedSnapshot {
        CacheKey key;
        Snapshot value;
        double recordedAt = 0;
        std::uint64_t order = 0;
    };
    struct StartRequest {
        StartRequest(AnalyzeLocation where, Mode view)
            : location(std::move(where))
            , mode(view)
        {
        }
        AnalyzeLocation location;
        Mode mode = Mode::currentFolder;
        bool useCache = false;
        std::optional<AnalyzeScanLimits> extendedLimits;
        bool automatic = false;
        bool usesSavedMap = true;
        bool keepsReceipt = false;
        std::function<void(AnalyzeNavigation &)> navigationChange;
    };
    struct Run;

    template <typename T> void publish(T &member, T value, void (AnalyzeController::*changed)())
    {
        if (member == value)
            return;
        member = std::move(value);
        emit(this->*changed)();
    }
    void setResult(std::optional<AnalyzeScanResult> result);
    void setResult(SharedResult result);
    void setLargestResult(std::optional<AnalyzeLargestFilesResult> result);
    void setLargestResult(SharedLargestResult result);
    void publishMode(Mode mode);
    void setGroups(std::vector<AnalyzePresentationGroup> groups);
    void setNavigation(AnalyzeNavigation navigation);
    void setScanning(bool value) { publish(m_scanning, value, &AnalyzeController::scanningChanged); }
    void setRefinementQueued(bool value)
    {
        publish(m_refinementQueued, value, &AnalyzeController::refinementQueuedChanged);
    }
    void setRefining(bool value) { publish(m_refining, value, &AnalyzeController::refiningChanged); }
    void setStoppingRefinement(bool value)
    {
        publish(m_stoppingRefinement, value, &AnalyzeController::stoppingRefinementChanged);
    }
    void setRefinementMessage(std::optional<std::string> message)
    {
        publish(m_refinementMessage, std::move(message), &AnalyzeController::refinementMessageChanged);
    }
    void setError(std::string title, std::optional<std::string> message);
    void setSizingIDs(std::set<std::string> ids);
    // What the list and the treemap show of a result. The visible entries are the result's
    // own when they are all visible and ungrouped, which spares a copy of twenty thousand
    // entries; otherwise a filtered copy. The list rows point into them; shared with layouts
    // running off the main thread.
    struct Presentation {
        std::shared_ptr<const std::vector<AnalyzeEntry>> visibleEntries;
        std::vector<AnalyzeListRow> listRows;
        std::int64_t listTotalBytes = 0;
        std::size_t itemCount = 0;
        QString totalLabel;
        QString presentationTotalLabel;
    };
    // Pure, so a provisional result is presented on the thread that makes it; owner keeps
    // all alive.
    [[nodiscard]] static Presentation present(const std::shared_ptr<const void> &owner,
        const std::vector<AnalyzeEntry> &all, const std::optional<AnalyzeCoverage> &coverage, Mode mode,
        const std::vector<AnalyzePresentationGroup> &groups);
    // A provisional result with its presentation and the children still being sized, all
    // made off the main thread.
    struct Provisional {
        SharedResult result;
        Presentation presentation;
        std::set<std::string> sizing;
    };
    void recomputePresentation();
    void showPresentation(Presentation presentation);
    // Lets go of what may be the last reference to a large result off the main thread.
    static void retire(std::shared_ptr<const void> replaced);
    void layOutTreemapInBackground();

    // The scan run.
    void start(StartRequest request);
    // The run's walk: its first step when it holds the lease still, else the step after the
    // saved map was read.
    void measure(const std::shared_ptr<Run> &run, std::optional<TaskLease> lease);
    template <typename Result>
    void complete(const std::shared_ptr<Run> &run, std::expected<Result, AnalyzeError> outcome);
    void finishRun(const std::shared_ptr<Run> &run, std::expected<void, AnalyzeError> outcome);
    void restoreAfterFailure(const Run &run, bool cancelled, const AnalyzeError &error);
    // The shown result shown again: its volume's figures as they are now, once read.
    void readVolumeAgain();
    void drainProgress();

    // Snapshots and refinement.
    [[nodiscard]] Snapshot snapshot() const;
    [[nodiscard]] std::optional<Snapshot> cachedSnapshot(const CacheKey &key);
    void rememberSnapshot(const CacheKey &key);
    // After the current folder was measured anew, before it is kept: its rows cut short take
    // the totals of their folders' views kept in memory where those measured more; each
    // enclosing folder kept in memory takes its total for its row where a scan cut that row
    // short or the folder changed since its view last showed, level by level up; and a folder
    // kept inside it whose view measured less than its new row, or whose row changed since it
    // last showed, is forgotten, so that it is measured again when visited.
    void reconcileSnapshots(const AnalyzeLocation &measured);
    [[nodiscard]] ViewFigures viewFigures() const;
    void queueAutomaticRefinement();
    void runQueuedRefinement();
    void cancelQueuedRefinement();
    [[nodiscard]] bool afterStoppingRefinement(std::function<void(AnalyzeController &)> action);
    [[nodiscard]] bool canBrowseGroups() const;
    // The removal flow's plan awaiting confirmation; refinements wait while one exists.
    [[nodiscard]] bool hasPendingPlan() const { return m_pendingPlan.has_value(); }
    void setPendingPlan(std::optional<AnalyzeTrashPlan> plan)
    {
        publish(m_pendingPlan, std::move(plan), &AnalyzeController::pendingPlanChanged);
    }
    void setLastReceipt(std::optional<AnalyzeTrashReceipt> receipt)
    {
        publish(m_lastReceipt, std::move(receipt), &AnalyzeController::lastReceiptChanged);
    }
    void setPreparing(bool value) { publish(m_preparing, value, &AnalyzeController::preparingChanged); }
    void setMoving(bool value) { publish(m_moving, value, &AnalyzeController::movingChanged); }
    void finishRemoval(const AnalyzeTrashPlan &plan, std::expected<AnalyzeTrashReceipt, AnalyzeError> outcome,
        bool cancelled);
    // Forgets the shown results after the disk changed.
    void clearShownResults();
    // Waits while a run winds down, then measures the whole disk unless the folder's
    // volume came back meanwhile.
    void leaveVanishedVolume(std::vector<FileUrl> vanished, int looksLeft);
    // Lists the volumes again whenever the mount table changes (not for a fixture).
    void watchMounts();
    // Whether grants may change now; publishes why not during another exclusive operation.
    [[nodiscard]] bool mayChangeReadFolders();
    // Forgets what was measured and measures again with the changed grants.
    void rescanWithChangedGrants();

public:
    // A provisional folder result: the children measured so far and the pending ones, the
    // latter with their saved size or as placeholders still being sized; rows cut short take
    // the views' totals where those measured more; the volume's figures are given.
    [[nodiscard]] static std::pair<AnalyzeScanResult, std::set<std::string>> provisional(
        const AnalyzeLocation &location, const std::optional<AnalyzeScanResult> &saved,
        const std::vector<AnalyzeEntry> &partial, const std::vector<FileUrl> &pending, std::int64_t visited,
        const Uuid &id, Date now, const ViewFigures &views, std::optional<AnalyzeVolumeUsage> volume);

private:
    AppOperationCoordinator &m_operations;
    AnalyzeScanConfiguration m_configuration;
    AnalyzeControllerDependencies m_dependencies;
    std::optional<AnalyzeResultCache> m_resultCache;

    SharedResult m_result = std::make_shared<const std::optional<AnalyzeScanResult>>();
    SharedLargestResult m_largestResult = std::make_shared<const std::optional<AnalyzeLargestFilesResult>>();
    bool m_scanning = false;
    bool m_refinementQueued = false;
    bool m_refining = false;
    bool m_stoppingRefinement = false;
    std::optional<std::string> m_refinementMessage;
    bool m_moving = false;
    bool m_preparing = false;
    std::string m_progressPath;
    std::int64_t m_visitedEntries = 0;
    AnalyzeNavigation m_navigation;
    Mode m_mode = Mode::currentFolder;
    std::vector<AnalyzePresentationGroup> m_groups;
    std::optional<std::string> m_selectedID;
    std::optional<std::string> m_errorMessage;
    bool m_showingIssues = false;
    std::string m_errorTitle = "Couldn't analyze this folder";
    bool m_usedLongerBudget = false;
    std::set<std::string> m_sizingIDs;
    std::optional<double> m_scanFraction;
    bool m_showingSavedMap = false;
    std::optional<AnalyzeGrowth> m_growth;
    std::vector<FileUrl> m_volumes;
    std::optional<AnalyzeTrashPlan> m_pendingPlan;
    std::optional<AnalyzeTrashReceipt> m_lastReceipt;
    // Shared with the removal work, which may outlive the controller.
    std::shared_ptr<AnalyzeTrashService> m_trash;
    // The stop request of the removal task that prepares or executes a plan.
    ControllerTask m_removal {this}; // a plan being made or carried out
    AnalyzeMountWatch *m_mountWatch = nullptr;
    AnalyzeReadAccessStore m_readAccess;
    bool m_hasReadAccessGrants = false;

    // The current run, until it has ended; a replaced handle is not cancelled.
    std::shared_ptr<Run> m_operation;
    ControllerTask m_scan {this}; // m_operation's steps
    QTimer m_refinementDelay;
    std::optional<std::pair<AnalyzeLocation, Mode>> m_refinementTarget;
    Uuid m_refinementGeneration;
    Uuid m_pendingNavigation = Uuid::random();
    bool m_automaticRefinementAttempted = false;
    Uuid m_generation = Uuid::random();
    std::vector<CachedSnapshot> m_snapshots;
    std::uint64_t m_snapshotOrder = 0;
    // What each folder last showed as a row and as its view's total, kept past the snapshots
    // for up to snapshotEntriesKept folders, so that a folder that changed meanwhile is noticed.
    struct ShownFigures {
        std::optional<std::pair<std::int64_t, bool>> row;
        std::optional<std::pair<std::int64_t, bool>> total;
    };
    std::map<std::string, ShownFigures> m_shownFigures;
    QTimer m_progressDrain;

    std::uint64_t m_presentationRevision = 0;
    // The last treemap laid out, and the one wanted from the background layout; one layout
    // runs off the main thread at a time.
    std::shared_ptr<const Treemap> m_treemap;
    std::optional<TreemapKey> m_treemapWanted;
    bool m_layingOutTreemap = false;
    Presentation m_presentation;
};

} // namespace quarnvel
