#pragma once

#include "finders/engine/DuplicateRemoval.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace quarnvel {

struct FinderDependencies;

// What a finder's removal did, worked out and recorded off the main thread.
struct FinderRemoval {
    // One file as the finder's engine reports it.
    struct Receipt {
        DuplicateFile file;
        std::string name; // as the alert names a file that stayed
        std::optional<std::string> kept; // why it stayed
        std::optional<std::string> trashed; // where it went, when known
    };
    // Moves one file, its name search starting at planned, the Trash path its plan recorded.
    using Move
        = std::function<DuplicateRemoval::TrashResult(const DuplicateRemoval::Announce &, const std::string &planned)>;
    // Moves one chosen file through move with the record Recover needs, or says why it stays.
    using RecordedMove = std::function<DuplicateRemoval::TrashResult(const DuplicateFile &, const Move &move)>;
    // The finder's engine: moves what was chosen through the recorded move, file by file.
    using Engine = std::function<std::vector<Receipt>(const RecordedMove &)>;

    std::set<std::string> removed;
    std::vector<std::string> keptLines;
    std::vector<std::string> notInRecover;
    std::int64_t bytes = 0;
    std::size_t movesIntoHomeTrash = 0;

    // Records chosen for Recover as one batch, runs engine and records the activity.
    [[nodiscard]] static FinderRemoval run(const char *feature, const std::vector<DuplicateFile> &chosen,
        const FinderDependencies &dependencies, const Engine &engine, std::stop_token stop);
};

} // namespace quarnvel
