#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarnvel::test {

// An expanded-size limit above every archive these tests write.
inline constexpr std::int64_t noLimit = std::int64_t {12} << 30;

// A raw deflate stream (no zlib header) of the text.
[[nodiscard]] std::string rawDeflate(std::string_view text);
[[nodiscard]] std::uint32_t crcOf(std::string_view text);

// One entry as the test writer emits it; every field a malformed variant needs can be set.
struct ZipEntrySpec {
    std::string name;
    std::string content; // decoded
    std::uint16_t method = 8;
    std::uint32_t mode = 0100644; // high half of the external attributes
    std::uint8_t host = 3;
    std::uint32_t externalLow = 0;
    std::uint16_t flags = 0;
    std::string extra;
    bool descriptor = false; // flag bit 3, sizes after the data
    bool descriptorSignature = true;
    std::optional<std::string> data; // stored bytes instead of the encoded content
    std::optional<std::uint32_t> crc;
    std::optional<std::uint32_t> expandedBytes;
};

struct ZipSpec {
    std::string prefix; // before the first local header
    std::string comment;
    std::string trailing; // after the end record
};

// A written archive with the offsets a test patches.
struct ZipBytes {
    std::string bytes;
    std::vector<std::size_t> locals;
    std::vector<std::size_t> centrals;
    std::size_t endRecord = 0;

    void put16(std::size_t at, std::uint16_t value);
    void put32(std::size_t at, std::uint32_t value);
};

[[nodiscard]] ZipBytes zipArchive(const std::vector<ZipEntrySpec> &entries, const ZipSpec &layout = {});
[[nodiscard]] ZipEntrySpec zipFile(std::string name, std::string content);
[[nodiscard]] ZipEntrySpec zipFolder(std::string name);
[[nodiscard]] ZipEntrySpec zipLink(std::string name, std::string target);

} // namespace quarnvel::test
