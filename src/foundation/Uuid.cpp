/*
 * Makes 16-byte identifiers from the kernel's random source and converts them to and from
 * 36-character text, high nibble first in both directions.
 */
#include "foundation/Uuid.h"

#include "platform/TextFields.h"

#include <cerrno>
#include <cstdlib>
#include <sys/random.h>

namespace quarnvel {

namespace {

bool isDashPosition(std::size_t i)
{
    return i == 8 || i == 13 || i == 18 || i == 23;
}

} // namespace

Uuid Uuid::random()
{
    Uuid uuid;
    std::size_t filled = 0;
    // getrandom may deliver fewer bytes than asked, so each round continues at filled; an
    // interrupted call adds nothing and is repeated.
    while (filled < uuid.bytes.size()) {
        const ssize_t n = ::getrandom(uuid.bytes.data() + filled, uuid.bytes.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            std::abort(); // the kernel's random source never fails once booted
        }
        filled += static_cast<std::size_t>(n);
    }
    // Version 4 goes into the high nibble of byte 6 and the variant bits 10 into the top of byte
    // 8: 0xAB becomes 0x4B, 0xFF becomes 0xBF.
    uuid.bytes[6] = static_cast<std::uint8_t>((uuid.bytes[6] & 0x0F) | 0x40);
    uuid.bytes[8] = static_cast<std::uint8_t>((uuid.bytes[8] & 0x3F) | 0x80);
    return uuid;
}

std::optional<Uuid> Uuid::fromString(std::string_view text)
{
    if (text.size() != 36)
        return std::nullopt;
    Uuid uuid;
    std::size_t nibble = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isDashPosition(i)) {
            if (text[i] != '-')
                return std::nullopt;
            continue;
        }
        const int value = hexValue(text[i]);
        if (value < 0)
            return std::nullopt;
        // The OR relies on bytes starting at zero. For "7F" the first digit gives 0x70, the second
        // completes 0x7F.
        uuid.bytes[nibble / 2] = static_cast<std::uint8_t>(uuid.bytes[nibble / 2] | (nibble % 2 ? value : value << 4));
        ++nibble;
    }
    return uuid;
}

std::string Uuid::toString() const
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Dashes before these bytes land at text positions 8, 13, 18 and 23, where isDashPosition
        // expects them.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text.push_back('-');
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0x0F]);
    }
    return text;
}

} // namespace quarnvel
