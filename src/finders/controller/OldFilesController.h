#pragma once

#include "finders/controller/OldFilesDependencies.h"
#include "foundation/LatestValue.h"

#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace quarnvel {

class AppOperationCoordinator;

// The model of the Old Files page: the thresholds, the running scan of the home folder, the
// result and selection, the removal and what it left behind. Main thread only; one scan or
// removal at a time; a stopped removal ends after the file it is moving, and every removal is
// recorded.
class OldFilesController : public QObject {
    Q_OBJECT
public:
    enum class Phase { idle, scanning, done, removing };
    enum class MinimumSize : std::int64_t {
        hundredMB = 100'000'000,
        fiveHundredMB = 500'000'000,
        oneGB = 1'000'000'000
    };
    enum class Unused { sixMonths = 182, oneYear = 365, twoYears = 730 }; // days
    static constexpr double installerAge = 1'209'600;
    static constexpr std::int64_t minimumInstallerSize = 1'000'000;
    static constexpr std::int64_t maximumFiles = 2'000'000;

    OldFilesController(
        AppOperationCoordinator &operations, OldFilesDependencies dependencies, QObject *parent = nullptr);
    ~OldFilesController() override;

    [[nodiscard]] Phase phase() const { return m_phase; }
    [[nodiscard]] MinimumSize minimumSize() const { return m_minimumSize; }
    void setMinimumSize(MinimumSize size);
    [[nodiscard]] Unused unused() const { return m_unused; }
    void setUnused(Unused unused);
    [[nodiscard]] const std::optional<OldFileScanResult> &result() const { return m_result; }
    [[nodiscard]] std::int64_t filesSeen() const { return m_filesSeen; }
    [[nodiscard]] const std::set<std::string> &selected() const { return m_selected; }
    void setSelected(std::set<std::string> selected);
    [[nodiscard]] bool confirming() const { return m_confirming; }
    void setConfirming(bool confirming);
    [[nodiscard]] const std::optional<std::string> &message() const { return m_message; }
    [[nodiscard]] const std::optional<std::string> &errorMessage() const { return m_errorMessage; }
    void setErrorMessage(std::optional<std::string> message);
    // A scan or removal runs; the page's Stop cancels it (the files a removal has not moved yet
    // stay).
    [[nodiscard]] bool hasTask() const { return m_task.has_value(); }
    void cancelTask();
    [[nodiscard]] const std::string &home() const { return m_dependencies.home; }

    // Backups, update files, installers, then large files, each in its own order.
    [[nodiscard]] std::vector<OldFile> selectedFiles() const;
    [[nodiscard]] std::int64_t selectedBytes() const;

    void scan();
    void toggle(const OldFile &item);
    void selectAll(const std::vector<OldFile> &items);
    void confirmRemoval();

signals:
    void phaseChanged();
    void minimumSizeChanged();
    void unusedChanged();
    void resultChanged();
    void filesSeenChanged();
    void selectedChanged();
    void confirmingChanged();
    void messageChanged();
    void errorMessageChanged();

private:
    struct Removal;
    void setPhase(Phase phase);
    void setResult(std::optional<OldFileScanResult> result);
    void setFilesSeen(std::int64_t count);
    void setMessage(std::optional<std::string> message);
    void drain();
    void finishScan(bool stopped, std::optional<OldFileScanResult> outcome);
    void finishRemoval(const Removal &removal);
    [[nodiscard]] bool busy() const { return m_phase == Phase::scanning || m_phase == Phase::removing; }

    AppOperationCoordinator &m_operations;
    OldFilesDependencies m_dependencies;
    Phase m_phase = Phase::idle;
    MinimumSize m_minimumSize = MinimumSize::fiveHundredMB;
    Unused m_unused = Unused::oneYear;
    std::optional<OldFileScanResult> m_result;
    std::int64_t m_filesSeen = 0;
    std::set<std::string> m_selected;
    bool m_confirming = false;
    std::optional<std::string> m_message;
    std::optional<std::string> m_errorMessage;
    std::optional<std::stop_source> m_task;
    std::shared_ptr<LatestValue<std::int64_t>> m_mailbox;
    QTimer m_drainTimer;
};

} // namespace quarnvel
