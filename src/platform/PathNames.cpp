/*
 * Splits and joins paths purely as text, without asking the file system, so links and ".." stay as
 * written.
 */
#include "platform/PathNames.h"

namespace quarnvel {

std::string lastPathComponent(std::string_view path)
{
    // "/a/b//" gives "b", while "/" alone has no last component and gives an empty string.
    while (path.size() > 1 && path.ends_with('/'))
        path.remove_suffix(1);
    if (path == "/")
        return {};
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string deletingLastPathComponent(std::string_view path)
{
    while (path.size() > 1 && path.ends_with('/'))
        path.remove_suffix(1);
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos || slash == 0)
        return "/";
    return std::string(path.substr(0, slash));
}

std::string pathExtension(std::string_view name)
{
    const auto dot = name.rfind('.');
    // A leading dot marks a hidden name, not an extension: ".profile" gives none, while "a.tar.gz"
    // gives "gz".
    if (dot == std::string_view::npos || dot == 0)
        return {};
    return std::string(name.substr(dot + 1));
}

std::string deletingPathExtension(std::string_view name)
{
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return std::string(name);
    return std::string(name.substr(0, dot));
}

std::string appendingPath(std::string_view base, std::string_view relative)
{
    std::string joined(base);
    // A slash is added only when base lacks one: "/" and "a" give "/a".
    if (!joined.ends_with('/'))
        joined += '/';
    joined += relative;
    return joined;
}

} // namespace quarnvel
