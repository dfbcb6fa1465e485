#pragma once

#include <plist/plist.h>

namespace quarnvel {

// libplist keeps a date as a double, but its accessors for this version cut it to
// 32-bit whole seconds (dates past 2038, such as a "distant future", wrap) and drop
// the sign of the microseconds. A lone date in binary form carries the double
// exactly, so dates cross libplist's API that way.
[[nodiscard]] plist_t newDateNode(double secondsSince2001);
[[nodiscard]] double dateNodeSeconds(plist_t node);

} // namespace quarnvel
