/*
 * Puts "~" in place of a leading home folder: with home "/home/me", "/home/me/x" becomes "~/x"
 * while "/home/menu" stays.
 */
#include "foundation/HomeAbbreviation.h"

namespace quarnvel {

std::string abbreviatingHome(const std::string &path, const std::string &home, HomeItself itself)
{
    if (home.empty() || !path.starts_with(home))
        return path;
    const bool isHome = path.size() == home.size();
    if ((isHome && itself == HomeItself::shownAsTilde) || (!isHome && path[home.size()] == '/'))
        return "~" + path.substr(home.size());
    return path;
}

} // namespace quarnvel
