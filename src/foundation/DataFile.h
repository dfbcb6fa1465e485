#pragma once

#include "foundation/JsonArray.h"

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

// What a save replaces: a damaged file is first moved aside (DamagedFile), and when that
// fails nothing is written, so what it held is never destroyed.
enum class Replacing { soundFile, damagedFile };

// Creates the folder (0700) when missing, writes atomically with mode 0600. False when the
// file could not be written; a failure never stops a cleanup.
[[nodiscard]] bool saveDataFile(const std::string &path, std::string_view bytes, Replacing replacing);

// The records of a data file that decode. unreadable marks a file that exists but could
// not be read, which no later write may replace; damaged marks one whose bytes did not
// all decode, which is moved aside before it is replaced.
template <typename Record> struct LoadedRecords {
    std::vector<Record> records;
    bool unreadable = false;
    bool damaged = false;

    [[nodiscard]] Replacing replacing() const { return damaged ? Replacing::damagedFile : Replacing::soundFile; }
};

// recordStart, when given, is how every record of the file begins: a file that does not
// parse still yields the records that do (salvageJsonRecords).
template <typename Record, typename DecodeOne>
[[nodiscard]] LoadedRecords<Record> loadRecords(
    const std::string &path, DecodeOne decodeOne, std::string_view recordStart = {})
{
    DataFileContents contents = readDataFile(path);
    if (contents.state == DataFileContents::State::unreadable)
        return {{}, true, false};
    if (contents.state == DataFileContents::State::missing)
        return {};
    auto decoded = decodeJsonRecords<Record>(contents.bytes, decodeOne);
    if (!decoded)
        return {recordStart.empty() ? std::vector<Record> {}
                                    : salvageJsonRecords<Record>(contents.bytes, recordStart, decodeOne),
            false, true};
    return {std::move(decoded->records), false, !decoded->complete};
}

} // namespace quarnvel
