/*
 * Builds the production layout from the compiled-in prefix and joins relative paths to the anchor.
 */
#include "privileged/HelperLayout.h"

#include "foundation/SystemTools.h"

#ifndef QUARNVEL_HELPER_PREFIX
#error "The build sets the helper's installation prefix"
#endif

namespace quarnvel {

namespace {

constexpr std::string_view prefix = QUARNVEL_HELPER_PREFIX;
static_assert(prefix.size() > 1 && prefix.front() == '/' && prefix.back() != '/',
    "the helper prefix is an absolute folder without a trailing slash");

} // namespace

HelperLayout HelperLayout::production()
{
    // The leading slash goes because folders are relative to the anchor: "/opt/quarnvel" becomes
    // "opt/quarnvel". A tool that systemTool does not provide leaves an empty path.
    return {"/", std::string(prefix.substr(1)), "etc/sudoers.d", 0, 0,
        std::string(systemTool("/usr/bin/sudo").value_or("")), std::string(systemTool("/usr/bin/osascript").value_or(""))};
}

std::string HelperLayout::absolute(const std::string &relative) const
{
    return (anchor.ends_with('/') ? anchor : anchor + "/") + relative;
}

} // namespace quarnvel
