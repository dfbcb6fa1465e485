#pragma once

#include "analyze/engine/AnalyzeScanConfiguration.h"
#include "foundation/Date.h"
#include "foundation/FileUrl.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace quarnvel {

class ChildProcessRunning;

struct FileSearchHit {
    FileUrl url;
    bool isDirectory = false;
    std::optional<std::int64_t> size; // absent for folders and for hits not looked at
    std::optional<Date> modifiedAt;

    [[nodiscard]] const std::string &id() const { return url.path; }
    bool operator==(const FileSearchHit &) const = default;
};

// Which source answered a search: the file-name index, or only the walk of the roots.
enum class FileSearchSource { index, walk };

struct FileSearchOutcome {
    std::vector<FileSearchHit> hits;
    FileSearchSource source = FileSearchSource::walk;
    // Stopped before the walk ended: the hits are what was found until then, and the
    // roots listed were not walked to their end.
    bool stopped = false;
    std::vector<FileUrl> unsearched;
};

// How far a walk has come.
struct FileSearchProgress {
    std::int64_t folders = 0; // folders listed so far
    FileUrl root; // the root being walked
};

// Items under the search roots whose names contain a text, ignoring case and accents:
// first the file-name index, then a walk of the roots, to their end, that fills in what
// the index did not list. Hits are merged by path, sorted and cut to the limit, and told
// as they are found; at the limit they are the index's, then the first the walk on one
// thread would meet, whatever the number of workers. A stop ends the walk and returns what
// was found, saying what was not searched. Blocking; run it off the main thread.
struct FileSearch {
    // The index's paths for a text; nothing when the index is missing or failed.
    using Index = std::function<std::optional<std::vector<std::string>>(const std::string &query, std::stop_token)>;
    // Called after each folder the walk lists, on the walk's threads, one call at a time; none
    // follows the one a stop was asked in.
    using Progress = std::function<void(const FileSearchProgress &)>;
    // Called with the hits so far, sorted and cut as at the end, once the index has answered
    // and whenever the walk has changed them; as progress, one call at a time.
    using Found = std::function<void(const std::vector<FileSearchHit> &)>;

    static constexpr std::size_t indexPathLimit = 20'000;
    // The fewest characters a trimmed text needs before it is searched.
    static constexpr std::size_t minimumCharacters = 2;

    std::string query;
    AnalyzeScanConfiguration configuration;
    std::size_t limit = 500;
    Index index;
    Progress progress;
    Found found {};
    // Threads the walk of each root runs on; 0: one per usable processor, at most eight.
    unsigned workers = 0;

    [[nodiscard]] FileSearchOutcome run(std::stop_token stop) const;

    // The roots in their order: home, shared folder, applications, library, volumes.
    [[nodiscard]] std::vector<FileUrl> roots() const;
    // User-perceived characters (grapheme clusters): "e" with a combining accent is one.
    [[nodiscard]] static std::size_t characterCount(std::string_view text);
    // The name rule: name contains query, folding case and diacritics.
    [[nodiscard]] static bool nameMatches(std::string_view name, std::string_view query);
    // plocate with fixed arguments, the text after "--", through a command runner; its
    // paths, or nothing when the tool or its database is missing.
    [[nodiscard]] static Index locate(std::shared_ptr<const ChildProcessRunning> runner, std::string tool);
    // The tool table's plocate and the production runner.
    [[nodiscard]] static Index productionIndex();
};

} // namespace quarnvel
