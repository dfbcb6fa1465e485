#pragma once

#include <string_view>

namespace quarnvel {

// libplist recurses once per nesting level when it parses binary input and when it
// frees any tree (even a half-built one), and it copies a shared binary object every
// time it is referenced. These checks run before libplist sees outside bytes, so that
// hostile input can exhaust neither the stack nor memory.

// Containers nest at most limit deep, references stay inside the file, shared
// objects expand to no more nodes than the file has bytes, and no string or key
// holds U+0000 (libplist asserts on reading one).
[[nodiscard]] bool binaryNestingWithin(std::string_view bytes, int limit);

// Containers nest at most limit deep. Errs on the deep side: an opening tag counts
// wherever it appears, a closing tag only where libplist would honour it.
[[nodiscard]] bool xmlNestingWithin(std::string_view bytes, int limit);

} // namespace quarnvel
