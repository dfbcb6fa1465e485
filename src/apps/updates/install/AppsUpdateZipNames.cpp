/*
 * Judges entry names and extra fields without keeping any state. validPath is the strict rule for
 * relative UTF-8 paths with bounded components and uses hasControlCharacter, while leavesFolder
 * tests for escape alone and applies none of the other limits.
 */
#include "apps/updates/install/AppsUpdateZip.h"

#include "foundation/Utf8.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace quarnvel {

namespace {

constexpr std::size_t pathBytes = 4096;
constexpr std::size_t componentLimit = 128;
constexpr std::size_t componentBytes = 255;

bool acceptedExtraId(std::uint16_t id)
{
    return id == 0x5455 || id == 0x7875 || id == 0x5855 || id == 0x7855;
}

} // namespace

bool AppsUpdateZip::validPath(std::string_view path)
{
    if (path.empty() || path.front() == '/' || path.front() == '-' || path.size() > pathBytes)
        return false;
    if (path.find_first_of("\\:") != std::string_view::npos || !isValidUtf8(path) || hasControlCharacter(path))
        return false;
    // Only one slash is dropped: "a/" passes as "a", but "a//" becomes "a/", whose last component
    // is empty and is refused.
    if (path.back() == '/')
        path.remove_suffix(1);
    std::size_t components = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        // Without a further slash the count is still large enough to take the whole rest.
        const std::string_view part = path.substr(start, slash - start);
        if (++components > componentLimit || part.empty() || part == "." || part == ".." || part.size() > componentBytes)
            return false;
        if (slash == std::string_view::npos)
            return true;
        start = slash + 1;
    }
}

bool AppsUpdateZip::leavesFolder(std::string_view path)
{
    if (path.starts_with('/'))
        return true;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        // Whole components are compared: "a..b" passes, while "a/../b" is reported although it
        // would resolve inside.
        if (path.substr(start, slash - start) == "..")
            return true;
        if (slash == std::string_view::npos)
            return false;
        start = slash + 1;
    }
}

bool AppsUpdateZip::hasControlCharacter(std::string_view text)
{
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c = 0;
        // Advances i past a whole sequence and leaves c negative when it is malformed.
        U8_NEXT(bytes, i, length, c);
        const auto type = u_charType(c);
        if (c < 0 || type == U_CONTROL_CHAR || type == U_FORMAT_CHAR)
            return true;
    }
    return false;
}

AppsUpdateResult<void> AppsUpdateZip::validateExtra(std::span<const std::uint8_t> extra)
{
    std::size_t at = 0;
    while (at < extra.size()) {
        // Each record has a four-byte header, id then size, both little-endian. The bytes 55 54 05
        // 00 give id 0x5455 and size 5, so the next record starts at 9. This test also keeps the
        // subtraction below from wrapping.
        if (extra.size() - at < 4)
            return std::unexpected(AppsUpdateError::refused("The ZIP update extra metadata is truncated."));
        const auto id = static_cast<std::uint16_t>(extra[at] | extra[at + 1] << 8);
        const std::size_t size = static_cast<std::size_t>(extra[at + 2] | extra[at + 3] << 8);
        if (!acceptedExtraId(id) || size > extra.size() - at - 4)
            return std::unexpected(
                AppsUpdateError::refused("The ZIP update contains unsupported extra metadata; use its original updater."));
        at += 4 + size;
    }
    return {};
}

} // namespace quarnvel
