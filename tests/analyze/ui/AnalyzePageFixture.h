/*
 * Puts the real page on top of the controller fixture and swaps the services it calls for
 * recorders, so a test reads from vectors what the page asked for. open() makes the controller if
 * the test has not, then the search, then the page, and shows it. The search options and the
 * removal hooks are taken up there, so a test sets them first.
 */
#pragma once

#include "analyze/controller/FileSearchController.h"
#include "analyze/ui/AnalyzePage.h"
#include "support/qt/ViewQueries.h"
#include "ui/QuickLookPreview.h"

#include "../controller/AnalyzeControllerFixture.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace quarnvel::test {

// The Analyze page over a controller of the test's choosing and a file search whose index
// the test answers, recording what it opens, reveals and copies.
struct AnalyzePageFixture : AnalyzeControllerFixture {
    std::vector<std::string> opened;
    std::vector<FileUrl> pageRevealed;
    QStringList copied;
    QuickLookPreview preview {[] {}};
    // Read at each query, so a test may change it after open(). While it is nullopt the index has
    // no answer and the search walks the folders.
    std::optional<std::vector<std::string>> indexPaths;
    std::vector<std::string> indexQueries;
    bool indexWaitsForStop = false; // the index answers only once the search is stopped
    std::optional<FileSearchController::Dependencies> searchDependencies; // in place of the test's index
    std::unique_ptr<FileSearchController> search;
    std::unique_ptr<AnalyzePage> page;
    AnalyzeRemovalHooks removal;

    AnalyzePage &open()
    {
        if (!controllerMade())
            make();
        search = std::make_unique<FileSearchController>(FileSearchController::Dependencies {
            .configuration = [configuration = controller().configuration()] { return configuration; },
            .index =
                [this, waits = indexWaitsForStop](const std::string &query, std::stop_token stop) {
                    if (waits) {
                        std::mutex mutex;
                        std::condition_variable_any never;
                        std::unique_lock lock(mutex);
                        // Nothing notifies this condition and its predicate stays false, so a stop
                        // request is what ends the wait.
                        never.wait(lock, stop, [] { return false; });
                        return std::optional<std::vector<std::string>>();
                    }
                    indexQueries.push_back(query);
                    return indexPaths;
                },
            .pause = std::chrono::milliseconds(0)});
        if (searchDependencies)
            search = std::make_unique<FileSearchController>(*searchDependencies);
        page = std::make_unique<AnalyzePage>(controller(), *search,
            AnalyzePage::Services {.preview = preview,
                .openFile = [this](const std::string &path) { opened.push_back(path); },
                .reveal = [this](const FileUrl &url) { pageRevealed.push_back(url); },
                .copyText = [this](const QString &text) { copied << text; },
                .measure = AnalyzeInspectorModel::liveMeasure(),
                .removal = removal,
                .revealDelay = std::chrono::milliseconds(0)});
        page->resize(988, 700);
        page->show();
        settleViews();
        return *page;
    }

    [[nodiscard]] bool controllerMade() const { return m_made; }
    // Hides the base's make() to note that a controller exists. Without the note open() would make
    // another in its place.
    AnalyzeController &make(std::optional<AnalyzeResultCache> cache = std::nullopt)
    {
        m_made = true;
        return AnalyzeControllerFixture::make(std::move(cache));
    }

    // The page goes before the search it was given. Doing it here also keeps removal alive for the
    // page, since it is declared later and would otherwise be destroyed first.
    ~AnalyzePageFixture()
    {
        page.reset();
        search.reset();
    }

private:
    bool m_made = false;
};

} // namespace quarnvel::test
