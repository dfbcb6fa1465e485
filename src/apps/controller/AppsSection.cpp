#include "apps/controller/AppsSection.h"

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
    for (AppsSection section : allAppsSections)
        if (toString(section) == text)
            return section;
    return std::nullopt;
}

} // namespace quarnvel
