#include "platform/MountTable.h"

#include <charconv>
#include <vector>

namespace quarnvel {

namespace {

std::vector<std::string_view> fields(std::string_view line)
{
    std::vector<std::string_view> result;
    std::size_t start = 0;
    while (start < line.size()) {
        const std::size_t end = std::min(line.find(' ', start), line.size());
        if (end > start)
            result.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

bool isOctalDigit(char c)
{
    return c >= '0' && c <= '7';
}

std::string unescaped(std::string_view field)
{
    std::string result;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && isOctalDigit(field[i + 1]) && isOctalDigit(field[i + 2])
            && isOctalDigit(field[i + 3])) {
            result.push_back(
                static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0')));
            i += 3;
        } else {
            result.push_back(field[i]);
        }
    }
    return result;
}

} // namespace

std::optional<std::string> mountPointOf(std::string_view mountInfo, std::uint64_t mountId)
{
    while (!mountInfo.empty()) {
        const std::size_t newline = std::min(mountInfo.find('\n'), mountInfo.size());
        const auto line = fields(mountInfo.substr(0, newline));
        mountInfo.remove_prefix(std::min(newline + 1, mountInfo.size()));
        if (line.size() < 5)
            continue;
        std::uint64_t id = 0;
        const auto [end, error] = std::from_chars(line[0].data(), line[0].data() + line[0].size(), id);
        if (error == std::errc() && end == line[0].data() + line[0].size() && id == mountId)
            return unescaped(line[4]);
    }
    return std::nullopt;
}

} // namespace quarnvel
