/*
 * Splits the span into days, hours and minutes, then joins the first unit in use with the one
 * right after it.
 */
#include "status/ui/StatusDurationText.h"

#include <array>

namespace quarnvel {

std::optional<std::string> StatusDurationText::abbreviated(std::chrono::seconds span)
{
    if (span.count() < 0)
        return std::nullopt;
    const long long minutes = span.count() / 60;
    struct Unit {
        long long value;
        const char *suffix;
    };
    const std::array<Unit, 3> units {{{minutes / 1440, "d"}, {minutes / 60 % 24, "h"}, {minutes % 60, "m"}}};
    std::size_t first = 0;
    // Stops at the minutes even if they are 0, so some unit is printed.
    while (first + 1 < units.size() && units[first].value == 0)
        ++first;
    std::string text = std::to_string(units[first].value) + units[first].suffix;
    // 2 days and 5 minutes give "2d": the hours are 0, and the minutes are not tried.
    if (first + 1 < units.size() && units[first + 1].value != 0)
        text += " " + std::to_string(units[first + 1].value) + units[first + 1].suffix;
    return text;
}

} // namespace quarnvel
