#pragma once

#include "optimize/engine/TuneUpTask.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace quarnvel {

// The tasks the user put on the skip list: one identifier per line, "#" comments.
struct TuneUpSkipListSnapshot {
    std::set<std::string> entries; // distinct non-empty, non-comment trimmed lines

    [[nodiscard]] std::set<TuneUpTask> skippedTasks() const;
};

namespace TuneUpSkipList {

inline constexpr std::size_t maximumBytes = 65'536;

// Absent or invalid UTF-8 data gives an empty snapshot; lines break at every Unicode line
// break, and blanks and tabs around an identifier do not count.
[[nodiscard]] TuneUpSkipListSnapshot parse(const std::optional<std::string> &data);
// The whole file when it is a regular file of at most maximumBytes; opened without waiting,
// so a FIFO in its place cannot block the caller.
[[nodiscard]] std::optional<std::string> read(const std::string &path);

} // namespace TuneUpSkipList

} // namespace quarnvel
