/*
 * Maps each section to a fixed title and looks a text up among allAppsSections, so a new section
 * needs a case here and an entry there.
 */
#include "apps/controller/AppsSection.h"

#include "foundation/EnumNames.h"

namespace quarnvel {

std::string_view toString(AppsSection section)
{
    switch (section) {
    case AppsSection::uninstall:
        return "Uninstall";
    case AppsSection::updates:
        return "Updates";
    case AppsSection::startup:
        return "Startup";
    }
    return "Uninstall";
}

std::optional<AppsSection> appsSectionFrom(std::string_view text)
{
    return caseNamed(allAppsSections, text);
}

} // namespace quarnvel
