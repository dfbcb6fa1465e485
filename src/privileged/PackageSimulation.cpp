/*
 * Turns the text of an apt simulation into the sorted set of packages it would remove, plus two
 * flags that callers must check before relying on that set.
 */
#include "privileged/PackageSimulation.h"

#include "platform/PackageNames.h"
#include "privileged/AdministratorInstaller.h"

#include <algorithm>

namespace quarnvel::PackageSimulation {

namespace {

constexpr std::string_view essentialWarning = "WARNING: The following essential packages will be removed.";
constexpr std::string_view removal = "Remv ";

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
        // "Remv foo [1.2]" gives foo; with no space after the name, the rest of the line is taken.
        const std::string_view name = rest.substr(0, rest.find(' '));
        if (validDebianPackageName(name))
            reading.removed.emplace_back(name);
        else
            reading.malformed = true;
    }
    std::ranges::sort(reading.removed);
    // unique drops only neighbouring duplicates, so the sort has to come first.
    const auto [first, last] = std::ranges::unique(reading.removed);
    reading.removed.erase(first, last);
    return reading;
}

} // namespace quarnvel::PackageSimulation
