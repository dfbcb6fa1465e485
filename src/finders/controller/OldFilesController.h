/*
 * Declares the page's state and the hooks through which FinderController drives a scan and a
 * removal. Each change of state goes through a setter that also signals it. The thresholds are
 * read when a scan is built, so they describe the next scan and not one already running. Progress
 * reaches the count through m_progress, while the result arrives with the scan's landing.
 */
#pragma once

#include "finders/controller/FinderController.h"
#include "finders/controller/OldFilesDependencies.h"
#include "foundation/qt/TaskFeed.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quarnvel {

// The model of the Old Files page: the thresholds, the count of files the scan of the home
// folder has seen, the found items by kind and which are chosen.
class OldFilesController : public FinderController {
    Q_OBJECT
public:
    // The values are decimal byte counts, 1 MB being 1,000,000. scanWork() casts them straight
    // into the finder's minimum size, so a new entry needs its real number of bytes.
    enum class MinimumSize : std::int64_t {
        hundredMB = 100'000'000,
        fiveHundredMB = 500'000'000,
        oneGB = 1'000'000'000
    };
    enum class Unused { sixMonths = 182, oneYear = 365, twoYears = 730 }; // days
    // These limits have no setter, unlike the thresholds above; scanWork() copies them into every
    // finder.
    static constexpr double installerAge = 1'209'600;
    static constexpr std::int64_t minimumInstallerSize = 1'000'000;
    static constexpr std::int64_t maximumFiles = 2'000'000;

    OldFilesController(
        AppOperationCoordinator &operations, OldFilesDependencies dependencies, QObject *parent = nullptr);

    [[nodiscard]] MinimumSize minimumSize() const { return m_minimumSize; }
    void setMinimumSize(MinimumSize size);
    [[nodiscard]] Unused unused() const { return m_unused; }
    void setUnused(Unused unused);
    // Empty until a scan has landed and again after clearResult(). setResult() replaces the
    // content, so do not keep pointers to items across a scan or a removal.
    [[nodiscard]] const std::optional<OldFileScanResult> &result() const { return m_result; }
    [[nodiscard]] bool hasResult() const override { return m_result.has_value(); }
    [[nodiscard]] std::int64_t filesSeen() const { return m_filesSeen; }

    // Backups, update files, installers, then large files, each in its own order.
    [[nodiscard]] std::vector<OldFile> selectedFiles() const;
    [[nodiscard]] std::vector<DuplicateFile> chosenFiles() const override;
    [[nodiscard]] std::string countText(std::size_t count) const override;

    void toggle(const OldFile &item);
    void selectAll(const std::vector<OldFile> &items);

signals:
    void minimumSizeChanged();
    void unusedChanged();
    void filesSeenChanged();

private:
    // The one place that changes m_result, which keeps resultChanged() from being forgotten.
    void setResult(std::optional<OldFileScanResult> result);
    void setFilesSeen(std::int64_t count);
    [[nodiscard]] const FinderDependencies &dependencies() const override { return m_dependencies; }
    [[nodiscard]] ScanWork scanWork() override;
    void finishProgress() override;
    void clearResult() override { setResult(std::nullopt); }
    [[nodiscard]] RemovalWork removalWork() const override;
    void pruneResult(const std::set<std::string> &removed) override;

    OldFilesDependencies m_dependencies;
    MinimumSize m_minimumSize = MinimumSize::fiveHundredMB;
    Unused m_unused = Unused::oneYear;
    std::optional<OldFileScanResult> m_result;
    // Zeroed when a scan is built; the last count stays once the scan has ended.
    std::int64_t m_filesSeen = 0;
    // Declared last, so it is destroyed first, before the members its callback writes to.
    TaskFeed<std::int64_t> m_progress {this, [this](std::int64_t seen) { setFilesSeen(seen); }};
};

} // namespace quarnvel
