/*
 * Turns the update information text of an AppImage into a web page a person can open, with no
 * network access. The text is split at "|", the first part names the transport, and the page
 * address is built from the parts after it. publicPage then parses that address and checks it as
 * HTTPS before it is returned. A text that fails a step gives an empty result, not an error.
 */
#include "apps/updates/check/AppsAppImageUpdate.h"

#include "apps/updates/check/AppsUpdateASCII.h"
#include "apps/updates/check/AppsUpdateParsing.h"
#include "platform/TextFields.h"

#include <algorithm>
#include <ranges>
#include <vector>

namespace quarnvel {

namespace {

constexpr std::size_t longestInformation = 1024;

// An account or repository name as the code host allows it, which also keeps it one path component.
bool validOwnerName(std::string_view name)
{
    return !name.empty() && name.size() <= 100 && name != "." && name != ".." && std::ranges::all_of(name, [](char c) {
        return isASCIILetter(c) || isASCIIDigit(c) || c == '-' || c == '_' || c == '.';
    });
}

std::optional<AppsUpdateURL> publicPage(const std::string &text)
{
    auto url = AppsUpdateURL::parse(text);
    if (!url || !AppsUpdateParsing::validateHTTPS(*url))
        return std::nullopt;
    return url;
}

} // namespace

std::optional<AppsUpdateURL> AppsAppImageUpdate::vendorPage(
    std::string_view updateInformation, const std::string &codeHostingHost)
{
    if (updateInformation.size() > longestInformation)
        return std::nullopt;
    const auto parts = splitColumns(updateInformation, '|');
    // Five parts are required, though the last two are not used: "gh-releases-zsync|a|b|latest|x"
    // leads to the path "/a/b/releases".
    if (parts.size() == 5 && parts[0] == "gh-releases-zsync") {
        if (!validOwnerName(parts[1]) || !validOwnerName(parts[2]))
            return std::nullopt;
        return publicPage(
            "https://" + codeHostingHost + "/" + std::string(parts[1]) + "/" + std::string(parts[2]) + "/releases");
    }
    if (parts.size() == 2 && parts[0] == "zsync") {
        const auto file = publicPage(std::string(parts[1]));
        if (!file)
            return std::nullopt;
        // The path of the zsync file is dropped and the site's front page is offered.
        return publicPage("https://" + *file->host() + "/");
    }
    return std::nullopt;
}

} // namespace quarnvel
