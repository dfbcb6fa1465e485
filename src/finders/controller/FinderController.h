#pragma once

#include "finders/engine/DuplicateFile.h"
#include "foundation/AppOperationKind.h"
#include "foundation/qt/ControllerTask.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace quarnvel {

class AppOperationCoordinator;
struct FinderDependencies;
struct FinderRemoval;

// The road every finder page takes: a scan, the chosen files, the review, the move to the
// Trash with its Recover record and what it left behind. Main thread only; one scan or removal
// at a time; a stopped removal ends after the file it is moving. A finder adds its engine, its
// result and how that result is grouped.
class FinderController : public QObject {
    Q_OBJECT
public:
    enum class Phase { idle, scanning, done, removing };

    ~FinderController() override;

    [[nodiscard]] Phase phase() const { return m_phase; }
    [[nodiscard]] virtual bool hasResult() const = 0;
    [[nodiscard]] const std::set<std::string> &selected() const { return m_selected; }
    void setSelected(std::set<std::string> selected);
    // The chosen files in the order the page lists them.
    [[nodiscard]] virtual std::vector<DuplicateFile> chosenFiles() const = 0;
    [[nodiscard]] std::int64_t selectedBytes() const;
    // "1 copy", "3 files": what the page and the summary call count chosen files.
    [[nodiscard]] virtual std::string countText(std::size_t count) const = 0;
    [[nodiscard]] bool confirming() const { return m_confirming; }
    void setConfirming(bool confirming);
    [[nodiscard]] const std::optional<std::string> &message() const { return m_message; }
    // The page's alert, in its own words: why a removal cannot start, or what a removal left
    // in place and why, each reason already plain where it was given.
    [[nodiscard]] const std::optional<std::string> &errorMessage() const { return m_errorMessage; }
    void setErrorMessage(std::optional<std::string> message);
    // A scan or removal runs; the page's Stop cancels it (the files a removal has not moved yet
    // stay).
    [[nodiscard]] bool hasTask() const { return m_task.running(); }
    void cancelTask();
    [[nodiscard]] const std::string &home() const;

    void scan();
    // Opens the review of the chosen files, or says why they cannot all go.
    void requestRemoval();
    void confirmRemoval();

signals:
    void phaseChanged();
    void resultChanged();
    void selectedChanged();
    void confirmingChanged();
    void messageChanged();
    void errorMessageChanged();

protected:
    // Runs off the main thread; what it hands back runs on the main thread while the controller
    // lives, told whether Stop was asked.
    using Landing = std::function<void(bool stopped)>;
    using ScanWork = std::function<Landing(std::stop_token)>;
    using RemovalWork = std::function<FinderRemoval(std::stop_token)>;
    // A scan's landing: show gets its result, unless Stop came first or it found nothing to show.
    template <typename Result, typename Show> static Landing unlessStopped(std::optional<Result> outcome, Show show)
    {
        return [outcome = std::move(outcome), show = std::move(show)](bool stopped) mutable {
            if (!stopped && outcome)
                show(std::move(outcome));
        };
    }
    struct Operations {
        AppOperationKind scan;
        AppOperationKind removal;
    };

    FinderController(AppOperationCoordinator &operations, Operations kinds, QObject *parent);

    // Stores value in field; true when that changed it.
    template <typename T> [[nodiscard]] static bool replaced(T &field, T value)
    {
        if (field == value)
            return false;
        field = std::move(value);
        return true;
    }

    [[nodiscard]] bool busy() const { return m_phase == Phase::scanning || m_phase == Phase::removing; }
    void setPhase(Phase phase);
    void setMessage(std::optional<std::string> message);
    void toggleSelected(const std::string &id);
    void selectMore(const std::set<std::string> &ids);

    [[nodiscard]] virtual const FinderDependencies &dependencies() const = 0;
    // Clears the finder's shown progress, opens its feed and returns its scan.
    [[nodiscard]] virtual ScanWork scanWork() = 0;
    // The scan has ended: what its progress shows from now on.
    virtual void finishProgress() = 0;
    virtual void clearResult() = 0;
    // The reason the chosen files cannot go, if any.
    [[nodiscard]] virtual std::optional<std::string> removalRefusal() const { return std::nullopt; }
    [[nodiscard]] virtual RemovalWork removalWork() const = 0;
    // Drops what moved from the shown result.
    virtual void pruneResult(const std::set<std::string> &removed) = 0;
    // After "moved to the Trash (…).": what puts them back.
    [[nodiscard]] virtual std::string recoverText(const FinderRemoval &) const;

private:
    void finishScan();
    void finishRemoval(const FinderRemoval &removal);

    AppOperationCoordinator &m_operations;
    Operations m_kinds;
    Phase m_phase = Phase::idle;
    std::set<std::string> m_selected;
    bool m_confirming = false;
    std::optional<std::string> m_message;
    std::optional<std::string> m_errorMessage;
    ControllerTask m_task {this};
};

} // namespace quarnvel
