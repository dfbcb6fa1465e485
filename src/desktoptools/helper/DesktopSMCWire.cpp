/*
 * Packs hardware-control requests into fixed-size frames and unpacks the replies, without doing
 * any I/O itself. request() and keyAtIndex() start from an all-zero frame and fill in their own
 * fields, so whatever they leave alone stays zero. metadata() and key() compare the reply's size
 * with frameSize before they read a field, because the character and word helpers index the vector
 * with no bounds check.
 */
#include "desktoptools/helper/DesktopSMCWire.h"

#include <algorithm>

namespace quarnvel::DesktopSMCWire {

namespace {

bool printable(char c)
{
    return c >= 0x20 && c <= 0x7E;
}

} // namespace

std::string fourCharacters(const SmcFrame &frame, std::size_t offset)
{
    // Bytes 'y', 'e', 'K', '#' at offset come back as "#KeY". The caller must make sure that
    // offset + 3 lies inside the frame.
    return {static_cast<char>(frame[offset + 3]), static_cast<char>(frame[offset + 2]),
        static_cast<char>(frame[offset + 1]), static_cast<char>(frame[offset])};
}

void putFourCharacters(SmcFrame &frame, std::size_t offset, std::string_view characters)
{
    // Reads characters[0] to characters[3], so the view must hold at least four; request() checks
    // the key's length before it calls this.
    for (std::size_t i = 0; i < 4; ++i)
        frame[offset + i] = static_cast<std::uint8_t>(characters[3 - i]);
}

std::uint32_t word(const SmcFrame &frame, std::size_t offset)
{
    // The top byte is widened to unsigned before its shift: as a promoted int, a value of 0x80 or
    // more would run into the sign bit.
    return frame[offset] | frame[offset + 1] << 8 | frame[offset + 2] << 16
        | static_cast<std::uint32_t>(frame[offset + 3]) << 24;
}

void putWord(SmcFrame &frame, std::size_t offset, std::uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i)
        frame[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

DesktopToolsResult<SmcFrame> request(
    std::string_view key, std::uint8_t selector, std::size_t length, std::span<const std::uint8_t> bytes)
{
    const bool validKey = key.size() == 4 && std::ranges::all_of(key, printable);
    const bool validSelector = selector == readValue || selector == writeValue || selector == keyInformation;
    // bytes may be shorter than length, or empty. With length 4 and two bytes, the frame carries
    // size 4 and positions 50 and 51 stay zero.
    if (!validKey || !validSelector || length > maximumValueSize || bytes.size() > length)
        return std::unexpected(DesktopToolsError::refused("Invalid hardware control request."));
    SmcFrame frame(frameSize, 0);
    putFourCharacters(frame, keyOffset, key);
    frame[sizeOffset] = static_cast<std::uint8_t>(length);
    frame[commandOffset] = selector;
    std::ranges::copy(bytes, frame.begin() + valueOffset);
    return frame;
}

DesktopToolsResult<Metadata> metadata(const SmcFrame &response)
{
    if (response.size() != frameSize || response[resultOffset] != 0)
        return std::unexpected(DesktopToolsError::unavailable("The hardware control is unavailable or denied."));
    const std::uint32_t length = word(response, sizeOffset);
    std::string type = fourCharacters(response, typeOffset);
    const bool ascii = std::ranges::all_of(type, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (length < 1 || length > maximumValueSize || !ascii)
        return std::unexpected(DesktopToolsError::unavailable("The hardware control format is invalid."));
    return Metadata {length, std::move(type)};
}

SmcFrame keyAtIndex(std::uint32_t index)
{
    SmcFrame frame(frameSize, 0);
    frame[commandOffset] = keyAtIndexCommand;
    putWord(frame, indexOffset, index);
    return frame;
}

std::optional<std::string> key(const SmcFrame &response)
{
    if (response.size() != frameSize)
        return std::nullopt;
    std::string text = fourCharacters(response, keyOffset);
    if (!std::ranges::all_of(text, printable))
        return std::nullopt;
    return text;
}

} // namespace quarnvel::DesktopSMCWire
