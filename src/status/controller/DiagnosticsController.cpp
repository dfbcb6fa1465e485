/*
 * Collects a diagnostics report in a background task, keeps the last one that succeeded and hands
 * it to callers that wait for it. refresh() gathers the context and the screens first, runs the
 * collector in the task, and a completed result goes through finish() before the waiting callbacks
 * are called. m_refreshing admits one collection at a time, and m_waiting is set only while that
 * collection runs.
 */
#include "status/controller/DiagnosticsController.h"

#include "foundation/FriendlyMessage.h"

namespace quarnvel {

DiagnosticsController::DiagnosticsController(DiagnosticsDependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
{
}

void DiagnosticsController::refresh()
{
    if (m_refreshing)
        return;
    DiagnosticsContext context = m_dependencies.context();
    std::vector<DiagnosticsDisplay> displays = m_dependencies.displays();
    auto waiting = std::make_shared<Waiting>();
    m_waiting = waiting;
    m_refreshing = true;
    m_copied = false;
    m_error.reset();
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
        // A report that completes after a stop request is turned into a cancelled failure, so
        // finish() leaves the previous report in place and sets no error.
        if (result && stop.stop_requested())
            return std::unexpected(DiagnosticsFailure {.cancelled = true, .description = {}});
        return result;
    };
    // Whoever waited hears of the end even when the collection was cancelled.
    const auto answer = [this, waiting] {
        // The captured list is read here, not m_waiting: finish() has already reset the member,
        // and a slot on changed() may have begun another refresh with a list of its own.
        for (auto &done : *waiting)
            done(m_report);
    };
    m_task.start({}, std::move(work),
        [this, answer](std::expected<DiagnosticsReport, DiagnosticsFailure> result) {
            finish(std::move(result));
            answer();
        },
        [answer](auto &&) { answer(); });
}

void DiagnosticsController::finish(std::expected<DiagnosticsReport, DiagnosticsFailure> result)
{
    if (result)
        m_report = std::move(*result);
    else if (const DiagnosticsFailure &failure = result.error(); !failure.cancelled)
        m_error = "The report couldn't be refreshed. "
            + FriendlyMessage::text(failure.description, FriendlyMessage::Context::action);
    m_refreshing = false;
    m_waiting.reset();
    emit changed();
}

void DiagnosticsController::cancelRefresh()
{
    m_task.abandon();
    m_waiting.reset();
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
    // refresh() emits changed() before it returns, so a slot may already have cancelled it;
    // m_waiting is then null and the callback is answered at once.
    if (m_waiting)
        m_waiting->push_back(std::move(done));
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
