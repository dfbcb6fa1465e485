#pragma once

#include "finders/controller/DuplicatesDependencies.h"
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

// The model of the Duplicates page: where to look, the size threshold, the running scan, the
// result and selection, the removal and what it left behind. Main thread only. One scan or
// removal at a time; a stopped removal ends after the file it is moving, and every removal is
// recorded.
class DuplicatesController : public QObject {
    Q_OBJECT
public:
    enum class Phase { idle, scanning, done, removing };
    enum class MinimumSize : std::int64_t { oneMB = 1'000'000, tenMB = 10'000'000, hundredMB = 100'000'000 };
    static constexpr std::int64_t maximumFiles = 2'000'000;

    DuplicatesController(
        AppOperationCoordinator &operations, DuplicatesDependencies dependencies, QObject *parent = nullptr);
    ~DuplicatesController() override;

    [[nodiscard]] Phase phase() const { return m_phase; }
    [[nodiscard]] const std::vector<std::string> &roots() const { return m_roots; }
    [[nodiscard]] MinimumSize minimumSize() const { return m_minimumSize; }
    void setMinimumSize(MinimumSize size);
    [[nodiscard]] const std::optional<DuplicateScanResult> &result() const { return m_result; }
    [[nodiscard]] const std::optional<DuplicateScanProgress> &progress() const { return m_progress; }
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

    [[nodiscard]] const std::vector<DuplicateGroup> &groups() const;
    [[nodiscard]] std::vector<DuplicateFile> selectedFiles() const;
    [[nodiscard]] std::int64_t selectedBytes() const;
    [[nodiscard]] std::string rootsTitle() const;
    [[nodiscard]] bool choosesEveryCopy(const DuplicateGroup &group) const;

    // The shell's folder dialog, once its window exists.
    void setFolderChooser(std::function<void(DuplicatesDependencies::FolderChoice)> choose)
    {
        m_dependencies.chooseFolders = std::move(choose);
    }
    void chooseFolders();
    void useHomeFolder();
    void scan();
    void toggle(const DuplicateFile &file);
    void selectExtraCopies();
    void requestRemoval();
    void confirmRemoval();

signals:
    void phaseChanged();
    void rootsChanged();
    void minimumSizeChanged();
    void resultChanged();
    void progressChanged();
    void selectedChanged();
    void confirmingChanged();
    void messageChanged();
    void errorMessageChanged();

private:
    struct Removal;
    void setPhase(Phase phase);
    void setResult(std::optional<DuplicateScanResult> result);
    void setProgress(std::optional<DuplicateScanProgress> progress);
    void setMessage(std::optional<std::string> message);
    void setRoots(std::vector<std::string> roots);
    void startOver(std::vector<std::string> roots);
    void drain();
    void finishScan(bool stopped, std::optional<DuplicateScanResult> outcome);
    void finishRemoval(const Removal &removal);
    [[nodiscard]] bool busy() const { return m_phase == Phase::scanning || m_phase == Phase::removing; }

    AppOperationCoordinator &m_operations;
    DuplicatesDependencies m_dependencies;
    Phase m_phase = Phase::idle;
    std::vector<std::string> m_roots;
    MinimumSize m_minimumSize = MinimumSize::oneMB;
    std::optional<DuplicateScanResult> m_result;
    std::optional<DuplicateScanProgress> m_progress;
    std::set<std::string> m_selected;
    bool m_confirming = false;
    std::optional<std::string> m_message;
    std::optional<std::string> m_errorMessage;
    std::optional<std::stop_source> m_task;
    std::shared_ptr<LatestValue<DuplicateScanProgress>> m_mailbox;
    QTimer m_drainTimer;
};

} // namespace quarnvel
