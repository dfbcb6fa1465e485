/*
 * Splits slash-separated path text into views and puts it back together in one normal spelling.
 * standardized() is built on components(), while isBelow() and overlaps() compare the text exactly
 * as given, so a caller that wants "/a/" and "/a" to match must bring both to one spelling first.
 */
#include "platform/PathText.h"

namespace quarnvel::path {

std::vector<std::string_view> components(std::string_view path)
{
    std::vector<std::string_view> pieces;
    while (!path.empty()) {
        const auto slash = path.find('/');
        const auto piece = path.substr(0, slash);
        if (!piece.empty())
            pieces.push_back(piece);
        if (slash == std::string_view::npos)
            break;
        path.remove_prefix(slash + 1);
    }
    return pieces;
}

bool isBelow(std::string_view inner, std::string_view outer)
{
    // The size test has to come first: it keeps the index outer.size() inside inner.
    return inner.size() > outer.size() && inner.starts_with(outer) && inner[outer.size()] == '/';
}

bool overlaps(std::string_view a, std::string_view b)
{
    return a == b || isBelow(a, b) || isBelow(b, a);
}

std::string withoutTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string standardized(std::string_view path)
{
    if (path.empty())
        return {};
    const bool absolute = path.front() == '/';
    std::vector<std::string_view> kept;
    for (const std::string_view piece : components(path)) {
        if (piece == ".")
            continue;
        // "a/../../b" becomes "../b": the first ".." removes "a", the second finds nothing to
        // remove and is kept. A kept ".." is never popped, so "../.." stays whole.
        if (piece == ".." && !kept.empty() && kept.back() != "..") {
            kept.pop_back();
            continue;
        }
        if (piece == ".." && absolute)
            continue; // "/.." is "/"
        kept.push_back(piece);
    }
    std::string out;
    for (const std::string_view piece : kept) {
        if (absolute || !out.empty())
            out += '/';
        out += piece;
    }
    if (out.empty())
        return absolute ? "/" : ".";
    return out;
}

} // namespace quarnvel::path
