#include "foundation/FileUrl.h"

#include "platform/PathText.h"
#include "platform/PercentEncoding.h"

namespace quarnvel {

std::string withoutTrailingSlashes(std::string path)
{
    return path::withoutTrailingSlashes(std::move(path));
}

FileUrl FileUrl::file(std::string path)
{
    return {withoutTrailingSlashes(std::move(path)), false};
}

FileUrl FileUrl::directory(std::string path)
{
    return {withoutTrailingSlashes(std::move(path)), true};
}

std::string FileUrl::text() const
{
    std::string out = "file://" + percentEncoded(path, "-._~!$&'()*+,;=:@/");
    if (isDirectory && path != "/")
        out += '/';
    return out;
}

std::optional<FileUrl> FileUrl::fromText(std::string_view text)
{
    constexpr std::string_view scheme = "file://";
    if (!text.starts_with(scheme))
        return std::nullopt;
    text.remove_prefix(scheme.size());
    // Removes the nine letters of the host but keeps the slash: "localhost/tmp" becomes "/tmp".
    // With another host the text does not begin with "/" and is refused below.
    if (text.starts_with("localhost/"))
        text.remove_prefix(9);
    if (!text.starts_with('/'))
        return std::nullopt;
    // Tested before decoding, so that "%3F" and "%23" can still put these characters into a path.
    if (text.find_first_of("?#") != std::string_view::npos)
        return std::nullopt;
    auto decoded = percentDecoded(text);
    if (!decoded)
        return std::nullopt;
    std::string path = std::move(*decoded);
    // Read before the slashes are stripped: "/a/b/" becomes path "/a/b" with the flag set.
    const bool directory = path.size() > 1 && path.back() == '/';
    if (path == "/")
        return FileUrl {path, true};
    return FileUrl {withoutTrailingSlashes(std::move(path)), directory};
}

std::string FileUrl::lastComponent() const
{
    if (path == "/")
        return "/";
    return path.substr(path.rfind('/') + 1);
}

FileUrl FileUrl::parent() const
{
    const auto slash = path.rfind('/');
    // A top-level entry such as "/usr" has its only slash at 0; the root is its own parent.
    if (slash == std::string::npos || slash == 0)
        return directory("/");
    return directory(path.substr(0, slash));
}

FileUrl FileUrl::appending(std::string_view name) const
{
    std::string child;
    child.reserve(path.size() + 1 + name.size());
    child = path;
    if (child != "/")
        child += '/';
    child += name;
    return file(std::move(child));
}

std::string FileUrl::pathExtension() const
{
    const std::string name = lastComponent();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size())
        return {};
    return name.substr(dot + 1);
}

bool pathInside(std::string_view path, std::string_view root)
{
    if (!path.starts_with(root))
        return false;
    // The character after the prefix keeps "/a/bc" out of "/a/b". A root of "/" has used up its
    // slash in the prefix, hence its own case.
    return path.size() == root.size() || path[root.size()] == '/' || root == "/";
}

std::vector<std::string_view> pathComponents(std::string_view path)
{
    return path::components(path);
}

} // namespace quarnvel
