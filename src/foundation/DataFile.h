#pragma once

#include <string>
#include <string_view>

namespace quarnvel {

// The small JSON files of the application data folder (activity history, recovery journal).
struct DataFileContents {
    enum class State {
        missing, // no file: an empty history
        unreadable, // present but not readable: an empty history that must not be overwritten
        read,
    };
    State state = State::missing;
    std::string bytes;
};

[[nodiscard]] DataFileContents readDataFile(const std::string &path);

// Creates the folder (0700) when missing, writes atomically with mode 0600.
// Failures are absorbed: the history is best effort and never stops a cleanup.
void saveDataFile(const std::string &path, std::string_view bytes);

} // namespace quarnvel
