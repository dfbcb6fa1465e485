/*
 * Checks package names against fixed character rules, using ASCII ranges so that the locale has no
 * effect. Both validators accept or refuse the whole name and change nothing in it.
 */
#include "platform/PackageNames.h"

#include <algorithm>

namespace quarnvel {

namespace {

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

bool validDebianPackageName(std::string_view name)
{
    // "libc6:amd64" splits into "libc6" and "amd64"; "libc6:" fails on its empty architecture, and
    // a second colon fails as a character not allowed there.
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

bool validFlatpakID(std::string_view id)
{
    if (id.empty() || id.size() > 255)
        return false;
    int elements = 0;
    std::size_t start = 0;
    // The loop also runs at start == size, so a trailing dot leaves an empty element: in "org.a."
    // start reaches 6 and the id is refused.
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

} // namespace quarnvel
