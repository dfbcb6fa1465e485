#pragma once

#include <cstdint>

namespace quarnvel {

// Whether the folder open at fd holds at most room names besides "." and "..", counted from
// its start without keeping them; fd is left at its start again. A visitor whose budget of
// entries shrinks as it goes calls it from TreeVisitor::entered, so a folder larger than
// what is left is refused before any of its names is visited. A count that fails fits: the
// walk's own listing then reports the failure.
[[nodiscard]] bool folderFits(int fd, std::int64_t room);

} // namespace quarnvel
