/*
 * Searches for files by name as the user types, off the main thread and after a short pause. Each
 * query change goes through schedule, which cancels the previous search and restarts the timer;
 * when the timer fires, start launches the work and its continuation publishes the hits. m_task
 * identifies the current search, so the result of an older one is dropped.
 */
#include "finders/controller/FileSearchController.h"

#include "foundation/qt/BackgroundWork.h"

#include <QPointer>

namespace quarnvel {

namespace {

QString trimmedText(const QString &text)
{
    return text.trimmed();
}

} // namespace

FileSearchController::Dependencies FileSearchController::production()
{
    return {.configuration = [] { return AnalyzeScanConfiguration::production(AnalyzeScanLimits::search()); },
        .index = FileSearch::productionIndex(),
        .pause = std::chrono::milliseconds(300),
        .now = {}};
}

FileSearchController::FileSearchController(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
{
    m_pause.setSingleShot(true);
    m_pause.setInterval(m_dependencies.pause);
    connect(&m_pause, &QTimer::timeout, this, &FileSearchController::start);
}

// The background work holds copies of its inputs and could run on without the controller, so it is
// asked to stop here.
FileSearchController::~FileSearchController()
{
    if (m_task)
        m_task->request_stop();
}

void FileSearchController::setQuery(const QString &query)
{
    if (query == m_query)
        return;
    m_query = query;
    emit queryChanged();
    schedule();
}

void FileSearchController::setSelectedID(std::optional<std::string> id)
{
    if (id == m_selectedID)
        return;
    m_selectedID = std::move(id);
    emit selectedIDChanged();
}

// The pointer leads into m_hits and is invalid once a new search replaces the hits. Null means
// nothing is selected or the selected id is not among the hits.
const FileSearchHit *FileSearchController::selectedHit() const
{
    if (!m_selectedID)
        return nullptr;
    for (const FileSearchHit &hit : m_hits) {
        if (hit.id() == *m_selectedID)
            return &hit;
    }
    return nullptr;
}

bool FileSearchController::showsResults() const
{
    QString text = m_query;
    while (!text.isEmpty() && (text.front() == QLatin1Char(' ') || text.front() == QLatin1Char('\t')))
        text.remove(0, 1);
    while (!text.isEmpty() && (text.back() == QLatin1Char(' ') || text.back() == QLatin1Char('\t')))
        text.chop(1);
    return FileSearch::characterCount(text.toStdString()) >= FileSearch::minimumCharacters;
}

void FileSearchController::schedule()
{
    // Resetting m_task as well as stopping it makes a result that is already on its way fail the
    // identity check in start.
    if (m_task) {
        m_task->request_stop();
        m_task.reset();
    }
    m_pause.stop();
    const QString text = trimmedText(m_query);
    // Too short a query ends the search at once: the hits are emptied, the timer stays stopped and
    // the searching state is lifted.
    if (FileSearch::characterCount(text.toStdString()) < FileSearch::minimumCharacters) {
        m_hits.clear();
        m_source.reset();
        emit hitsChanged();
        if (m_searching) {
            m_searching = false;
            emit searchingChanged();
        }
        m_searchedFor.clear();
        return;
    }
    m_pending = text;
    // Searching is reported from the start of the pause, not from the start of the work, and the
    // earlier hits stay until new ones land.
    if (!m_searching) {
        m_searching = true;
        emit searchingChanged();
    }
    // Each change starts the pause afresh. With 300 ms, changes at 0, 100 and 200 ms lead to one
    // search, at 500 ms.
    m_pause.start();
}

void FileSearchController::start()
{
    auto task = std::make_shared<std::stop_source>();
    m_task = task;
    const QString text = m_pending;
    // The configuration is made off the main thread: it reads the mount table.
    backgroundWork(TaskPriority::userInitiated, task->get_token(),
        [query = text.toStdString(), dependencies = m_dependencies](std::stop_token stop) {
            const FileSearch search {.query = query,
                .configuration = dependencies.configuration(),
                .limit = hitLimit,
                .walkBudget = 8,
                .volumeWalkBudget = 4,
                .index = dependencies.index,
                .now = dependencies.now};
            return search.run(stop);
        })
        .then(this, [this, task, text](const std::expected<FileSearchOutcome, FileSearchCancelled> &outcome) {
            // Runs in the controller's thread, where schedule also changes m_task, so the check
            // and the updates below cannot be interleaved with a new query.
            if (task->stop_requested() || m_task != task)
                return;
            // A cancelled outcome that still gets here is published as no hits and no source, so
            // the searching state ends either way.
            m_hits = outcome ? outcome->hits : std::vector<FileSearchHit> {};
            m_source = outcome ? std::optional(outcome->source) : std::nullopt;
            m_searchedFor = text;
            emit hitsChanged();
            m_searching = false;
            emit searchingChanged();
            setSelectedID(std::nullopt);
        });
}

} // namespace quarnvel
