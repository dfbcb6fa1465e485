#pragma once

#include <string>
#include <string_view>
#include <vector>

// The one place that splits and normalises path text. Nothing here touches the file
// system: links are never resolved, so ".." removes the piece written before it.
namespace quarnvel::path {

// The non-empty pieces between slashes, as views into path.
[[nodiscard]] std::vector<std::string_view> components(std::string_view path);

// Whether inner lies below outer, by whole components: "/x/abc" is not below "/x/ab".
[[nodiscard]] bool isBelow(std::string_view inner, std::string_view outer);
// The same path, or one below the other.
[[nodiscard]] bool overlaps(std::string_view a, std::string_view b);

// The path without trailing "/", except for "/" itself.
[[nodiscard]] std::string withoutTrailingSlashes(std::string path);

// Repeated and trailing slashes folded, "." dropped, ".." taking away the piece before
// it. An absolute path stays absolute and never climbs above "/"; a relative one stays
// relative, keeps the ".." it cannot resolve, and is "." when nothing is left. "" stays "".
[[nodiscard]] std::string standardized(std::string_view path);

} // namespace quarnvel::path
