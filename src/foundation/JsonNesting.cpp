/*
 * Measures bracket depth in raw JSON bytes in one pass, without building a tree. Both public
 * functions use walkNesting(), one for the deepest level, the other also for the place where the
 * first value closes. Kinds of bracket are not compared; syntax is left to the parser.
 */
#include "foundation/JsonNesting.h"

#include <algorithm>

namespace quarnvel {

namespace {

// Walks bytes outside strings; stops where the depth first returns to zero after opening.
struct NestingWalk {
    int deepest = 0;
    std::optional<std::size_t> closedAt;
};

NestingWalk walkNesting(std::string_view bytes, int limit, bool stopWhenClosed)
{
    NestingWalk walk;
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (inString) {
            // Steps over the escaped byte, so that an escaped quote does not end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            walk.deepest = std::max(walk.deepest, ++depth);
            // deepest is now limit + 1, which both callers take as a refusal.
            if (depth > limit)
                return walk;
        } else if ((c == ']' || c == '}') && depth > 0 && --depth == 0 && stopWhenClosed) {
            walk.closedAt = i;
            return walk;
        }
    }
    return walk;
}

} // namespace

bool jsonNestingWithin(std::string_view bytes, int limit)
{
    return walkNesting(bytes, limit, false).deepest <= limit;
}

std::optional<std::size_t> jsonValueLength(std::string_view bytes, int limit)
{
    if (bytes.empty() || (bytes.front() != '{' && bytes.front() != '['))
        return std::nullopt;
    const NestingWalk walk = walkNesting(bytes, limit, true);
    if (!walk.closedAt || walk.deepest > limit)
        return std::nullopt;
    // An index becomes a length: "{}" closes at 1 and is 2 long.
    return *walk.closedAt + 1;
}

} // namespace quarnvel
