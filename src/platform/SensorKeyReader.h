#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quarnvel {

// No fan speed read or written lies above this; a faster reading is a misreading.
inline constexpr double fastestFanRPM = 20000;

// A store of named sensor keys read one at a time: a key's number, and the name of the key at
// an index (nothing for an unreadable one). The desktop tools' SMC client is one; Status reads
// temperatures and fans through it.
struct SensorKeyReader {
    std::function<std::optional<double>(const std::string &key)> number;
    std::function<std::optional<std::string>(std::uint32_t index)> keyAt;
};

// Opens the reader; nothing when the store cannot be opened.
using SensorKeyOpener = std::function<std::optional<SensorKeyReader>()>;

} // namespace quarnvel
