#pragma once

#include "desktoptools/helper/DesktopToolsError.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarnvel {

// One 80-byte SMC call structure, in or out.
using SmcFrame = std::vector<std::uint8_t>;

// Builds and reads the SMC call structure (little-endian, the key's characters reversed).
namespace DesktopSMCWire {

inline constexpr std::size_t frameSize = 80;
inline constexpr std::size_t keyOffset = 0;
inline constexpr std::size_t sizeOffset = 28;
inline constexpr std::size_t typeOffset = 32;
inline constexpr std::size_t resultOffset = 40;
inline constexpr std::size_t commandOffset = 42;
inline constexpr std::size_t indexOffset = 44;
inline constexpr std::size_t valueOffset = 48;
inline constexpr std::size_t maximumValueSize = 32;

enum Command : std::uint8_t { readValue = 5, writeValue = 6, keyAtIndexCommand = 8, keyInformation = 9 };

struct Metadata {
    std::uint32_t length = 0;
    std::string type;
    bool operator==(const Metadata &) const = default;
};

[[nodiscard]] DesktopToolsResult<SmcFrame> request(
    std::string_view key, std::uint8_t selector, std::size_t length, std::span<const std::uint8_t> bytes);
[[nodiscard]] DesktopToolsResult<Metadata> metadata(const SmcFrame &response);
[[nodiscard]] SmcFrame keyAtIndex(std::uint32_t index);
[[nodiscard]] std::optional<std::string> key(const SmcFrame &response);

// Both ends of the wire: a key or type field as its four characters in reading order,
// and 32-bit little-endian words.
[[nodiscard]] std::string fourCharacters(const SmcFrame &frame, std::size_t offset);
[[nodiscard]] std::uint32_t word(const SmcFrame &frame, std::size_t offset);
void putWord(SmcFrame &frame, std::size_t offset, std::uint32_t value);
void putFourCharacters(SmcFrame &frame, std::size_t offset, std::string_view characters);

} // namespace DesktopSMCWire

} // namespace quarnvel
