#pragma once

#include "analyze/engine/FileSearch.h"
#include "foundation/qt/ControllerTask.h"
#include "foundation/qt/TaskFeed.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <optional>

namespace quarnvel {

// The search field's model on the main thread: waits for a pause in typing, runs one
// search off the main thread with its progress, and publishes its hits as they are found;
// a newer text cancels the older search, and Stop ends it with what it found so far.
class FileSearchController : public QObject {
    Q_OBJECT

public:
    struct Dependencies {
        // Made for every search, so newly mounted volumes count.
        std::function<AnalyzeScanConfiguration()> configuration;
        FileSearch::Index index;
        std::chrono::milliseconds pause {300};
        // Called after each folder the walk lists, on the walk's threads, one call at a time;
        // none in production.
        FileSearch::Progress listed {};
    };
    static constexpr std::size_t hitLimit = 500;

    // The production configuration and the tool table's plocate.
    [[nodiscard]] static Dependencies production();

    explicit FileSearchController(Dependencies dependencies, QObject *parent = nullptr);
    ~FileSearchController() override;

    [[nodiscard]] const QString &query() const { return m_query; }
    void setQuery(const QString &query);
    [[nodiscard]] const std::vector<FileSearchHit> &hits() const { return m_hits; }
    [[nodiscard]] bool searching() const { return m_searching; }
    [[nodiscard]] const QString &searchedFor() const { return m_searchedFor; }
    [[nodiscard]] std::optional<FileSearchSource> source() const { return m_source; }
    // The shown hits are of a search stopped before its end; these roots were not searched to theirs.
    [[nodiscard]] bool stopped() const { return m_stopped; }
    [[nodiscard]] const std::vector<FileUrl> &unsearched() const { return m_unsearched; }
    // Folders the running search, or the last one, has listed.
    [[nodiscard]] std::int64_t foldersSearched() const { return m_foldersSearched; }
    // Ends the running or waiting search; its hits so far are published as stopped.
    void stop();
    [[nodiscard]] const std::optional<std::string> &selectedID() const { return m_selectedID; }
    void setSelectedID(std::optional<std::string> id);
    [[nodiscard]] const FileSearchHit *selectedHit() const;
    // The page shows results instead of its map while the trimmed text has two characters.
    [[nodiscard]] bool showsResults() const;

signals:
    void queryChanged();
    void hitsChanged();
    void searchingChanged();
    void selectedIDChanged();
    void progressChanged();

private:
    void schedule();
    void start();
    void finish(FileSearchOutcome outcome, const QString &text);
    void publish(std::vector<FileSearchHit> hits, const QString &text);

    Dependencies m_dependencies;
    QString m_query;
    std::vector<FileSearchHit> m_hits;
    bool m_searching = false;
    QString m_searchedFor;
    std::optional<FileSearchSource> m_source;
    bool m_stopped = false;
    std::vector<FileUrl> m_unsearched;
    std::int64_t m_foldersSearched = 0;
    std::optional<std::string> m_selectedID;
    QTimer m_pause;
    QString m_pending;
    ControllerTask m_search {this};
    TaskFeed<FileSearchProgress> m_progress {this, [this](const FileSearchProgress &progress) {
        m_foldersSearched = progress.folders;
        emit progressChanged();
    }};
    // The feeds are the running search's, whose text is the one last scheduled.
    TaskFeed<std::vector<FileSearchHit>> m_found {
        this, [this](std::vector<FileSearchHit> hits) { publish(std::move(hits), m_pending); }};
};

} // namespace quarnvel
