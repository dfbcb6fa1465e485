#include "status/controller/DiagnosticsController.h"

#include "foundation/FriendlyMessage.h"
#include "foundation/qt/BackgroundWork.h"
#include "foundation/qt/ContinueOn.h"

#include <QFuture>

namespace quarnvel {

// One collection: its generation, its stop source and whoever awaits its end.
struct DiagnosticsController::Run {
    std::uint64_t generation = 0;
    std::stop_source stop;
    std::vector<std::function<void(std::optional<DiagnosticsReport>)>> waiting;
};

DiagnosticsController::DiagnosticsController(DiagnosticsDependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
{
}

DiagnosticsController::~DiagnosticsController()
{
    if (m_worker)
        m_worker->stop.request_stop();
}

void DiagnosticsController::refresh()
{
    if (m_refreshing)
        return;
    DiagnosticsContext context = m_dependencies.context();
    std::vector<DiagnosticsDisplay> displays = m_dependencies.displays();
    auto run = std::make_shared<Run>();
    run->generation = ++m_generation;
    m_refreshing = true;
    m_copied = false;
    m_error.reset();
    m_worker = run;
    emit changed();

    // The work holds no reference to the controller; only the continuation, which is
    // dropped when the controller is gone, touches it.
    auto work = [collector = m_dependencies.collector, journal = m_dependencies.journal,
                    fullDiskAccess = m_dependencies.fullDiskAccess, context = std::move(context),
                    displays = std::move(displays)](
                    std::stop_token stop) mutable -> std::expected<DiagnosticsReport, DiagnosticsFailure> {
        if (fullDiskAccess)
            context.fullDiskAccess = fullDiskAccess();
        std::optional<DiagnosticsJournalSnapshot> snapshot;
        if (journal)
            snapshot = journal();
        auto result = collector->collect(context, displays, snapshot, stop);
        if (result && stop.stop_requested())
            return std::unexpected(DiagnosticsFailure {.cancelled = true, .description = {}});
        return result;
    };
    (void)continueOn(this, backgroundWork(TaskPriority::userInitiated, run->stop.get_token(), std::move(work)),
        [this, run](std::expected<DiagnosticsReport, DiagnosticsFailure> result) { finish(run, std::move(result)); });
}

void DiagnosticsController::finish(
    const std::shared_ptr<Run> &run, std::expected<DiagnosticsReport, DiagnosticsFailure> result)
{
    if (run->generation == m_generation) {
        if (result)
            m_report = std::move(*result);
        else if (const DiagnosticsFailure &failure = result.error(); !failure.cancelled)
            m_error = "The report couldn't be refreshed. "
                + FriendlyMessage::text(failure.description, FriendlyMessage::Context::action);
        m_refreshing = false;
        m_worker.reset();
        emit changed();
    }
    for (auto &done : run->waiting)
        done(m_report);
}

void DiagnosticsController::cancelRefresh()
{
    ++m_generation;
    if (m_worker) {
        m_worker->stop.request_stop();
        m_worker.reset();
    }
    if (m_refreshing) {
        m_refreshing = false;
        emit changed();
    }
}

void DiagnosticsController::preparedReport(std::function<void(std::optional<DiagnosticsReport>)> done)
{
    if (m_report && !m_refreshing) {
        done(m_report);
        return;
    }
    if (!m_refreshing)
        refresh();
    if (m_worker)
        m_worker->waiting.push_back(std::move(done));
    else
        done(m_report);
}

void DiagnosticsController::copyDiagnostics()
{
    if (!m_report)
        return;
    m_copied = m_dependencies.copy(m_report->text());
    if (!m_copied)
        m_error = "The report couldn't be copied to the clipboard.";
    emit changed();
}

} // namespace quarnvel
