#include "privileged/PackageSimulation.h"

#include "privileged/AdministratorInstaller.h"

#include <algorithm>

namespace quarnvel::PackageSimulation {

namespace {

constexpr std::string_view essentialWarning = "WARNING: The following essential packages will be removed.";
constexpr std::string_view removal = "Remv ";

bool lowerOrDigit(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool letter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool digit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

Reading read(std::string_view output)
{
    Reading reading;
    for (const std::string &line : AdministratorInstaller::lines(output)) {
        if (line == essentialWarning) {
            reading.removesEssential = true;
            continue;
        }
        if (!line.starts_with(removal))
            continue;
        const std::string_view rest = std::string_view(line).substr(removal.size());
        const std::string_view name = rest.substr(0, rest.find(' '));
        if (validPackageName(name))
            reading.removed.emplace_back(name);
        else
            reading.malformed = true;
    }
    std::ranges::sort(reading.removed);
    const auto [first, last] = std::ranges::unique(reading.removed);
    reading.removed.erase(first, last);
    return reading;
}

bool validPackageName(std::string_view name)
{
    const std::size_t colon = name.find(':');
    const std::string_view package = name.substr(0, colon);
    if (package.size() < 2 || !lowerOrDigit(package.front())
        || !std::ranges::all_of(package, [](char c) { return lowerOrDigit(c) || c == '+' || c == '-' || c == '.'; }))
        return false;
    if (colon == std::string_view::npos)
        return true;
    const std::string_view architecture = name.substr(colon + 1);
    return !architecture.empty() && lowerOrDigit(architecture.front())
        && std::ranges::all_of(architecture, [](char c) { return lowerOrDigit(c) || c == '-'; });
}

bool validFlatpakId(std::string_view id)
{
    if (id.empty() || id.size() > 255)
        return false;
    int elements = 0;
    std::size_t start = 0;
    while (start <= id.size()) {
        const std::size_t end = std::min(id.find('.', start), id.size());
        const std::string_view element = id.substr(start, end - start);
        if (element.empty() || digit(element.front()) || element.front() == '-'
            || !std::ranges::all_of(element, [](char c) { return letter(c) || digit(c) || c == '_' || c == '-'; }))
            return false;
        ++elements;
        start = end + 1;
    }
    return elements >= 3;
}

} // namespace quarnvel::PackageSimulation
