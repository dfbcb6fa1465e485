#pragma once

#include <string>
#include <string_view>
#include <vector>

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

// The records of a data file: empty when it is missing or does not decode; unreadable
// marks a file that exists but could not be read, which no later write may replace.
template <typename Record> struct LoadedRecords {
    std::vector<Record> records;
    bool unreadable = false;
};

template <typename Record, typename Decode>
[[nodiscard]] LoadedRecords<Record> loadRecords(const std::string &path, Decode decode)
{
    DataFileContents contents = readDataFile(path);
    if (contents.state == DataFileContents::State::unreadable)
        return {{}, true};
    if (contents.state == DataFileContents::State::missing)
        return {};
    return {decode(contents.bytes).value_or(std::vector<Record> {}), false};
}

} // namespace quarnvel
