#pragma once

#include "foundation/qt/ControllerTask.h"
#include "status/engine/DiagnosticsCollector.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarnvel {

// What the diagnostics controller is built from; the shell passes its live state.
struct DiagnosticsDependencies {
    // Main thread: the application's facts now.
    std::function<DiagnosticsContext()> context = [] { return DiagnosticsContext(); };
    // Blocking, off the main thread; none: the report is collected without a journal.
    std::function<DiagnosticsJournalSnapshot()> journal;
    std::shared_ptr<DiagnosticsCollecting> collector;
    // Main thread: the connected screens.
    std::function<std::vector<DiagnosticsDisplay>()> displays = [] { return std::vector<DiagnosticsDisplay>(); };
    // Main thread: puts the text on the clipboard, answers whether that worked.
    std::function<bool(const std::string &)> copy = [](const std::string &) { return false; };
    // Blocking, off the main thread; none keeps the context's value.
    std::function<DiagnosticsPermissionState()> fullDiskAccess;
};

// Keeps the latest report and runs at most one collection; results of a collection that
// was cancelled or superseded are dropped.
class DiagnosticsController : public QObject {
    Q_OBJECT

public:
    explicit DiagnosticsController(DiagnosticsDependencies dependencies, QObject *parent = nullptr);

    [[nodiscard]] const std::optional<DiagnosticsReport> &report() const { return m_report; }
    [[nodiscard]] bool isRefreshing() const { return m_refreshing; }
    [[nodiscard]] bool copied() const { return m_copied; }
    [[nodiscard]] const std::optional<std::string> &error() const { return m_error; }

    void refresh();
    void cancelRefresh();
    // The report once one is ready: at once when there is one and nothing runs, else
    // after the running (or a new) collection ends; nothing when that gave none.
    void preparedReport(std::function<void(std::optional<DiagnosticsReport>)> done);
    void copyDiagnostics();

signals:
    // report, isRefreshing, copied or error changed.
    void changed();

private:
    using Waiting = std::vector<std::function<void(std::optional<DiagnosticsReport>)>>;
    void finish(std::expected<DiagnosticsReport, DiagnosticsFailure> result);

    DiagnosticsDependencies m_dependencies;
    std::optional<DiagnosticsReport> m_report;
    bool m_refreshing = false;
    bool m_copied = false;
    std::optional<std::string> m_error;
    ControllerTask m_task {this};
    std::shared_ptr<Waiting> m_waiting; // who awaits the running collection's end
};

} // namespace quarnvel
