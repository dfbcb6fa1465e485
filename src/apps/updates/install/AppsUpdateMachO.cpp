/*
 * Reads the processor types from the start of a Mach-O executable without loading it. The magic is
 * read as big-endian first, and its value then tells whether the file is universal and in which
 * byte order the type after it is stored.
 */
#include "apps/updates/install/AppsUpdateMachO.h"

namespace quarnvel {

namespace {

std::uint32_t bigEndian(std::string_view bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// Bytes 07 00 00 01 give 0x01000007, which is machOX86_64. The loop counts 3 down to 0, testing
// before it decrements because the index is unsigned.
std::uint32_t littleEndian(std::string_view bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = 4; i-- > 0;)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

} // namespace

std::expected<std::vector<std::uint32_t>, AppsUpdateError> machOProcessorTypes(std::string_view head)
{
    if (head.size() < 8)
        return std::unexpected(AppsUpdateError::refused("The update executable has no supported Mach-O header."));
    const std::uint32_t magic = bigEndian(head, 0);
    if (magic == 0xCAFEBABE || magic == 0xCAFEBABF) {
        const std::size_t entryBytes = magic == 0xCAFEBABE ? 20 : 32;
        const std::uint32_t count = bigEndian(head, 4);
        // The count is bounded before it is multiplied, and the whole table must be in head: two
        // 20-byte entries need 8 + 40 = 48 bytes, with types at offsets 8 and 28.
        if (count < 1 || count > 64 || head.size() < 8 + count * entryBytes)
            return std::unexpected(AppsUpdateError::refused("The universal update executable header is invalid."));
        std::vector<std::uint32_t> types;
        for (std::size_t i = 0; i < count; ++i)
            types.push_back(bigEndian(head, 8 + i * entryBytes));
        return types;
    }
    if (magic == 0xFEEDFACE || magic == 0xFEEDFACF)
        return std::vector<std::uint32_t> {bigEndian(head, 4)};
    if (magic == 0xCEFAEDFE || magic == 0xCFFAEDFE)
        return std::vector<std::uint32_t> {littleEndian(head, 4)};
    return std::vector<std::uint32_t> {};
}

} // namespace quarnvel
