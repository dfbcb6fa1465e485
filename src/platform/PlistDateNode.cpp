/*
 * Carries a date's double into and out of a libplist node by writing and reading the surrounding
 * binary property list by hand. Both directions rely on one layout: the marker at offset 8, then
 * the eight bytes of the double, highest first.
 */
#include "platform/PlistDateNode.h"

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace quarnvel {

namespace {

constexpr std::size_t markerOffset = 8; // after "bplist00"
constexpr unsigned char dateMarker = 0x33;

} // namespace

plist_t newDateNode(double secondsSince2001)
{
    // "bplist00", the date object, a one-entry offset table, then the trailer:
    // one-byte offsets and references, one object, top object 0, table at 17.
    std::string bytes = "bplist00";
    bytes.push_back(static_cast<char>(dateMarker));
    const auto bits = std::bit_cast<std::uint64_t>(secondsSince2001);
    // 1.0 has the bits 0x3FF0000000000000, so it is written as 3F, F0 and six zero bytes.
    for (int shift = 56; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<char>((bits >> shift) & 0xFF));
    bytes.push_back(static_cast<char>(markerOffset));
    std::string trailer(32, '\0');
    trailer[6] = 1;
    trailer[7] = 1;
    trailer[15] = 1;
    // bytes holds 18 bytes here, 8 + 1 + 8 and the offset entry, so the table starts at 17.
    trailer[31] = static_cast<char>(bytes.size() - 1);
    bytes += trailer;
    plist_t node = nullptr;
    plist_from_bin(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &node);
    return node;
}

double dateNodeSeconds(plist_t node)
{
    char *raw = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(node, &raw, &length);
    // The buffer belongs to the caller of plist_to_bin, so it is freed on every return below.
    const std::unique_ptr<char, decltype(&std::free)> bytes(raw, &std::free);
    if (!bytes || length < markerOffset + 9 || static_cast<unsigned char>(bytes.get()[markerOffset]) != dateMarker)
        return 0;
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < 8; ++i)
        bits = (bits << 8) | static_cast<unsigned char>(bytes.get()[markerOffset + 1 + i]);
    return std::bit_cast<double>(bits);
}

} // namespace quarnvel
