/*
 * Runs a file search as the user types. Each new query goes through schedule(), which drops the
 * search before it and either clears the results, when the text is too short, or restarts a pause
 * timer. When the timer fires, start() hands the search to a background task, and finish() takes
 * over its outcome and publishes the hits. m_searching covers the pause as well as the search
 * itself.
 */
#include "analyze/controller/FileSearchController.h"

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
        .pause = std::chrono::milliseconds(300)};
}

FileSearchController::FileSearchController(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
{
    // Single-shot, and started anew by each schedule(), so a burst of typing leads to one search
    // after the last change.
    m_pause.setSingleShot(true);
    m_pause.setInterval(m_dependencies.pause);
    connect(&m_pause, &QTimer::timeout, this, &FileSearchController::start);
}

FileSearchController::~FileSearchController() = default;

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

const FileSearchHit *FileSearchController::selectedHit() const
{
    // The pointer leads into m_hits, so it holds only until the list is next replaced or cleared.
    if (!m_selectedID)
        return nullptr;
    for (const FileSearchHit &hit : m_hits) {
        if (hit.id() == *m_selectedID)
            return &hit;
    }
    return nullptr;
}

// Judges the query as it stands now, not the hits, so it can be true while a search is still
// pending.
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
    // The old search and its two channels are cut off first, so nothing late from it mixes with
    // the new query.
    m_search.abandon();
    m_progress.discard();
    m_found.discard();
    m_pause.stop();
    // The count is the cancelled search's; the next one starts from its own.
    if (m_foldersSearched != 0) {
        m_foldersSearched = 0;
        emit progressChanged();
    }
    const QString text = trimmedText(m_query);
    if (FileSearch::characterCount(text.toStdString()) < FileSearch::minimumCharacters) {
        m_hits.clear();
        m_source.reset();
        m_stopped = false;
        m_unsearched.clear();
        emit hitsChanged();
        if (m_searching) {
            m_searching = false;
            emit searchingChanged();
        }
        m_searchedFor.clear();
        return;
    }
    // Kept apart from m_query so that start() searches the trimmed text. The earlier hits stay
    // listed until the new search publishes.
    m_pending = text;
    if (!m_searching) {
        m_searching = true;
        emit searchingChanged();
    }
    m_pause.start();
}

void FileSearchController::stop()
{
    if (!m_searching)
        return;
    // A search still waiting out its pause starts stopped, so it says what it did not search.
    if (m_pause.isActive()) {
        // start() is called directly, so the timer must not fire later and start a second search.
        m_pause.stop();
        start();
    }
    m_search.requestStop();
}

void FileSearchController::start()
{
    constexpr std::chrono::milliseconds drainInterval {100};
    const QString text = m_pending;
    // The configuration is made off the main thread: it reads the mount table. Only the
    // newest search publishes; one the user stopped is still the newest.
    m_search.start({},
        [query = text.toStdString(), dependencies = m_dependencies, progress = m_progress.open(drainInterval),
            found = m_found.open(drainInterval)](std::stop_token stop) {
            const FileSearch search {.query = query,
                .configuration = dependencies.configuration(),
                .limit = hitLimit,
                .index = dependencies.index,
                .progress =
                    [progress, listed = dependencies.listed](const FileSearchProgress &value) {
                        progress(value);
                        if (listed)
                            listed(value);
                    },
                .found = found};
            return search.run(stop);
        },
        [this, text](FileSearchOutcome outcome) { finish(std::move(outcome), text); });
}

void FileSearchController::publish(std::vector<FileSearchHit> hits, const QString &text)
{
    // The list and its query change before the signal, so listeners see a matching pair, and
    // selectedHit() below looks in the new list.
    m_hits = std::move(hits);
    m_searchedFor = text;
    emit hitsChanged();
    // A hit picked while the search went on stays picked while it is listed.
    if (!selectedHit())
        setSelectedID(std::nullopt);
}

void FileSearchController::finish(FileSearchOutcome outcome, const QString &text)
{
    m_progress.close();
    m_found.close();
    m_source = outcome.source;
    m_stopped = outcome.stopped;
    m_unsearched = std::move(outcome.unsearched);
    // Cleared ahead of publish(), so whoever handles hitsChanged already sees the search as over;
    // searchingChanged follows once the hits are in place.
    m_searching = false;
    publish(std::move(outcome.hits), text);
    emit searchingChanged();
}

} // namespace quarnvel
