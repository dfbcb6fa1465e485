// Feeds arbitrary bytes, as each compression apt keeps its lists in, to the package-list decoder,
// whole and in two pieces split where the first byte says. Checks that it returns, that no line
// it hands on holds a newline or exceeds the bound, and that the split does not change the lines.
#include "apps/updates/check/AppsPackageListDecoder.h"

#include "FuzzSupport.h"

#include <string>
#include <vector>

namespace {

using quarnvel::AppsPackageListDecoder;

std::pair<bool, std::vector<std::string>> decoded(
    AppsPackageListDecoder::Format format, std::string_view bytes, std::size_t split)
{
    std::vector<std::string> lines;
    AppsPackageListDecoder decoder(format, [&](std::string_view line) {
        quarnvel::fuzz::require(line.find('\n') == std::string_view::npos);
        quarnvel::fuzz::require(line.size() <= AppsPackageListDecoder::maximumLineBytes);
        lines.emplace_back(line);
    });
    const bool whole = decoder.feed(bytes.substr(0, split)) && decoder.feed(bytes.substr(split)) && decoder.finish();
    return {whole, std::move(lines)};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view bytes = quarnvel::fuzz::bytes(data, size);
    const std::size_t split = bytes.empty() ? 0 : static_cast<unsigned char>(bytes.front()) % (bytes.size() + 1);
    for (const auto format : {AppsPackageListDecoder::Format::plain, AppsPackageListDecoder::Format::gzip,
             AppsPackageListDecoder::Format::xz, AppsPackageListDecoder::Format::lz4}) {
        const auto once = decoded(format, bytes, bytes.size());
        const auto twice = decoded(format, bytes, split);
        quarnvel::fuzz::require(once.first == twice.first);
        if (once.first)
            quarnvel::fuzz::require(once.second == twice.second);
    }
    return 0;
}
