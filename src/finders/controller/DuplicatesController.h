/*
 * Declares the duplicates finder's settings, result and progress, and the overrides through which
 * FinderController runs its scan and removal. Pages read the state through const getters and
 * follow the change signals; the selection, phase and messages live in the base. The setters for
 * result, progress and roots are private, so those change only through scans, removals and the
 * folder actions.
 */
#pragma once

#include "finders/controller/DuplicatesDependencies.h"
#include "finders/controller/FinderController.h"
#include "foundation/qt/TaskFeed.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quarnvel {

// The model of the Duplicates page: where to look, the size threshold, the scan's progress,
// the groups of identical files and which copies are chosen.
class DuplicatesController : public FinderController {
    Q_OBJECT
public:
    // Each value is the threshold in bytes, in decimal megabytes, and is cast straight to the
    // number given to the finder. A new choice must therefore carry its real byte count.
    enum class MinimumSize : std::int64_t { oneMB = 1'000'000, tenMB = 10'000'000, hundredMB = 100'000'000 };
    static constexpr std::int64_t maximumFiles = 2'000'000;

    DuplicatesController(
        AppOperationCoordinator &operations, DuplicatesDependencies dependencies, QObject *parent = nullptr);

    [[nodiscard]] const std::vector<std::string> &roots() const { return m_roots; }
    [[nodiscard]] MinimumSize minimumSize() const { return m_minimumSize; }
    void setMinimumSize(MinimumSize size);
    [[nodiscard]] const std::optional<DuplicateScanResult> &result() const { return m_result; }
    [[nodiscard]] bool hasResult() const override { return m_result.has_value(); }
    [[nodiscard]] const std::optional<DuplicateScanProgress> &progress() const { return m_progress; }

    // Returns a reference into the current result, or to a shared empty list without one. Don't
    // hold it across a scan, removal or folder change, which replace the result.
    [[nodiscard]] const std::vector<DuplicateGroup> &groups() const;
    [[nodiscard]] std::vector<DuplicateFile> selectedFiles() const;
    [[nodiscard]] std::vector<DuplicateFile> chosenFiles() const override { return selectedFiles(); }
    [[nodiscard]] std::string countText(std::size_t count) const override;
    [[nodiscard]] std::string rootsTitle() const;
    [[nodiscard]] bool choosesEveryCopy(const DuplicateGroup &group) const;

    // The shell's folder dialog, once its window exists.
    void setFolderChooser(std::function<void(DuplicatesDependencies::FolderChoice)> choose)
    {
        m_dependencies.chooseFolders = std::move(choose);
    }
    void chooseFolders();
    void useHomeFolder();
    void toggle(const DuplicateFile &file);
    void selectExtraCopies();

signals:
    void rootsChanged();
    void minimumSizeChanged();
    void progressChanged();

private:
    void setResult(std::optional<DuplicateScanResult> result);
    void setProgress(std::optional<DuplicateScanProgress> progress);
    void setRoots(std::vector<std::string> roots);
    void startOver(std::vector<std::string> roots);
    [[nodiscard]] const FinderDependencies &dependencies() const override { return m_dependencies; }
    [[nodiscard]] ScanWork scanWork() override;
    void finishProgress() override;
    // Runs at the start of a scan, so that a stopped scan leaves no result and finishScan falls
    // back to idle.
    void clearResult() override { setResult(std::nullopt); }
    [[nodiscard]] std::optional<std::string> removalRefusal() const override;
    [[nodiscard]] RemovalWork removalWork() const override;
    void pruneResult(const std::set<std::string> &removed) override;
    [[nodiscard]] std::string recoverText(const FinderRemoval &removal) const override;

    // Must stay declared before m_roots: members are initialized in declaration order, and the
    // constructor fills m_roots from m_dependencies.home.
    DuplicatesDependencies m_dependencies;
    std::vector<std::string> m_roots;
    MinimumSize m_minimumSize = MinimumSize::oneMB;
    std::optional<DuplicateScanResult> m_result;
    std::optional<DuplicateScanProgress> m_progress;
    // Passes progress on to setProgress, which writes m_progress. Being declared last, the feed is
    // destroyed first, while the members its callback uses still exist.
    TaskFeed<DuplicateScanProgress> m_progressFeed {
        this, [this](DuplicateScanProgress progress) { setProgress(std::move(progress)); }};
};

} // namespace quarnvel
