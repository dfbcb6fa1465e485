#include "apps/startup/AppsStartupFS.h"

#include <algorithm>

// Apart from the rest of the plist checks: the launchctl stand-in needs only this rule, and
// nothing of the digest and text libraries the others bring.
namespace quarnvel {

namespace {

// An ASCII letter or digit.
bool mayStartLabel(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isLabelCharacter(char c)
{
    return mayStartLabel(c) || c == '_' || c == '.' || c == '-';
}

} // namespace

bool AppsStartupFS::validLabel(std::string_view label)
{
    if (label.size() > 512 || label.size() < 3 || !mayStartLabel(label.front())
        || !std::all_of(label.begin(), label.end(), isLabelCharacter))
        return false;
    // A "." after the first character with at least one character after it.
    return label.substr(1, label.size() - 2).find('.') != std::string_view::npos;
}

} // namespace quarnvel
