/*
 * Builds a count phrase; only exactly 1 takes the singular, so 0 gives "0 items" and -1 gives "-1
 * items".
 */
#include "foundation/Plural.h"

namespace quarnvel {

std::string plural(std::int64_t count, std::string_view singular, std::optional<std::string_view> pluralForm)
{
    std::string text = std::to_string(count) + " ";
    if (count == 1)
        return text.append(singular);
    if (pluralForm)
        return text.append(*pluralForm);
    return text.append(singular).append("s");
}

} // namespace quarnvel
