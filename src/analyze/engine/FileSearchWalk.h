#pragma once

#include "analyze/engine/FileSearch.h"
#include "analyze/engine/FileSearchNameRule.h"
#include "platform/RawStat.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace quarnvel {

// The roots' walk of a search, one root after another, each on the tree walk's workers: every
// worker matches the names of the folders it lists, so only folders and the files whose names
// match are looked up, and adds its hits to the one table.
//
// Under a limit the table keeps the hits a walk on one thread would meet first (each folder's
// names in the file system's order, a subfolder's whole subtree before the next name), as an
// earlier hit found late takes the place of the last one; whatever lies past the last hit kept
// is passed over, so a search that meets its limit ends soon, with the results of one thread.
class FileSearchWalk {
public:
    using Table = std::map<std::string, FileSearchHit>;
    struct Rules {
        const FileSearch &search;
        const FileSearchNameRule &names;
        std::function<bool(const RawStat &folder)> trashInfo; // a Trash info folder: not entered
        // The table changed: called on the walk's threads, one at a time.
        std::function<void(const Table &)> changed;
    };

    // The hits in table (the index's) come before every hit of the walk, and are told first.
    FileSearchWalk(Rules rules, Table &table);
    ~FileSearchWalk();
    FileSearchWalk(const FileSearchWalk &) = delete;
    FileSearchWalk &operator=(const FileSearchWalk &) = delete;

    // The limit is met: roots after this add nothing.
    [[nodiscard]] bool full();
    // Walks the next root; true when it was walked to its end or the limit was met.
    [[nodiscard]] bool root(const std::string &path, std::stop_token stop);
    // Tells the table when it changed since it was told last.
    void report();

    // The hit of an item looked up.
    [[nodiscard]] static FileSearchHit hitOf(const RawStat &status, const std::string &path);

private:
    class Visitor;
    // A hit's place in the walk on one thread: the root's, then each name's in its folder.
    using Place = std::vector<std::uint32_t>;

    void add(Place place, const std::string &path, FileSearchHit hit);
    [[nodiscard]] bool entered(); // counts a folder and tells; false once stopped
    void reportLocked();

    Rules m_rules;
    Table &m_table;
    const std::size_t m_room; // hits the walk may add: the limit less the index's
    std::mutex m_mutex;
    std::map<Place, std::string> m_walkHits; // by place
    // With the walk's hits at the limit, the place of the last: nothing past it is wanted.
    std::optional<Place> m_bound;
    std::atomic<std::uint64_t> m_boundChanges = 0;
    bool m_changed = false;
    FileSearchProgress m_progress;
    std::uint32_t m_rootIndex = 0;
    std::stop_token m_stop;
    bool m_turnedAway = false; // a folder of this root was left unlisted for the stop
};

} // namespace quarnvel
