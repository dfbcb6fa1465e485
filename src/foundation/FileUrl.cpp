#include "foundation/FileUrl.h"

#include "platform/TextFields.h"

namespace quarnvel {

namespace {

bool keptInPath(unsigned char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return std::string_view("-._~!$&'()*+,;=:@/").find(static_cast<char>(c)) != std::string_view::npos;
}

} // namespace

std::string withoutTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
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
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out = "file://";
    out.reserve(out.size() + path.size() + 1);
    for (const char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        if (keptInPath(c)) {
            out += ch;
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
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
    if (text.starts_with("localhost/"))
        text.remove_prefix(9);
    if (!text.starts_with('/'))
        return std::nullopt;
    std::string path;
    path.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            if (text[i] == '?' || text[i] == '#')
                return std::nullopt;
            path += text[i];
            continue;
        }
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        path += static_cast<char>(high * 16 + low);
        i += 2;
    }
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
    if (slash == std::string::npos || slash == 0)
        return directory("/");
    return directory(path.substr(0, slash));
}

FileUrl FileUrl::appending(std::string_view name) const
{
    std::string child = path;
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
    return path.size() == root.size() || path[root.size()] == '/' || root == "/";
}

std::vector<std::string_view> pathComponents(std::string_view path)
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

} // namespace quarnvel
