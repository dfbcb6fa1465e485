#pragma once

#include <optional>
#include <string_view>

namespace quarnvel {

// The content of the first script element whose start tag carries, in either order and
// with either quote, id "serialized-server-data" and type "application/json": everything
// up to the next "</script>". Matched by hand in one pass over the page, without a
// backtracking engine that would recurse over a large page.
[[nodiscard]] std::optional<std::string_view> serializedServerData(std::string_view page);

} // namespace quarnvel
