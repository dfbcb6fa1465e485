#include "foundation/Utf8.h"

#include <cstdint>

namespace quarnvel {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence at position, or of its maximal invalid prefix
// (at least 1) with valid = false.
std::size_t sequenceAt(std::string_view bytes, std::size_t position, bool &valid)
{
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    const std::uint8_t lead = byte(position);
    valid = false;
    if (lead < 0x80) {
        valid = true;
        return 1;
    }
    std::size_t length = 0;
    std::uint8_t low = 0x80, high = 0xBF; // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 1;
    }
    std::size_t i = 1;
    for (; i < length; ++i) {
        if (position + i >= bytes.size())
            return i;
        const std::uint8_t next = byte(position + i);
        const bool inRange = i == 1 ? (next >= low && next <= high) : (next >= 0x80 && next <= 0xBF);
        if (!inRange)
            return i;
    }
    valid = true;
    return length;
}

} // namespace

std::string repairUtf8(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t position = 0; position < bytes.size();) {
        bool valid = false;
        const std::size_t length = sequenceAt(bytes, position, valid);
        if (valid)
            text.append(bytes.substr(position, length));
        else
            text.append(replacement);
        position += length;
    }
    return text;
}

} // namespace quarnvel
